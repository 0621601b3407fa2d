/*
 * Checks that sound files decode to 44,100 Hz stereo floats, and that a sample buffer can take
 * frames from a decoded sound in its own format. The inputs are made by sox at test time, and the
 * expected values come from libsndfile, from a lossless copy or from the formula of the tone.
 * Decoded frames are compared through framesOf, so those tests also depend on extract. The buffer
 * tests fill the buffer first with a value outside the range of audio, which reveals the frames
 * that were not written.
 */
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/DecodedSound.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include "formats/SoxFiles.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace halcyra;
using namespace halcyra::test;

namespace {

// The sound's frames as doubles, interleaved stereo.
std::vector<double> framesOf(const DecodedSound& sound) {
    // A frame takes 8 bytes, two 32-bit floats, so channel k of frame f ends up at index 2 * f +
    // k. Position and byte order must be set before the first readFloat.
    ByteArray bytes;
    sound.extract(bytes, sound.frameCount());
    bytes.setPosition(0);
    bytes.setEndian(Endian::Little);
    std::vector<double> v(bytes.length() / 4);
    for (auto& x : v) x = bytes.readFloat();
    return v;
}

// A two-channel noise file at 44,100 Hz: what sox wrote is what the decoded sound must hold.
std::filesystem::path stereoNoise() {
    // Gives 0.1 x 44100 = 4410 frames. Every call writes to the same file name, so a test calls
    // this once and keeps the path for all its comparisons.
    return runSox("-n -r 44100 -c 2 -b 16 -t wavpcm", "noise_44100.wav", "synth 0.1 whitenoise gain -3");
}

} // namespace

TEST(DecodedSound, HoldsAStandardWavFileAsLibsndfileDecodesIt) {
    HALCYRA_REQUIRE_SOX();
    const auto path = stereoNoise();
    const DecodedSound sound(path);
    const Decoded reference = decodeWithSndfile(path);
    EXPECT_EQ(sound.sourceDescriptor(), AudioDescriptor(44100, 2));
    ASSERT_EQ(sound.frameCount(), static_cast<double>(reference.info.frames));
    const auto ours = framesOf(sound);
    // The reference is narrowed to float because extract delivers floats; after that the values
    // must match exactly, as neither rate nor channel count changes.
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], static_cast<float>(reference.values[i])) << i;

    const DecodedSound fromBytes{ByteArray(readFile(path))};
    EXPECT_EQ(framesOf(fromBytes), ours);
}

TEST(DecodedSound, DecodesLosslessFlacToTheSameValuesAsItsWavSource) {
    HALCYRA_REQUIRE_SOX();
    const auto wav = stereoNoise();
    // The WAV path stands where runSox puts the input, quoted because the command goes through a
    // shell.
    const auto flac = runSox("'" + wav.string() + "'", "noise.flac", "");
    EXPECT_EQ(framesOf(DecodedSound(flac)), framesOf(DecodedSound(wav)));
}

TEST(DecodedSound, DecodesOggVorbisToTheSameTone) {
    HALCYRA_REQUIRE_SOX();
    const auto ogg = runSox("-n -r 44100 -c 2 -C 6", "tone.ogg", "synth 0.5 sine 440 gain -6");
    const DecodedSound sound(ogg);
    ASSERT_NEAR(sound.frameCount(), 22050, 2);
    const auto v = framesOf(sound);
    double power = 0;
    for (double x : v) power += x * x;
    // A sine of peak A has an RMS of A / sqrt(2), here 0.501 / 1.414, about 0.354. Level is
    // compared instead of single values because Vorbis does not preserve them.
    const double rms = std::sqrt(power / static_cast<double>(v.size()));
    EXPECT_NEAR(rms, std::pow(10.0, -6.0 / 20) / std::sqrt(2.0), 0.02); // lossy, but the same level
}

TEST(DecodedSound, ConvertsOtherFormatsTo44100Stereo) {
    HALCYRA_REQUIRE_SOX();
    // The first rate applies to the null input, so "1000s" means 1000 samples at 22050 Hz, which
    // become 2000 frames at 44100 Hz.
    const auto path = runSox("-r 22050 -n -r 22050 -c 1 -b 16 -t wavpcm", "tone_22050.wav", "synth 1000s sine 441 gain -6");
    const DecodedSound sound(path);
    EXPECT_EQ(sound.sourceDescriptor(), AudioDescriptor(22050, 1));
    ASSERT_EQ(sound.frameCount(), 2000);
    const auto v = framesOf(sound);
    // At 441 Hz a period is 100 frames, so two periods at each end are left out of the comparison.
    // The factor 0.5011872 is -6 dB, and the mono input must appear identically in both channels.
    for (std::size_t f = 200; f < 1800; ++f) {
        const double expected = 0.5011872 * std::sin(2 * std::numbers::pi * 441 * static_cast<double>(f) / 44100);
        ASSERT_NEAR(v[2 * f], expected, 2e-3) << f;
        ASSERT_EQ(v[2 * f], v[2 * f + 1]);
    }
}

TEST(DecodedSound, RefusesBytesThatAreNoSound) {
    ByteArray junk(std::vector<std::uint8_t>(100, 0x42));
    const std::string error = errorOf([&] { DecodedSound sound(junk); });
    EXPECT_TRUE(error.starts_with("Cannot decode sound")) << error;
}

TEST(DecodedSound, ExtractStopsWhereTheSoundEnds) {
    HALCYRA_REQUIRE_SOX();
    const DecodedSound sound(stereoNoise());
    ByteArray bytes;
    // Only 10 frames remain from that start, and 10 frames x 2 channels x 4 bytes make the 80
    // bytes below.
    EXPECT_EQ(sound.extract(bytes, 100, sound.frameCount() - 10), 10);
    EXPECT_EQ(bytes.length(), 80u);
    // A start beyond the end yields a count of 0, not an error.
    EXPECT_EQ(sound.extract(bytes, 5, sound.frameCount() + 3), 0);
}

// ---- Sample.extractSound --------------------------------------------------------------------

struct ExtractCase {
    const char* name;
    AudioDescriptor format;
    // The step is 44100 divided by the buffer's rate; 48000 Hz has no whole step.
    std::uint32_t step; // sound frames per buffer frame; 0: nothing is written
};

class SampleExtractSound : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(SampleExtractSound, TakesTheFramesOfItsFormat) {
    HALCYRA_REQUIRE_SOX();
    const auto& c = GetParam();
    const DecodedSound sound(stereoNoise());
    const auto all = framesOf(sound);
    Sample s(c.format, 120);
    s.setSamples(7.0);
    (void)s.channelData();
    // Offset and count are in buffer frames: at 22050 Hz an offset of 50 begins at sound frame
    // 100.
    s.extractSound(sound, 50, 100);
    const std::size_t ch = c.format.channels();
    // The byte view stands behind the last value written.
    const double written = c.step == 0 ? 0 : 100;
    // The usage figure is the memory size less the position of the byte view, so it shows where
    // writing stopped: 800 bytes past the sample pointer for stereo, 400 for mono, 0 when nothing
    // was written.
    EXPECT_EQ(Sample::getKernelMemoryUsage(),
              static_cast<double>(Kernel::instance().memorySize()) -
                  (s.getSamplePointer() + written * static_cast<double>(ch) * 4));
    for (std::size_t f = 0; f < 120; ++f) {
        for (std::size_t k = 0; k < ch; ++k) {
            // Frame f holds sound frame step x (50 + f), its left (and right) value.
            const double expected = c.step == 0 || f >= 100 ? 7.0 : all[2 * (c.step * (50 + f)) + k];
            // With a step of 2, buffer frame 10 holds sound frame 2 x 60 = 120. Frames 100 to 119
            // lie beyond the count and keep 7.
            ASSERT_EQ(s.channelData()[k][f], expected) << "frame " << f << " channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleExtractSound,
                         ::testing::Values(ExtractCase{"stereo_44100", AudioDescriptor(44100, 2), 1},
                                           ExtractCase{"mono_44100", AudioDescriptor(44100, 1), 1},
                                           ExtractCase{"stereo_22050", AudioDescriptor(22050, 2), 2},
                                           ExtractCase{"mono_22050", AudioDescriptor(22050, 1), 2},
                                           ExtractCase{"stereo_48000", AudioDescriptor(48000, 2), 0}),
                         [](const ::testing::TestParamInfo<ExtractCase>& p) { return std::string(p.param.name); });

TEST(SampleExtractSoundLimits, ShortSoundsLeaveTheRestAndLongCountsAreRefused) {
    HALCYRA_REQUIRE_SOX();
    const DecodedSound sound(stereoNoise()); // 4410 frames
    Sample s(AudioDescriptor(22050, 1), 100);
    s.setSamples(3.0);
    s.extractSound(sound, 2180, 100); // sound frames 4360 ... 4409: 25 of them are every second one
    EXPECT_NE(s.getChannelSample(0, 24), 3.0);
    EXPECT_EQ(s.getChannelSample(0, 25), 3.0);
    // A count one larger than the buffer's 100 frames is an error, unlike a sound that ends early.
    EXPECT_EQ(errorOf([&] { s.extractSound(sound, 0, 101); }), "Sample pointer out of range.");
}
