/*
 * Builds instruments from XML documents and checks the zones, settings and errors that come out.
 * Most tests splice elements into a one-zone document and pair it with a recording held in memory,
 * while InstrumentOnDisk goes through real files. The static HalcyraInstrument::instrument is
 * shared state: builtInPiano, the constructor and fromFile set it, and createInstrument leaves it
 * alone.
 */
#include "instruments/HalcyraInstrument.h"

#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/Error.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/Piano.h"

#include "support/Errors.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace halcyra {
namespace {

using test::below;
using test::errorOf;
using test::noteOf;
using test::samplerOf;

// The key must equal the uri that documentWith writes, since recordings are looked up by that
// name. 30000 frames are about 0.68 seconds.
std::shared_ptr<test::MemorySampleSet> oneRecording() {
    auto set = std::make_shared<test::MemorySampleSet>();
    set->files["tone.wav"] = test::sineWav(44100, 2, 30000);
    return set;
}

// A document with one zone over tone.wav; `zone` adds elements to it, `root` to the root.
std::string documentWith(const std::string& zone, const std::string& root = "") {
    // The root elements go before the zones. The zone covers C4 to B4, pitches 48 to 59, so notes
    // 48 and 50 in the tests below fall inside it.
    return "<wavInstrumentSpecification version=\"1.0\">" + root +
           "<zones><zone><uri>tone.wav</uri><rootPitch>C4</rootPitch><lowPitch>C4</lowPitch>"
           "<highPitch>B4</highPitch>" +
           zone + "</zone></zones></wavInstrumentSpecification>";
}

std::shared_ptr<SampleVelocityRange> onlyZone(const SampledInstrument& instrument) {
    // at() throws when the articulation has no range, so a zone filed under another name fails the
    // test instead of reading past the end.
    return instrument.pitchRanges("normal").at(0)->velocityMap.at(0);
}

// What a zone holds, compared field by field by expectZone; the defaults are a bare zone's.
struct ZoneValues {
    double minVelocity = 0;
    double maxVelocity = 127;
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    double loopDecay = 0;
    double tuning = 0;
    double gain = 0; // decibels converted from a factor, so compared to 1e-4 unless 0
};

void expectZone(const SampleVelocityRange& zone, const ZoneValues& expected) {
    EXPECT_EQ(zone.minVelocity, expected.minVelocity);
    EXPECT_EQ(zone.maxVelocity, expected.maxVelocity);
    EXPECT_EQ(zone.start, expected.start);
    EXPECT_EQ(zone.loopStart, expected.loopStart);
    EXPECT_EQ(zone.loopEnd, expected.loopEnd);
    EXPECT_EQ(zone.loopDecay, expected.loopDecay);
    EXPECT_EQ(zone.tuning, expected.tuning);
    // A zero gain must be exact; other values come from a logarithm and get a tolerance of 1e-4.
    EXPECT_NEAR(zone.gain, expected.gain, expected.gain == 0 ? 0 : 1e-4);
}

struct ZoneRange {
    int root, low, high;
    std::uint32_t loopStart, loopEnd;
    double loopDecay;
};

TEST(HalcyraInstrument, ThePianoHasItsDocumentsSettingsAndElevenZones) {
    const auto piano = HalcyraInstrument::builtInPiano();
    ASSERT_TRUE(piano);
    EXPECT_EQ(HalcyraInstrument::instrument, piano);
    EXPECT_EQ(piano->masterTuning, 0);
    EXPECT_EQ(piano->release, 0.25);
    EXPECT_EQ(piano->gain, 4.5);
    // The zones meet without gaps: each low pitch is the previous high plus one, from 9 up to 96.
    // The lowest zone also reaches three semitones below its root, and the last has no loop, so
    // its loop fields are 0.
    const ZoneRange expected[] = {
        {12, 9, 17, 56765, 86247, 30},  {18, 18, 23, 47131, 69164, 30}, {24, 24, 29, 44175, 68988, 30},
        {30, 30, 35, 33273, 53858, 30}, {36, 36, 41, 49145, 76160, 25}, {42, 42, 47, 31446, 52342, 25},
        {48, 48, 53, 50867, 73483, 25}, {54, 54, 59, 39363, 53610, 20}, {60, 60, 71, 38688, 59241, 12},
        {72, 72, 83, 29831, 48537, 6},  {84, 84, 96, 0, 0, 0}};
    const auto& ranges = piano->pitchRanges("normal");
    ASSERT_EQ(ranges.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        // Adds the zone's index to any failure message inside the loop.
        SCOPED_TRACE(i);
        const ZoneRange& e = expected[i];
        EXPECT_EQ(ranges[i]->rootPitch, Pitch(e.root));
        EXPECT_EQ(ranges[i]->minPitch, Pitch(e.low));
        EXPECT_EQ(ranges[i]->maxPitch, Pitch(e.high));
        ASSERT_EQ(ranges[i]->velocityMap.size(), 1u);
        const auto& zone = *ranges[i]->velocityMap[0];
        // The fields not named here keep the defaults of ZoneValues, so this also asserts full
        // velocity range, start 0, no tuning and no gain.
        expectZone(zone, {.loopStart = e.loopStart, .loopEnd = e.loopEnd, .loopDecay = e.loopDecay});
        ASSERT_TRUE(zone.source);
        EXPECT_EQ(zone.source->descriptor(), AudioDescriptor(44100, 2));
        EXPECT_EQ(zone.source->endFrame, e.loopEnd);
        EXPECT_EQ(zone.source->startFrame, e.loopStart);
        // Every recording holds its loop and guard frames.
        EXPECT_GE(zone.source->generator()->frameCount(), e.loopEnd + 256.0);
    }
    // Pitch 48 is the root of its zone and nothing is tuned, so the recording plays at its own
    // speed.
    EXPECT_EQ(samplerOf(piano->getAudioSource(noteOf(48, 0.5)))->frequencyShift, 1);
}

TEST(HalcyraInstrument, TheConstructorKeepsWhatItBuiltAndCreateInstrumentDoesNot) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(documentWith("").c_str()));
    HalcyraInstrument built(document, oneRecording());
    // Held in a local pointer so that the comparison after createInstrument can tell whether the
    // static one was replaced.
    const auto kept = HalcyraInstrument::instrument;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pitchRanges("normal").size(), 1u);
    const auto other = HalcyraInstrument::createInstrument(document, oneRecording());
    EXPECT_NE(other, kept);
    EXPECT_EQ(HalcyraInstrument::instrument, kept);
}

TEST(HalcyraInstrument, AbsentValuesTakeTheirDefaults) {
    const auto instrument = HalcyraInstrument::createInstrument(documentWith(""), oneRecording());
    EXPECT_EQ(instrument->masterTuning, 0);
    EXPECT_EQ(instrument->release, 0); // not the instrument's own 0.1
    EXPECT_EQ(instrument->gain, 0);
    expectZone(*onlyZone(*instrument), {});
    // Without a release no note is faded: the chain is the bare sampler.
    const auto chain = instrument->getAudioSource(noteOf(50, 0.1), false);
    // The cast succeeds only if the outermost source is the sampler itself, with no fade wrapped
    // around it.
    EXPECT_TRUE(std::dynamic_pointer_cast<SamplerSource>(chain));
    EXPECT_EQ(instrument->realize(noteOf(50, 0.1))->gain, 0 + 0 - 14 + 25);
}

TEST(HalcyraInstrument, ReadsEveryZoneValue) {
    // The zone's gain is a factor, 20 x log10(2) = 6.0206 dB, while the root's gain of -1.5 is
    // kept as written. start is cut, not rounded: 1000.9 becomes 1000.
    const auto instrument = HalcyraInstrument::createInstrument(
        documentWith("<articulation>staccato</articulation><minVelocity>10</minVelocity>"
                     "<maxVelocity>90</maxVelocity><start>1000.9</start><loopStart>2000</loopStart>"
                     "<loopEnd>29000</loopEnd><loopDecay>7.5</loopDecay><tuning>-12.5</tuning><gain>2</gain>",
                     "<tuning>3</tuning><release>0.5</release><gain>-1.5</gain>"),
        oneRecording());
    EXPECT_EQ(instrument->masterTuning, 3);
    EXPECT_EQ(instrument->release, 0.5);
    EXPECT_EQ(instrument->gain, -1.5);
    // Asking for an articulation that no zone uses gives an empty list, not an error; the zone is
    // found under "staccato" only.
    EXPECT_TRUE(instrument->pitchRanges("normal").empty());
    const auto zone = instrument->pitchRanges("staccato").at(0)->velocityMap.at(0);
    expectZone(*zone, {.minVelocity = 10, .maxVelocity = 90, .start = 1000, .loopStart = 2000, .loopEnd = 29000,
                       .loopDecay = 7.5, .tuning = -12.5, .gain = 6.0206});
    // The start read from the document must also reach the source that plays the zone.
    EXPECT_EQ(zone->source->firstFrame, 1000);
}

TEST(HalcyraInstrument, NumbersAreReadLeniently) {
    // Leading spaces, a plus sign and trailing text are tolerated: "  +12abc" reads as 12, "3e1s"
    // as 30 and "-.5e-1" as -0.05. Text without a number reads as NaN, which the tuning keeps and
    // which becomes 0 for maxVelocity and start.
    const auto instrument = HalcyraInstrument::createInstrument(
        documentWith("<minVelocity>  +12abc</minVelocity><maxVelocity>none</maxVelocity>"
                     "<loopStart> 56765 frames</loopStart><loopEnd>86247.9</loopEnd><loopDecay>3e1s</loopDecay>"
                     "<start>x</start><tuning>-.5e-1</tuning>",
                     "<release> 0.250000 s</release><gain>4.50000dB</gain><tuning>cents</tuning>"),
        oneRecording());
    EXPECT_EQ(instrument->release, 0.25);
    EXPECT_EQ(instrument->gain, 4.5);
    // NaN never equals itself, so an EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(instrument->masterTuning));
    // start: not a number, cut to an unsigned integer, 0.
    expectZone(*onlyZone(*instrument), {.minVelocity = 12, .maxVelocity = 0, .start = 0, .loopStart = 56765,
                                        .loopEnd = 86247, .loopDecay = 30, .tuning = -0.05});
}

TEST(HalcyraInstrument, TheRootsNameAndVersionAreNotChecked) {
    std::string renamed = documentWith("<gain>0.5</gain>", "<release>0.3</release>");
    const std::string opening = "wavInstrumentSpecification version=\"1.0\"";
    renamed.replace(renamed.find(opening), opening.size(), "instrument");
    // The opening tag has already been renamed, so the name found here is the closing tag's, and
    // the document stays well formed.
    renamed.replace(renamed.rfind("wavInstrumentSpecification"), std::string("wavInstrumentSpecification").size(),
                    "instrument");
    const auto instrument = HalcyraInstrument::createInstrument(renamed, oneRecording());
    EXPECT_EQ(instrument->release, 0.3);
    // A factor of 0.5 is 20 x log10(0.5) = -6.0206 dB.
    EXPECT_NEAR(onlyZone(*instrument)->gain, -6.0206, 1e-4);
}

TEST(HalcyraInstrument, MissingOrOctavelessPitchesStopTheBuild) {
    const std::string complete = documentWith("");
    // The message ends with what is left once the note name has been read. A missing element
    // leaves nothing, as does "B"; "C##4" loses "C#" and leaves "#4", since one accidental is
    // taken.
    for (auto [element, replacement, remainder] :
         {std::tuple{"<lowPitch>C4</lowPitch>", "", ""}, std::tuple{"<rootPitch>C4</rootPitch>", "", ""},
          std::tuple{"<highPitch>B4</highPitch>", "<highPitch>B</highPitch>", ""},
          std::tuple{"<lowPitch>C4</lowPitch>", "<lowPitch>C##4</lowPitch>", "#4"}}) {
        std::string document = complete;
        document.replace(document.find(element), std::string(element).size(), replacement);
        EXPECT_EQ(errorOf([&] { HalcyraInstrument::createInstrument(document, oneRecording()); }),
                  std::string("Unrecognized octave: ") + remainder)
            << document;
    }
}

TEST(HalcyraInstrument, AnUnknownRecordingOrABrokenDocumentStopsTheBuild) {
    std::string document = documentWith("");
    document.replace(document.find("tone.wav"), 8, "C9.wav");
    // Piano serves as the recording set here, so the error is its own and names the uri from the
    // document.
    EXPECT_EQ(errorOf([&] { HalcyraInstrument::createInstrument(document, std::make_shared<Piano>()); }),
              "The piano has no recording named \"C9.wav\".");
    // The elements are never closed, so the XML parser's failure must arrive as an Error instead
    // of an empty instrument.
    EXPECT_THROW(HalcyraInstrument::createInstrument(std::string_view("<zones><zone>"), oneRecording()), Error);
}

// Gives each test its own directory, named after the test, with a recording in sounds/ and a
// document written by writeDocument. The files stay in the build tree afterwards and are cleared
// at the start of the next run.
class InstrumentOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        _directory = std::filesystem::path(HALCYRA_BINARY_DIR) / "tests" / "instrument_on_disk" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(_directory);
        std::filesystem::create_directories(_directory / "sounds");
        const auto tone = test::sineWav(44100, 2, 30000);
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a test reads them.
        std::ofstream(_directory / "sounds" / "tone.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
    }
    void writeDocument(const std::string& uri) {
        std::string document = documentWith("", "<release>0.2</release>");
        document.replace(document.find("tone.wav"), 8, uri);
        std::ofstream(_directory / "spec.xml") << document;
    }
    std::filesystem::path _directory;
};

TEST_F(InstrumentOnDisk, ReadsTheRecordingsBesideTheDocument) {
    writeDocument("sounds/tone.wav");
    // With no second argument, uris are resolved from the folder that holds the document.
    const auto instrument = HalcyraInstrument::fromFile(_directory / "spec.xml");
    EXPECT_EQ(HalcyraInstrument::instrument, instrument);
    EXPECT_EQ(instrument->release, 0.2);
    EXPECT_EQ(onlyZone(*instrument)->source->generator()->frameCount(), 30000);
    // The second argument names the recordings' folder. "sounds/.." leads back to the same place,
    // so a folder written with dots must still accept the recording inside it.
    const auto elsewhere = HalcyraInstrument::fromFile(_directory / "spec.xml", _directory / "sounds" / "..");
    EXPECT_TRUE(elsewhere->realize(noteOf(48, 0.1)));
}

TEST_F(InstrumentOnDisk, ARecordingOutsideTheDirectoryOrAMissingDocumentFails) {
    writeDocument("../instrument_on_disk/x.wav");
    EXPECT_THROW(HalcyraInstrument::fromFile(_directory / "spec.xml"), Error);
    EXPECT_THROW(HalcyraInstrument::fromFile(_directory / "missing.xml"), Error);
}

} // namespace
} // namespace halcyra
