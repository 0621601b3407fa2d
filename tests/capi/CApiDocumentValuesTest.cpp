// An instrument document from memory through the C interface: a bad value of what a richer
// piano adds is refused with its line and element and no instrument is made; values at their
// edges play finite sound.
#include "halcyra/halcyra_c.h"
#include "instruments/InstrumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The root's elements on line 2, the zone (a stereo "tone.wav" over the keyboard) on line 4.
std::string document(const std::string& root, const std::string& zone = "") {
    return "<wavInstrumentSpecification version=\"1.0\">\n  <release>0.1</release>" + root +
           "\n  <zones>\n    <zone><uri>tone.wav</uri><rootPitch>C4</rootPitch><lowPitch>A0</lowPitch>"
           "<highPitch>C8</highPitch>" +
           zone + "</zone>\n  </zones>\n</wavInstrumentSpecification>\n";
}

// The length goes along with the text, so the document is bounded by its size and not by a closing
// zero.
int createFrom(const std::string& text, halcyra_instrument** instrument) {
    return halcyra_instrument_create_from_document(text.data(), text.size(), instrument);
}

TEST(CApiDocumentValues, BadValuesAreRefusedWithTheirLineAndNoInstrument) {
    // A null error marks a document that must be accepted. In the first case 1e300 dB a step over
    // 100 steps of velocity makes the 1e+302 dB of the message.
    const struct {
        const char* root;
        const char* zone;
        const char* error;
    } cases[] = {
        {"<velocityBrightness>1e300</velocityBrightness>", "",
         "line 2: <velocityBrightness>: 1e+300 dB a velocity step changes the brightness of a note at velocity 0 by "
         "1e+302 dB, more than 60 dB either way."},
        {"<pedalResonance>loud</pedalResonance>", "", "line 2: <pedalResonance>: \"loud\" is not a number."},
        {"<releaseGain>-9dB</releaseGain>", "", "line 2: <releaseGain>: \"-9dB\" is not a number."},
        {"<halfPedal>yes</halfPedal>", "", "line 2: <halfPedal>: \"yes\" is not a whole number."},
        {"<gain>4.5dB</gain>", "<loopStart>x</loopStart>", nullptr}, // the older elements stay lenient
        {"", "<releaseUri/>",
         "line 4: <releaseUri> of zone 1: \"\" names no file: give the name of the zone's release sound, or leave the "
         "element out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + c.zone);
        // Starts as null, so the check at the end of the loop shows that a refused document handed
        // nothing out.
        halcyra_instrument* instrument = nullptr;
        const int status = createFrom(document(c.root, c.zone), &instrument);
        if (!c.error) {
            EXPECT_EQ(status, HALCYRA_OK) << halcyra_last_error();
            // An accepted document gives an instrument that the caller owns, so it is destroyed
            // before the next case.
            halcyra_instrument_destroy(instrument);
            continue;
        }
        EXPECT_EQ(status, HALCYRA_ERROR_ENGINE);
        EXPECT_EQ(std::string(halcyra_last_error()), std::string("The instrument specification text, ") + c.error);
        EXPECT_EQ(instrument, nullptr);
    }
}

TEST(CApiDocumentValues, ValuesAtTheirEdgesPlayFiniteSound) {
    halcyra_instrument* instrument = nullptr;
    // With the recording at velocity 0, a note at 127 lies 127 steps away: -0.47 * 127 = -59.69
    // dB, just inside the 60 dB allowed. A slope of -0.48 would give -60.96 dB and be refused.
    ASSERT_EQ(createFrom(document("<recordedVelocity>0</recordedVelocity><velocityBrightness>-0.47</velocityBrightness>"
                                  "<releaseGain>60</releaseGain><softPedalBrightness>60</softPedalBrightness>",
                                  "<releaseUri>thump.wav</releaseUri>"),
                         &instrument),
              HALCYRA_OK)
        << halcyra_last_error();
    // The document only names its sounds; the recordings are added under the same names before a
    // note is played. The release sound is the shorter one, 2000 frames against 20000.
    for (const char* name : {"tone.wav", "thump.wav"}) {
        const std::uint32_t frames = std::string(name) == "tone.wav" ? 20000 : 2000;
        const std::vector<std::uint8_t> wav = halcyra::test::sineWav(44100, 2, frames);
        ASSERT_EQ(halcyra_instrument_add_recording(instrument, name, wav.data(), wav.size()), HALCYRA_OK)
            << halcyra_last_error();
    }
    halcyra_performance* performance = nullptr;
    ASSERT_EQ(halcyra_performance_create(&performance), HALCYRA_OK);
    int sounds = 0;
    // Both ends of the velocity range, struck together at 0. Even velocity 0 must start a sound,
    // as the count shows.
    for (const int velocity : {0, 127}) {
        ASSERT_EQ(halcyra_performance_add_note(performance, instrument, 0.0, 0.05, 60, velocity, &sounds), HALCYRA_OK);
        EXPECT_EQ(sounds, 1);
    }
    // Room for 8192 stereo frames. The notes end after 0.05 s, 2205 frames at 44,100 Hz, so their
    // releases fall within the buffer too.
    std::vector<float> out(2 * 8192);
    size_t rendered = 0;
    ASSERT_EQ(halcyra_performance_render(performance, out.data(), out.size() / 2, &rendered), HALCYRA_OK);
    EXPECT_GT(rendered, 0u);
    double energy = 0;
    for (const float value : out) {
        ASSERT_TRUE(std::isfinite(value));
        // Widened before it is squared: the square of a large finite float can overflow a float
        // but fits a double.
        energy += double{value} * value;
    }
    // A silent buffer is finite as well, so the sound must also be shown to be there.
    EXPECT_GT(energy, 0);
    // The performance goes first, as its notes were made from the instrument.
    halcyra_performance_destroy(performance);
    halcyra_instrument_destroy(instrument);
}

} // namespace
