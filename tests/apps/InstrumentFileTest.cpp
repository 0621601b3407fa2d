// The program's instrument loader: every fault of a document or its recordings is one line
// naming the document, the line, the zone and the element, before anything is built.
#include "halcyra/InstrumentFile.h"
#include "formats/WavBytes.h"
#include "instruments/SampledInstrument.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::WavBytes;
namespace fs = std::filesystem;

namespace {

class InstrumentFolder : public testing::Test {
protected:
    InstrumentFolder() : _dir(fs::temp_directory_path() / ("halcyra-instrument-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
        recording("stereo.wav", 2, 1000);
        recording("mono.wav", 1, 1000);
        recording("mono2.wav", 1, 1000);
        recording("six.wav", 6, 100);
        recording("empty.wav", 2, 0);
        recording("release.wav", 2, 100);
    }
    ~InstrumentFolder() override { fs::remove_all(_dir); }

    fs::path path(const std::string& name) const { return _dir / name; }

    // 16-bit PCM of the given channels and frames, every value 1000.
    void recording(const std::string& name, std::uint32_t channels, std::uint32_t frames) const {
        WavBytes wav;
        wav.format(channels, 44100, 16).dataHeader(frames * channels * 2);
        for (std::uint32_t i = 0; i < frames * channels; ++i) wav.u16(1000);
        const ByteArray bytes = wav.finish();
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.length()));
    }

    // A document of two zones, each on a line of its own: line 2 holds the root's elements, line
    // 4 the first zone (stereo.wav unless said, A0..B4) and line 5 the second (C5..C8).
    fs::path document(const std::string& root, const std::string& firstZone, const std::string& secondUri,
                      const std::string& firstUri = "stereo.wav") const {
        const auto zone = [](const std::string& uri, const char* pitches, const std::string& extra) {
            return "    <zone><uri>" + uri + "</uri>" + pitches + extra + "</zone>\n";
        };
        std::ofstream(path("doc.xml"))
            << "<wavInstrumentSpecification version=\"1.0\">\n  <release>0.1</release>" << root << "\n  <zones>\n"
            << zone(firstUri, "<rootPitch>C4</rootPitch><lowPitch>A0</lowPitch><highPitch>B4</highPitch>", firstZone)
            << zone(secondUri, "<rootPitch>C5</rootPitch><lowPitch>C5</lowPitch><highPitch>C8</highPitch>", "")
            << "  </zones>\n</wavInstrumentSpecification>\n";
        return path("doc.xml");
    }

private:
    fs::path _dir;
};

struct DocumentFault {
    const char* name;
    const char* root;      // elements of the root, on line 2
    const char* firstZone; // elements of zone 1, on line 4
    const char* secondUri; // the recording of zone 2, on line 5
    const char* message;   // after "DOC:"
};

class InstrumentFileFault : public InstrumentFolder, public testing::WithParamInterface<DocumentFault> {};

} // namespace

TEST_P(InstrumentFileFault, IsOneLineNamingTheDocumentLineZoneAndElement) {
    const DocumentFault& c = GetParam();
    const fs::path doc = document(c.root, c.firstZone, c.secondUri);
    EXPECT_EQ(errorOf([&] { InstrumentFile::load(doc); }), doc.string() + ":" + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, InstrumentFileFault,
    testing::Values(
        // Numbers: the whole text, not its leading part (the loader reads "abc" as 0).
        DocumentFault{"LoopStartNotANumber", "", "<loopStart>abc</loopStart><loopEnd>500</loopEnd>", "stereo.wav",
                      "4: <loopStart> of zone 1: \"abc\" is not a whole number."},
        DocumentFault{"LoopEndWithATail", "", "<loopStart>5</loopStart><loopEnd>500x</loopEnd>", "stereo.wav",
                      "4: <loopEnd> of zone 1: \"500x\" is not a whole number."},
        DocumentFault{"VelocityOfAFraction", "", "<maxVelocity>100.5</maxVelocity>", "stereo.wav",
                      "4: <maxVelocity> of zone 1: \"100.5\" is not a whole number."},
        DocumentFault{"RootGainNotANumber", "<gain>loud</gain>", "", "stereo.wav",
                      "2: <gain>: \"loud\" is not a number."},
        // Frame positions inside the recording (negative ones failed inside the wavetable read,
        // a start of 4e9 with "Zero length and variable size Samples are no longer supported").
        DocumentFault{"NegativeLoopStart", "", "<loopStart>-5</loopStart><loopEnd>500</loopEnd>", "stereo.wav",
                      "4: <loopStart> of zone 1: -5 is negative: it counts frames of the recording."},
        DocumentFault{"NegativeStart", "", "<start>-1</start>", "stereo.wav",
                      "4: <start> of zone 1: -1 is negative: it counts frames of the recording."},
        DocumentFault{"StartPastTheRecording", "", "<start>4e9</start>", "stereo.wav",
                      "4: <start> of zone 1: 4e+09 lies past the end of \"stereo.wav\" (1000 frames)."},
        DocumentFault{"LoopEndPastTheRecording", "", "<loopStart>100</loopStart><loopEnd>1001</loopEnd>", "stereo.wav",
                      "4: <loopEnd> of zone 1: 1001 lies past the end of \"stereo.wav\" (1000 frames)."},
        // Tunings (1e300 asked the kernel for an infinite step) and gains (-1 rendered NaN).
        DocumentFault{"ZoneTuningOf1e300", "", "<tuning>1e300</tuning>", "stereo.wav",
                      "4: <tuning> of zone 1: 1e+300 cents is more than an octave (1200 cents) either way; a "
                      "zone's pitch is set by its <rootPitch>."},
        DocumentFault{"MasterTuningPastAnOctave", "<tuning>-1200.5</tuning>", "", "stereo.wav",
                      "2: <tuning>: -1200.5 cents is more than an octave (1200 cents) either way; a zone's pitch "
                      "is set by its <rootPitch>."},
        // The damper range's top key (gave "Unrecognized octave: " alone, with no line).
        DocumentFault{"DamperHighPitchWithoutOctave", "<damperHighPitch>E</damperHighPitch>", "", "stereo.wav",
                      "2: <damperHighPitch>: \"E\" is not a pitch such as C4, F#1, Db4 or a number (Unrecognized "
                      "octave: )."},
        DocumentFault{"NegativeZoneGain", "", "<gain>-1</gain>", "stereo.wav",
                      "4: <gain> of zone 1: -1 is negative: a zone's gain is a factor, 0 or more."},
        // Recordings (a name leaving the folder was reported as missing; an empty recording was
        // silent with exit status 0; six channels failed mixing).
        DocumentFault{"NameLeavingTheFolder", "", "", "../a.wav",
                      "5: <uri> of zone 2: \"../a.wav\" leaves the instrument's directory: a recording lies in it or "
                      "below it."},
        DocumentFault{"RecordingWithoutFrames", "", "", "empty.wav",
                      "5: <uri> of zone 2: recording \"empty.wav\" holds no audio frames."},
        DocumentFault{"SixChannelRecording", "", "", "six.wav",
                      "5: <uri> of zone 2: recording \"six.wav\" has 6 channels; a recording is mono or stereo."},
        DocumentFault{"MonoBesideStereo", "", "", "mono.wav",
                      "5: <uri> of zone 2: recording \"mono.wav\" is mono where zone 1's is stereo; the recordings "
                      "of an instrument share one channel count."},
        // A richer piano's additions: the loader read "loud" as no value (NaN: no shelf, no
        // strings) and "0.35dB" as 0.35; 1e300 dB made the notes infinite; "yes" read as off.
        DocumentFault{"RecordedVelocityNotANumber", "<recordedVelocity>loud</recordedVelocity>", "", "stereo.wav",
                      "2: <recordedVelocity>: \"loud\" is not a number."},
        DocumentFault{"RecordedVelocityPastTheTop", "<recordedVelocity>128</recordedVelocity>", "", "stereo.wav",
                      "2: <recordedVelocity>: 128 is not a velocity (0 to 127)."},
        DocumentFault{"VelocityBrightnessWithAUnit", "<velocityBrightness>0.35dB</velocityBrightness>", "",
                      "stereo.wav", "2: <velocityBrightness>: \"0.35dB\" is not a number."},
        DocumentFault{"VelocityBrightnessTooSteepBelow",
                      "<recordedVelocity>80</recordedVelocity><velocityBrightness>1</velocityBrightness>", "",
                      "stereo.wav",
                      "2: <velocityBrightness>: 1 dB a velocity step changes the brightness of a note at velocity 0 "
                      "by 80 dB, more than 60 dB either way."},
        DocumentFault{"VelocityBrightnessTooSteepAbove",
                      "<velocityBrightness>-1</velocityBrightness><recordedVelocity>20</recordedVelocity>", "",
                      "stereo.wav",
                      "2: <velocityBrightness>: -1 dB a velocity step changes the brightness of a note at velocity "
                      "127 by 107 dB, more than 60 dB either way."},
        DocumentFault{"SoftPedalBrightnessPast60Decibels", "<softPedalBrightness>-60.5</softPedalBrightness>", "",
                      "stereo.wav", "2: <softPedalBrightness>: -60.5 dB is more than 60 dB either way."},
        DocumentFault{"ReleaseGainOf1e300", "<releaseGain>1e300</releaseGain>", "", "stereo.wav",
                      "2: <releaseGain>: 1e+300 dB is more than 60 dB either way."},
        DocumentFault{"PedalResonanceWithAUnit", "<pedalResonance>-40 dB</pedalResonance>", "", "stereo.wav",
                      "2: <pedalResonance>: \"-40 dB\" is not a number."},
        DocumentFault{"HalfPedalYes", "<halfPedal>yes</halfPedal>", "", "stereo.wav",
                      "2: <halfPedal>: \"yes\" is not a whole number."},
        DocumentFault{"HalfPedalTwo", "<halfPedal>2</halfPedal>", "", "stereo.wav",
                      "2: <halfPedal>: 2 is neither 0 (off) nor 1 (on)."},
        // Release sounds: checked as recordings are (a mono one beside stereo notes failed only
        // at the zone's first note, mid-render).
        DocumentFault{"ReleaseUriEmpty", "", "<releaseUri></releaseUri>", "stereo.wav",
                      "4: <releaseUri> of zone 1: \"\" names no file: give the name of the zone's release sound, or "
                      "leave the element out."},
        DocumentFault{"ReleaseUriLeavingTheFolder", "", "<releaseUri>../r.wav</releaseUri>", "stereo.wav",
                      "4: <releaseUri> of zone 1: \"../r.wav\" leaves the instrument's directory: a recording lies "
                      "in it or below it."},
        DocumentFault{"ReleaseSoundWithoutFrames", "", "<releaseUri>empty.wav</releaseUri>", "stereo.wav",
                      "4: <releaseUri> of zone 1: recording \"empty.wav\" holds no audio frames."},
        DocumentFault{"MonoReleaseOfStereoNotes", "", "<releaseUri>mono.wav</releaseUri>", "stereo.wav",
                      "4: <releaseUri> of zone 1: recording \"mono.wav\" is mono where the zone's recording "
                      "\"stereo.wav\" is stereo; a release sound has the channel count of its notes."},
        DocumentFault{"SixChannelRelease", "", "<releaseUri>six.wav</releaseUri>", "stereo.wav",
                      "4: <releaseUri> of zone 1: recording \"six.wav\" is 6 channels where the zone's recording "
                      "\"stereo.wav\" is stereo; a release sound has the channel count of its notes."}),
    [](const testing::TestParamInfo<DocumentFault>& param) { return std::string(param.param.name); });

TEST_F(InstrumentFolder, ValuesAtTheirEdgesBuild) {
    const fs::path doc = document("<tuning>1200</tuning><gain> 4.5 </gain>",
                                  "<start>999.5</start><loopStart>1</loopStart><loopEnd>1000</loopEnd>"
                                  "<tuning>-1200</tuning><gain>0</gain><minVelocity>0</minVelocity>",
                                  "stereo.wav");
    const InstrumentFile loaded = InstrumentFile::load(doc);
    ASSERT_TRUE(loaded.instrument);
    EXPECT_EQ(loaded.instrument->pitchRanges("normal").size(), 2u);
    EXPECT_EQ(loaded.files.size(), 3u);
    // Mono recordings throughout are as good as stereo ones.
    EXPECT_TRUE(InstrumentFile::load(document("", "", "mono2.wav", "mono.wav")).instrument);
}

// A zone without its <uri> element is told it needs one, whether or not it has a release sound.
TEST_F(InstrumentFolder, AZoneWithoutItsUriElementIsAskedForItsRecording) {
    std::ofstream(path("doc.xml")) << "<wavInstrumentSpecification>\n  <zones>\n    <zone><rootPitch>C4</rootPitch>"
                                      "<lowPitch>A0</lowPitch><highPitch>C8</highPitch><releaseUri>release.wav"
                                      "</releaseUri></zone>\n  </zones>\n</wavInstrumentSpecification>\n";
    EXPECT_EQ(errorOf([&] { InstrumentFile::load(path("doc.xml")); }),
              path("doc.xml").string() + ":3: <uri> of zone 1: \"\" names no file: a zone needs the name of its recording.");
}

TEST_F(InstrumentFolder, GrandPianoAdditionsAtTheirEdgesBuild) {
    const fs::path doc = document("<recordedVelocity>127</recordedVelocity><velocityBrightness> -0.47244 "
                                  "</velocityBrightness><softPedalBrightness>-60</softPedalBrightness>"
                                  "<releaseGain>60</releaseGain><pedalResonance>-60</pedalResonance>"
                                  "<halfPedal>1</halfPedal><damperHighPitch>E6</damperHighPitch>",
                                  "<releaseUri>release.wav</releaseUri>", "stereo.wav");
    const InstrumentFile loaded = InstrumentFile::load(doc);
    ASSERT_TRUE(loaded.instrument);
    EXPECT_EQ(loaded.instrument->recordedVelocity, 127);
    EXPECT_EQ(loaded.instrument->velocityBrightness, -0.47244);
    EXPECT_TRUE(loaded.instrument->halfPedal);
    EXPECT_EQ(loaded.files, (std::vector<fs::path>{doc, path("stereo.wav"), path("release.wav"), path("stereo.wav")}));
    const fs::path lowest = document("<recordedVelocity>0</recordedVelocity><halfPedal>0</halfPedal>", "", "stereo.wav");
    EXPECT_FALSE(InstrumentFile::load(lowest).instrument->halfPedal);
}

// The documents the program carries load from their folders as any other would, the grand
// piano's FLAC recordings and release sounds included.
TEST(InstrumentFile, TheCarriedDocumentsPassTheirChecks) {
    for (const char* name : {"assets/piano/piano.xml", "assets/grand/grand.xml"}) {
        SCOPED_TRACE(name);
        const InstrumentFile loaded = InstrumentFile::load(fs::path(HALCYRA_SOURCE_DIR) / name);
        ASSERT_TRUE(loaded.instrument);
        EXPECT_FALSE(loaded.instrument->pitchRanges("normal").empty());
    }
}
