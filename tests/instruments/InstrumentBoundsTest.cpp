// The instrument loader against inputs that would take unbounded memory or reach outside the
// instrument's folder: each fails with an error naming the input, before it takes memory.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/kernel/Kernel.h"
#include "formats/SoxFiles.h"
#include "instruments/DirectorySampleSet.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SamplePitchRange.h"
#include "instruments/SampleVelocityRange.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace halcyra {
namespace {

using test::errorOf;

// Sets a class-level limit for one test and puts it back afterwards.
template <class T>
class ScopedValue {
public:
    // The old value is copied in the initialiser list, before the body overwrites it. T is deduced
    // from both arguments, so the two types must match exactly: hence 4000000.0 for a double limit
    // and std::uintmax_t{1000} for a size.
    ScopedValue(T& value, T scoped) : _value(value), _saved(value) { _value = scoped; }
    // Runs on every way out of the test, a failed ASSERT's early return included, so a lowered
    // limit can't leak into the tests that follow.
    ~ScopedValue() { _value = _saved; }
    // A copy would put the limit back at the end of its own life, perhaps while the test still
    // relies on the scoped value.
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    // A reference to the limit itself, which must outlive this object.
    T& _value;
    T _saved;
};

// Every zone spans C4 to B4, so zones made here overlap completely and differ only in their
// recording and in `extra`, which goes in as raw XML after the pitches.
std::string zone(const std::string& uri, const std::string& extra = "") {
    return "<zone><uri>" + uri + "</uri><rootPitch>C4</rootPitch><lowPitch>C4</lowPitch><highPitch>B4</highPitch>" +
           extra + "</zone>";
}

// `root` lands beside the zones rather than in one of them: it is where settings of the whole
// instrument, such as its release, go.
std::string document(const std::string& zones, const std::string& root = "") {
    return "<wavInstrumentSpecification version=\"1.0\">" + root + "<zones>" + zones +
           "</zones></wavInstrumentSpecification>";
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Each name gets the same stereo sine at 44,100 Hz, so only `frames` decides what a recording
// costs once decoded: 2 channels of 4-byte floats, 8 bytes a frame.
std::shared_ptr<test::MemorySampleSet> recordings(std::initializer_list<std::string> names, std::uint32_t frames) {
    auto set = std::make_shared<test::MemorySampleSet>();
    for (const std::string& name : names) set->files[name] = test::sineWav(44100, 2, frames);
    return set;
}

// Gives each test a folder of its own, named after it, with `instrument` for what the loader may
// read and `elsewhere` beside it for what it may not.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        _root = std::filesystem::path(HALCYRA_BINARY_DIR) / "tests" / "instrument_bounds" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what a run that ended before TearDown left behind; creating a link or a pipe over
        // an old one would fail.
        std::filesystem::remove_all(_root);
        std::filesystem::create_directories(_root / "instrument");
        std::filesystem::create_directories(_root / "elsewhere");
    }
    void TearDown() override { std::filesystem::remove_all(_root); }

    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a caller resizes or reads it.
    static void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path _root;
};

TEST(InstrumentBudget, TimesAndZoneCountsThatWouldNotFitFailBeforeAnyMemoryIsTaken) {
    const auto set = recordings({"tone.wav"}, 1000);
    struct Case {
        const char* name;
        std::string document;
        std::string error;
    };
    // 1e400 is beyond a double and is read as infinity, which must fail like any other time that
    // is too long. Zones are counted from 1 in the errors, so the second is "zone 2". The limit of
    // 2048 zones comes to 1073741824 / 2048 = 524,288 bytes for each.
    const std::vector<Case> cases{
        {"release", document(zone("tone.wav"), "<release>20000</release>"),
         "The instrument's release of 20000.000000 seconds needs more sample memory than its budget of 1073741824 "
         "bytes."},
        {"infinite release", document(zone("tone.wav"), "<release>1e400</release>"),
         "The instrument's release of inf seconds needs more sample memory than its budget of 1073741824 bytes."},
        {"loop decay", document(zone("tone.wav") + zone("tone.wav", "<loopDecay>5e6</loopDecay>")),
         "The instrument's loopDecay of zone 2 (tone.wav) of 5000000.000000 seconds needs more sample memory than its "
         "budget of 1073741824 bytes."},
        {"zones", document(repeated(zone("tone.wav"), 20000)),
         "The instrument has 20000 zones; its sample memory budget of 1073741824 bytes holds at most 2048."},
    };
    // Called before the baseline is read, so that memory the pool may take when first used isn't
    // counted against the first case.
    Sample::pool();
    const std::size_t before = Kernel::instance().bytesInUse();
    // All the cases are held to the one baseline, so memory kept by a failed load shows at once
    // and in every case after it.
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { HalcyraInstrument::createInstrument(c.document, set); }), c.error) << c.name;
        EXPECT_EQ(Kernel::instance().bytesInUse(), before) << c.name;
    }
    // What fits is built: 2048 zones, a long release, a long loop decay.
    const auto fits = HalcyraInstrument::createInstrument(
        document(repeated(zone("tone.wav", "<loopDecay>3000</loopDecay>"), 2048), "<release>3000</release>"), set);
    // 3000 s of stereo floats at 44,100 Hz is 1,058,400,000 bytes, just under the budget of
    // 1,073,741,824.
    EXPECT_EQ(fits->release, 3000);
}

TEST(InstrumentBudget, ARecordingNamedByManyZonesIsDecodedOnce) {
    Sample::pool();
    const std::size_t before = Kernel::instance().bytesInUse();
    const auto instrument =
        HalcyraInstrument::createInstrument(document(repeated(zone("tone.wav"), 500)), recordings({"tone.wav"}, 30000));
    // All 500 zones have the same pitches, so they are gathered in the velocity map of a single
    // pitch range.
    const auto& zones = instrument->pitchRanges("normal").at(0)->velocityMap;
    // An ASSERT, as front() below needs a map that isn't empty.
    ASSERT_EQ(zones.size(), 500u);
    for (const auto& z : zones) EXPECT_EQ(z->source->generator(), zones.front()->source->generator());
    // One decoding is 30000 * 2 * 4 = 240,000 bytes; one for each zone would come to 120,000,000.
    // The instrument is still alive here, so its recording is counted.
    EXPECT_EQ(Kernel::instance().bytesInUse() - before, 30000u * 2 * sizeof(float));
}

TEST(InstrumentBudget, RecordingsPastTheBudgetFailNamingTheOneThatDoesNotFit) {
    // Each recording takes 1,600,000 bytes of sample memory: two fit in 4,000,000 (as do the
    // renderings of four zones), the third does not.
    ScopedValue budget(SampledInstrument::MEMORY_BUDGET, 4000000.0);
    const auto set = recordings({"a.wav", "b.wav", "c.wav"}, 200000);
    // a.wav and b.wav take 3,200,000 bytes and leave 800,000. The second zone of a.wav costs
    // nothing more, so it is c.wav that fails; were a.wav decoded again, the same error would come
    // one zone sooner.
    EXPECT_EQ(errorOf([&] {
                  HalcyraInstrument::createInstrument(document(zone("a.wav") + zone("b.wav") + zone("a.wav") + zone("c.wav")),
                                                      set);
              }),
              "The WAV data's 200000 frames need 1600000 bytes of sample memory; 800000 are left.");
    EXPECT_NO_THROW(HalcyraInstrument::createInstrument(document(zone("a.wav") + zone("b.wav") + zone("b.wav")), set));
}

TEST(InstrumentBudget, WideRecordingsAreCheckedAtTheirOwnChannelCount) {
    // 4,000,000 bytes hold one rendering of 15 channels, and a 10 s release in stereo.
    ScopedValue budget(SampledInstrument::MEMORY_BUDGET, 4000000.0);
    auto set = std::make_shared<test::MemorySampleSet>();
    // Only 100 frames, 6,400 bytes decoded, so it is the 16 channels of a rendered note that break
    // the budget and not the recording's length.
    set->files["wide.wav"] = test::sineWav(44100, 16, 100);
    set->files["six.wav"] = test::sineWav(44100, 6, 1000);
    EXPECT_EQ(errorOf([&] { HalcyraInstrument::createInstrument(document(zone("wide.wav")), set); }),
              "A recording of 16 channels needs more sample memory for one note than the instrument's budget of "
              "4000000 bytes.");
    // The release fits in stereo, but its envelope has the recording's six channels.
    const auto six = HalcyraInstrument::createInstrument(document(zone("six.wav"), "<release>10</release>"), set);
    PerformableNote note;
    // 48 is C4, the lowest key of the zone; the note is kept very short so that its own length
    // adds next to nothing to the release.
    note.pitch = Pitch(48);
    note.duration = 0.01;
    Sample::pool();
    // Read once the instrument is built, so the decoded recording is in the baseline and only what
    // the failed note might keep would show.
    const std::size_t before = Kernel::instance().bytesInUse();
    EXPECT_EQ(errorOf([&] { six->realize(note); }),
              "The instrument's release of 10.000000 seconds needs more sample memory than its budget of 4000000 "
              "bytes.");
    EXPECT_EQ(Kernel::instance().bytesInUse(), before);
}

TEST_F(Folder, DocumentsMustBeRegularFilesWithinTheSizeCap) {
    ScopedValue cap(HalcyraInstrument::MAX_DOCUMENT_SIZE, std::uintmax_t{1000});
    const auto big = _root / "instrument" / "big.xml";
    // A zone is 105 characters here, so twenty of them pass the cap of 1000 on their own.
    std::ofstream(big) << document(repeated(zone("tone.wav"), 20));
    // Opening a pipe for reading waits for a writer, and none comes: the loader has to look at the
    // kind of file before it opens it, or this test hangs. /dev/zero, likewise, would never end.
    const auto fifo = _root / "instrument" / "pipe.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    for (const Case& c : {Case{big, "The instrument specification " + big.string() +
                                        " is larger than the 1000 bytes a specification may have."},
                          Case{"/dev/zero", "The instrument specification /dev/zero is not a regular file."},
                          Case{fifo, "The instrument specification " + fifo.string() + " is not a regular file."},
                          Case{_root, "The instrument specification " + _root.string() + " is not a regular file."},
                          Case{_root / "none.xml",
                               "Cannot read the instrument specification " + (_root / "none.xml").string() + "."}}) {
        EXPECT_EQ(errorOf([&] { HalcyraInstrument::fromFile(c.path); }), c.error);
    }
}

TEST_F(Folder, RecordingsMustStayInsideTheFolderOnceLinksAreResolved) {
    // A valid recording that really exists, so the refusals below can't come from a missing or
    // unreadable file.
    write(_root / "elsewhere" / "secret.wav", test::sineWav(44100, 2, 100));
    write(_root / "instrument" / "tone.wav", test::sineWav(44100, 2, 100));
    std::filesystem::create_directories(_root / "instrument" / "sub");
    std::filesystem::create_symlink(_root / "elsewhere" / "secret.wav", _root / "instrument" / "absolute.wav");
    std::filesystem::create_symlink("../elsewhere/secret.wav", _root / "instrument" / "relative.wav");
    std::filesystem::create_directory_symlink(_root / "elsewhere", _root / "instrument" / "linked");
    // A relative link is resolved from the folder that holds it, here `sub`, so this one leads to
    // instrument/tone.wav even though its target begins with "..".
    std::filesystem::create_symlink("../tone.wav", _root / "instrument" / "sub" / "inside.wav");
    ASSERT_EQ(::mkfifo((_root / "instrument" / "pipe.wav").c_str(), 0600), 0);
    const DirectorySampleSet set(_root / "instrument");
    const auto outside = [](const std::string& name) {
        return "Recording name must stay inside the instrument's directory: \"" + name + "\".";
    };
    for (const std::string name : {"absolute.wav", "relative.wav", "linked/secret.wav"}) {
        EXPECT_EQ(errorOf([&] { set.getWavSampleBytes(name); }), outside(name));
    }
    // The pipe lies inside the folder, so it is reported as no recording rather than as a name
    // leading outside.
    EXPECT_EQ(errorOf([&] { set.getWavSampleBytes("pipe.wav"); }),
              "No recording named \"pipe.wav\" in " + (_root / "instrument").string() + ".");
    // A link that stays inside is followed.
    ByteArray linked = set.getWavSampleBytes("sub/inside.wav");
    EXPECT_EQ(WaveFile::createSample(linked)->frameCount(), 100);
}

TEST_F(Folder, RecordingsAreReadOnlyAsFarAsTheirChunksDeclare) {
    // 10 ms of audio, then 3 GB the reader must not read: a chunk it skips, or bytes past the
    // RIFF end. The files are sparse, so they take no disk space.
    const std::vector<std::uint8_t> tone = test::sineWav(44100, 2, 441);
    std::vector<std::uint8_t> skipped = tone;
    for (int b : {0x6A, 0x75, 0x6E, 0x6B, 0x00, 0x00, 0x00, 0xC0}) skipped.push_back(static_cast<std::uint8_t>(b)); // "junk", 3 GiB
    // The RIFF size counts everything after its own 8-byte header: the tone, the junk chunk's
    // header and the 3 GiB it declares. The sum still fits in 32 bits.
    const std::uint32_t riff = 0xC0000000u + static_cast<std::uint32_t>(skipped.size()) - 8;
    // The size field is bytes 4 to 7, lowest byte first.
    for (int i = 0; i < 4; ++i) skipped[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    const std::uintmax_t huge = std::uintmax_t{3} << 30;
    write(_root / "instrument" / "skipped.wav", skipped);
    // Long enough to hold the whole declared chunk, so the file is well formed and not cut short.
    std::filesystem::resize_file(_root / "instrument" / "skipped.wav", skipped.size() + huge);
    write(_root / "instrument" / "trailing.wav", tone);
    // The RIFF size stays that of the tone, which leaves the added bytes outside it.
    std::filesystem::resize_file(_root / "instrument" / "trailing.wav", huge);

    const DirectorySampleSet set(_root / "instrument");
    for (const std::string name : {"skipped.wav", "trailing.wav"}) {
        ByteArray bytes = set.getWavSampleBytes(name);
        // The junk chunk's 8-byte header is dropped along with its contents, so both files come
        // back at the tone's length.
        EXPECT_EQ(bytes.length(), tone.size()) << name;
        const auto sample = WaveFile::createSample(bytes);
        ASSERT_TRUE(sample) << name;
        EXPECT_EQ(sample->frameCount(), 441) << name;
    }
    // A data chunk declaring more than a recording may hold fails before it is read.
    ScopedValue cap(DirectorySampleSet::MAX_DATA_SIZE, std::uint64_t{1000});
    EXPECT_EQ(errorOf([&] { set.getWavSampleBytes("trailing.wav"); }),
              "The recording \"trailing.wav\" in " + (_root / "instrument").string() +
                  ": The WAV data chunk declares 1764 bytes, more than the 1000 a recording may hold.");
}

// A FLAC or Ogg Vorbis recording is handed on whole (read as a WAV's chunks, it came out cut to
// twelve bytes and failed to decode), within the same cap.
TEST_F(Folder, CompressedRecordingsAreReadWhole) {
    HALCYRA_REQUIRE_SOX();
    const std::filesystem::path assets = std::filesystem::path(HALCYRA_SOURCE_DIR) / "assets/grand";
    const std::filesystem::path sources[] = {assets / "C4.flac",
                                             test::runSox("-n -r 48000 -c 1 -C 3", "thump.ogg", "synth 0.46 brownnoise")};
    for (const auto& source : sources) {
        std::filesystem::copy_file(source, _root / "instrument" / source.filename());
    }
    const DirectorySampleSet set(_root / "instrument");
    for (const auto& source : sources) {
        const std::string name = source.filename().string();
        const ByteArray bytes = set.getWavSampleBytes(name);
        EXPECT_EQ(bytes.length(), std::filesystem::file_size(source)) << name;
        // readAll() gives the samples of all channels together, so dividing by the channel count
        // gives frames.
        EXPECT_EQ(SoundFile::createSample(bytes)->frameCount(),
                  SoundFile(source).readAll().size() / SoundFile(source).channels())
            << name;
    }
    // With no data chunk to go by, the cap is held against the size of the whole file, and the
    // error says so in other words.
    ScopedValue cap(DirectorySampleSet::MAX_DATA_SIZE, std::uint64_t{1000});
    const auto size = std::filesystem::file_size(assets / "C4.flac");
    EXPECT_EQ(errorOf([&] { set.getWavSampleBytes("C4.flac"); }),
              "The recording \"C4.flac\" in " + (_root / "instrument").string() + ": its " + std::to_string(size) +
                  " bytes are more than the 1000 a recording may hold.");
}

} // namespace
} // namespace halcyra
