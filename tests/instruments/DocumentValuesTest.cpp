// The loader's strict reading of what a richer piano's document adds (recorded velocity,
// brightness shelves, levels, the half-pedal switch, the damper range, release sounds): a value
// that is not one, or would sound wrong, fails the build with its element and line; the older
// elements keep their lenient reading.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace halcyra {
namespace {

using test::errorOf;

// The root's elements on line 2, the zone (a stereo "tone.wav" over the keyboard) on line 4.
std::string document(const std::string& root, const std::string& zone = "") {
    return "<wavInstrumentSpecification version=\"1.0\">\n  <release>0.1</release>" + root +
           "\n  <zones>\n    <zone><uri>tone.wav</uri><rootPitch>C4</rootPitch><lowPitch>A0</lowPitch>"
           "<highPitch>C8</highPitch>" +
           zone + "</zone>\n  </zones>\n</wavInstrumentSpecification>\n";
}

std::shared_ptr<test::MemorySampleSet> recordings() {
    auto set = std::make_shared<test::MemorySampleSet>();
    set->files["tone.wav"] = test::sineWav(44100, 2, 20000);
    set->files["thump.wav"] = test::sineWav(44100, 2, 2000);
    return set;
}

struct BadValue {
    const char* name;
    const char* root; // elements of the root, on line 2
    const char* zone; // elements of the zone, on line 4
    const char* message; // after "The instrument specification text, line "
};

class RefusedValue : public testing::TestWithParam<BadValue> {};

// Refused before any recording is asked for: the sample set holds none.
TEST_P(RefusedValue, FailsTheBuildNamingItsLineAndElement) {
    const BadValue& c = GetParam();
    const auto none = std::make_shared<test::MemorySampleSet>();
    EXPECT_EQ(errorOf([&] { HalcyraInstrument::createInstrument(document(c.root, c.zone), none); }),
              std::string("The instrument specification text, line ") + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RefusedValue,
    testing::Values(
        // Read leniently these were: "loud" no value (no shelf, no strings), "0.35dB" 0.35,
        // "yes" off, and 1e300 dB made every note infinite.
        BadValue{"RecordedVelocityNotANumber", "<recordedVelocity>loud</recordedVelocity>", "",
                 "2: <recordedVelocity>: \"loud\" is not a number."},
        BadValue{"RecordedVelocityPastTheTop", "<recordedVelocity>128</recordedVelocity>", "",
                 "2: <recordedVelocity>: 128 is not a velocity (0 to 127)."},
        BadValue{"RecordedVelocityNegative", "<recordedVelocity>-0.5</recordedVelocity>", "",
                 "2: <recordedVelocity>: -0.5 is not a velocity (0 to 127)."},
        BadValue{"VelocityBrightnessWithAUnit", "<velocityBrightness>0.35dB</velocityBrightness>", "",
                 "2: <velocityBrightness>: \"0.35dB\" is not a number."},
        BadValue{"VelocityBrightnessOf1e300", "<velocityBrightness>1e300</velocityBrightness>", "",
                 "2: <velocityBrightness>: 1e+300 dB a velocity step changes the brightness of a note at velocity 0 "
                 "by 1e+302 dB, more than 60 dB either way."},
        BadValue{"VelocityBrightnessTooSteepAbove",
                 "<velocityBrightness>-1</velocityBrightness><recordedVelocity>20</recordedVelocity>", "",
                 "2: <velocityBrightness>: -1 dB a velocity step changes the brightness of a note at velocity 127 by "
                 "107 dB, more than 60 dB either way."},
        BadValue{"SoftPedalBrightnessPast60Decibels", "<softPedalBrightness>-60.5</softPedalBrightness>", "",
                 "2: <softPedalBrightness>: -60.5 dB is more than 60 dB either way."},
        BadValue{"ReleaseGainOf1e300", "<releaseGain>1e300</releaseGain>", "",
                 "2: <releaseGain>: 1e+300 dB is more than 60 dB either way."},
        BadValue{"ReleaseGainEmpty", "<releaseGain></releaseGain>", "", "2: <releaseGain>: \"\" is not a number."},
        BadValue{"PedalResonanceWithAUnit", "<pedalResonance>-40 dB</pedalResonance>", "",
                 "2: <pedalResonance>: \"-40 dB\" is not a number."},
        BadValue{"PedalResonancePast60Decibels", "<pedalResonance>-61</pedalResonance>", "",
                 "2: <pedalResonance>: -61 dB is more than 60 dB either way."},
        BadValue{"HalfPedalYes", "<halfPedal>yes</halfPedal>", "", "2: <halfPedal>: \"yes\" is not a whole number."},
        BadValue{"HalfPedalTwo", "<halfPedal>2</halfPedal>", "", "2: <halfPedal>: 2 is neither 0 (off) nor 1 (on)."},
        BadValue{"DamperHighPitchWithoutOctave", "<damperHighPitch>E</damperHighPitch>", "",
                 "2: <damperHighPitch>: \"E\" is not a pitch such as C4, F#1, Db4 or a number (Unrecognized "
                 "octave: )."},
        // An empty release sound's name was taken as no release sound.
        BadValue{"ReleaseUriEmpty", "", "<releaseUri></releaseUri>",
                 "4: <releaseUri> of zone 1: \"\" names no file: give the name of the zone's release sound, or leave "
                 "the element out."}),
    [](const testing::TestParamInfo<BadValue>& param) { return std::string(param.param.name); });

// Values at their edges build, every note sounds finite at the velocities furthest from the
// recorded one and under the soft pedal, and the older elements are still read leniently.
TEST(DocumentValues, ValuesAtTheirEdgesBuildAndSoundFinite) {
    const auto piano = HalcyraInstrument::createInstrument(
        document("<gain>4.5dB</gain><recordedVelocity> 127 </recordedVelocity><velocityBrightness>0.47244"
                 "</velocityBrightness><softPedalBrightness>-60</softPedalBrightness><releaseGain>60</releaseGain>"
                 "<pedalResonance>-60</pedalResonance><halfPedal>1</halfPedal><damperHighPitch>E6</damperHighPitch>",
                 "<releaseUri>thump.wav</releaseUri><loopStart>10x</loopStart>"),
        recordings());
    EXPECT_EQ(piano->gain, 4.5);
    EXPECT_EQ(piano->recordedVelocity, 127);
    EXPECT_EQ(piano->velocityBrightness, 0.47244);
    EXPECT_EQ(piano->softPedalBrightness, -60);
    EXPECT_EQ(piano->releaseGain, 60);
    EXPECT_EQ(piano->pedalResonance, -60);
    EXPECT_TRUE(piano->halfPedal);
    ASSERT_TRUE(piano->damperHighPitch);
    EXPECT_EQ(piano->damperHighPitch->ordinal(), 76);
    EXPECT_EQ(piano->pitchRanges("normal").at(0)->velocityMap.at(0)->loopStart, 10u);
    for (const double velocity : {0.0, 127.0}) {
        for (const bool softPedal : {false, true}) {
            PerformableNote note = test::noteOf(48, 0.05, velocity);
            note.softPedal = softPedal;
            const auto placed = piano->realize(note);
            ASSERT_TRUE(placed);
            EXPECT_TRUE(std::isfinite(placed->gain));
            auto block = placed->source()->getSample(placed->source()->frameCount());
            for (const auto& channel : block->channelData()) {
                for (const float value : channel) ASSERT_TRUE(std::isfinite(value)) << velocity << " " << softPedal;
            }
            block->destroy();
        }
    }
    const auto off = HalcyraInstrument::createInstrument(document("<halfPedal> 0 </halfPedal>"), recordings());
    EXPECT_FALSE(off->halfPedal);
    EXPECT_FALSE(off->pedalResonance);
    EXPECT_EQ(off->recordedVelocity, SampledInstrument::RECORDED_VELOCITY);
}

// From a file the fault is told with the file and its line, and the instrument built before stays.
TEST(DocumentValues, AFileIsRefusedWithItsLineAndTheLastInstrumentStays) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halcyra-values-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const auto set = recordings();
    for (const char* name : {"tone.wav", "thump.wav"}) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(set->files[name].data()),
                   static_cast<std::streamsize>(set->files[name].size()));
    }
    std::ofstream(folder / "doc.xml") << document("<halfPedal>yes</halfPedal>");
    const auto before = HalcyraInstrument::builtInPiano();
    EXPECT_EQ(errorOf([&] { HalcyraInstrument::fromFile(folder / "doc.xml"); }),
              (folder / "doc.xml").string() + ":2: <halfPedal>: \"yes\" is not a whole number.");
    EXPECT_EQ(HalcyraInstrument::instrument, before);
    std::ofstream(folder / "doc.xml") << document("<halfPedal>1</halfPedal>", "<releaseUri>thump.wav</releaseUri>");
    EXPECT_TRUE(HalcyraInstrument::fromFile(folder / "doc.xml")->halfPedal);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace halcyra
