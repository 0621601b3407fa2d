/*
 * Checks the in-place effects of Sample against results worked out independently: plain reference
 * loops for the delay and the strings, sox for the biquads, and hand-computed values for the rest.
 * Effects with memory (delay, strings, biquad) keep it in buffers the caller passes in, so their
 * tests cut one signal into uneven blocks, hand the same state to each call in order and expect
 * the values of one unbroken run. Other tests cover decay to exact zero, refused arguments, and
 * the rule that edits made in the channel vectors reach sample memory before an effect runs.
 */
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include "formats/SoxFiles.h"
#include "support/Errors.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

using namespace halcyra;
using namespace halcyra::test;

namespace {

// The same seed gives the same signal, so a test can build its input once and cut it up freely.
// Each value is rounded to float first, so that passing through single-precision storage cannot
// change it and exact comparisons stay possible.
std::vector<double> noise(std::size_t n, unsigned seed, double amplitude = 0.5) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<double> v(n);
    for (auto& x : v) x = static_cast<double>(static_cast<float>(u(random)));
    return v;
}

// A buffer whose channels hold the vectors given.
std::unique_ptr<Sample> sampleOf(AudioDescriptor d, const std::vector<std::vector<double>>& channels) {
    // The length comes from the first channel, so there must be at least one vector, the others
    // should be as long, and their number should match the descriptor's channel count.
    auto s = std::make_unique<Sample>(d, static_cast<double>(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c) s->commitSlice(channels[c], static_cast<int>(c), 0);
    return s;
}

// Puts the same tone in each channel, with phase 0 at frame 0. Since the phase depends on f /
// rate, a buffer at another rate holds the same tone at the same moments, which the rate
// conversion test relies on.
std::unique_ptr<Sample> sine(AudioDescriptor d, double frames, double frequency, double amplitude = 0.5) {
    std::vector<std::vector<double>> channels(d.channels(), std::vector<double>(static_cast<std::size_t>(frames)));
    for (auto& ch : channels) {
        for (std::size_t f = 0; f < ch.size(); ++f) {
            ch[f] = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / d.rate());
        }
    }
    return sampleOf(d, channels);
}

// The delay written the plain way: one ring, one frame at a time.
std::vector<double> referenceDelay(const std::vector<double>& x, std::size_t length, float dry, float wet, float feedback) {
    // Works in float, in the order input, echo, feedback, so rounding stays close to that of a
    // single-precision effect. The length must not be 0, as it is the divisor of the ring index.
    std::vector<float> ring(length, 0.0f);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float in = static_cast<float>(x[i]);
        // Read before the slot is overwritten, the slot still holds what was stored `length`
        // frames earlier: with a length of 441, frame 500 reads slot 59, last written at frame 59.
        // During the first round it reads the initial zeros.
        const float d = ring[i % length];
        y[i] = dry * in + wet * d;
        ring[i % length] = in + feedback * d;
    }
    return y;
}

} // namespace

// ---- delay ----------------------------------------------------------------------------------

TEST(SampleDelay, EchoesAfterTheLineLengthAndFeedsBack) {
    Sample s(AudioDescriptor(44100, 1), 2000);
    s.setSamples(1.0, 0, 1); // an impulse
    Sample line(AudioDescriptor(44100, 1), 441);
    // Dry 0.5, wet 0.8, feedback 0.5. The impulse comes out at once as 0.5, after one line length
    // as 0.8 x 1, then halves on each further round: 0.8 x 0.5 = 0.4 at 882 and 0.8 x 0.25 = 0.2
    // at 1323.
    s.delay(line, 0.5, 0.8, 0.5);
    const auto& y = s.channelData()[0];
    EXPECT_FLOAT_EQ(static_cast<float>(y[0]), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(y[441]), 0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(y[882]), 0.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(y[1323]), 0.2f);
    // Between multiples of 441 the output has to be exactly zero; summing magnitudes keeps stray
    // values of opposite sign from cancelling.
    double others = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (i % 441 != 0) others += std::fabs(y[i]);
    }
    EXPECT_EQ(others, 0);
}

// The line is the one thing that survives from block to block, so it has to carry both the stored
// echoes and the place reached in them. After the first 100 frames, for example, the next call
// must go on 100 frames into the 441. Each channel gets its own noise, so channels mixed up or
// swapped would show.
TEST(SampleDelay, ConsecutiveBlocksContinueTheEchoThroughTheLine) {
    const std::size_t total = 5000;
    const auto left = noise(total, 1), right = noise(total, 2);
    const auto expectedLeft = referenceDelay(left, 441, 0.6f, 0.7f, 0.45f);
    const auto expectedRight = referenceDelay(right, 441, 0.6f, 0.7f, 0.45f);
    Sample line(AudioDescriptor(44100, 2), 441);
    std::size_t at = 0;
    for (std::size_t block : {100, 441, 1000, 37, 441, 882, 2099}) { // shorter, equal and longer than the line
        auto s = sampleOf(AudioDescriptor(44100, 2),
                          {std::vector<double>(left.begin() + at, left.begin() + at + block),
                           std::vector<double>(right.begin() + at, right.begin() + at + block)});
        s->delay(line, 0.6, 0.7, 0.45);
        for (std::size_t i = 0; i < block; ++i) {
            ASSERT_NEAR(s->getChannelSample(0, i), expectedLeft[at + i], 1e-6) << "frame " << at + i;
            ASSERT_NEAR(s->getChannelSample(1, i), expectedRight[at + i], 1e-6) << "frame " << at + i;
        }
        at += block;
    }
    EXPECT_EQ(at, total);
}

// At 0.9 a round the echo falls below FLT_MIN, the smallest normal float, after about 830 of the
// 1,365 rounds. From there on the values must be exact zeros, both in the output and in the line,
// since denormal arithmetic is very slow on many processors.
TEST(SampleDelay, FeedbackTailsNeverTurnDenormal) {
    Sample line(AudioDescriptor(44100, 1), 3);
    Sample s(AudioDescriptor(44100, 1), 4096);
    s.setSamples(1.0, 0, 1);
    s.delay(line, 0, 1, 0.9); // the impulse returns ~1365 times, falling by 0.9 each time
    for (double v : s.channelData()[0]) ASSERT_TRUE(v == 0 || std::fabs(v) >= FLT_MIN) << v;
    for (double v : line.channelData()[0]) EXPECT_EQ(v, 0);
}

TEST(SampleDelay, EmptyLineMixesTheSignalWithItselfAndLinesMustMatchChannels) {
    auto s = sine(AudioDescriptor(44100, 1), 10, 1000);
    const auto before = s->getChannelSlice(0, 0, 10);
    Sample none(AudioDescriptor(44100, 1), 0);
    // With no frames in the line the echo is the signal itself, so the result is 0.5x + 1x = 1.5x,
    // and the feedback of 0.9 leaves no trace.
    s->delay(none, 0.5, 1, 0.9);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(s->getChannelSample(0, i), 1.5 * before[i], 1e-7);
    Sample stereoLine(AudioDescriptor(44100, 2), 10);
    EXPECT_EQ(errorOf([&] { s->delay(stereoLine); }), "Sample.delay() needs a line of the buffer's channel count.");
}

// ---- strings ---------------------------------------------------------------------------------

namespace {

// A bank of strings in one block of lines, each line `extra` values longer than its loop.
struct Bank {
    // In the initializers used below the third value is the delay and the last three are feed, a
    // and b. The zeros are places for line, head and capacity, which the constructor fills in.
    std::vector<StringState> strings;
    std::unique_ptr<Sample> lines;
    StringBankOutput output;

    // Works in two passes because addresses exist only once the block is allocated: the first lays
    // the lines end to end and notes each offset, the second turns offsets into sample pointers.
    // Delays of 1, 37 and 450 with 64 extra give capacities of 66, 102 and 515, offsets 0, 66 and
    // 168, and a block of 683 values.
    Bank(std::vector<StringState> tuned, std::uint32_t extra) : strings(std::move(tuned)) {
        std::uint32_t values = 0;
        for (StringState& string : strings) {
            // The second tap looks back delay + 1 values, so that is the least a line can hold;
            // `extra` decides how far the line runs before it wraps.
            string.capacity = string.delay + 1 + extra;
            // Going back delay + 1 from here lands on the line's first value, so both taps start
            // out on the zeros of a silent string.
            string.head = string.delay + 1;
            string.line = values;
            values += string.capacity;
        }
        lines = std::make_unique<Sample>(AudioDescriptor(44100, 1), values);
        for (StringState& string : strings) string.line = lines->getSamplePointer(string.line);
        output.pole = 1; // out = sum - sum[t-1] + out[t-1]: the sum itself
    }
};

// The strings by their definition, frame after frame, fed mid(x) x drive; the sum x gain.
std::vector<double> referenceStrings(const std::vector<double>& mid, const std::vector<StringState>& strings,
                                     double drive, double gain) {
    // Each string keeps its whole history in y, so there is no ring to wrap and no block edge. The
    // strings do not hear each other; they share the input and meet in the sum.
    std::vector<double> sum(mid.size());
    for (const StringState& string : strings) {
        std::vector<double> y(mid.size());
        for (std::size_t t = 0; t < mid.size(); ++t) {
            // Taps that reach back before frame 0 read silence. The delay must be at least 1: with
            // 0 the first tap would point at the very value being computed.
            const double d0 = t >= string.delay ? y[t - string.delay] : 0;
            const double d1 = t >= string.delay + 1 ? y[t - string.delay - 1] : 0;
            y[t] = string.feed * drive * mid[t] + string.a * d0 + string.b * d1;
            sum[t] += y[t];
        }
    }
    for (double& v : sum) v *= gain;
    return sum;
}

} // namespace

// The line holds 100 + 1 + 50 = 151 values while the call runs for 400 frames, so the ring also
// has to wrap correctly within this one call.
TEST(SampleStrings, AnImpulseReturnsOnceARoundSplitBetweenTheTwoTaps) {
    Bank bank({{0, 0, 100, 0, 0.5f, 0.6f, 0.3f}}, 50);
    Sample s(AudioDescriptor(44100, 2), 400);
    s.setSamples(1.0, 0, 1); // both channels: a mid of 1
    // The scratch buffer is a temporary that lives until the end of the full expression, hence for
    // the whole call. It holds two values for each of the 400 frames.
    const double peak = s.ringStrings(*bank.lines, *std::make_unique<Sample>(AudioDescriptor(44100, 1), 800),
                                      bank.strings, bank.output, 2, 0.25);
    const auto& left = s.channelData()[0];
    const auto& right = s.channelData()[1];
    // The string's own 1 (fed 0.5 x 2 x 1) at frame 0, then 0.6 at 100 and 0.3 at 101, then
    // 0.36, 0.36 (0.18 + 0.18), 0.09 at 200..202; the signal's own impulse at frame 0 stays.
    const std::vector<std::pair<std::size_t, double>> rings = {
        {0, 1}, {100, 0.6}, {101, 0.3}, {200, 0.36}, {201, 0.36}, {202, 0.09}};
    for (const auto& [frame, value] : rings) {
        const double own = frame == 0 ? 1 : 0;
        EXPECT_NEAR(left[frame], own + 0.25 * value, 1e-7) << frame;
        EXPECT_NEAR(right[frame], own + 0.25 * value, 1e-7) << frame;
    }
    // Halfway between the impulse and its first return the string must be silent.
    EXPECT_NEAR(left[150], 0, 1e-9);
    // The peak is that of the strings' sum before the gain: 1, not the 0.25 that is mixed in, nor
    // the 1.25 that frame 0 then holds.
    EXPECT_NEAR(peak, 1, 1e-7);
}

// Between calls the ringing lives in the lines' memory and in bank.strings, so the same bank goes
// into each call. Blocks of 450 and 451 frames meet the longest string's two taps exactly, and the
// delay of 1 makes a string depend on the frame just computed, even inside the shortest block.
TEST(SampleStrings, ConsecutiveBlocksOfAnySizeRingAsOneLongRun) {
    const std::size_t total = 6000;
    const auto left = noise(total, 3), right = noise(total, 4);
    std::vector<double> mid(total);
    // The strings are fed the mean of the two channels, and their one sum is added equally to
    // both, which is why the same expected value serves left and right below.
    for (std::size_t t = 0; t < total; ++t) mid[t] = 0.5 * (left[t] + right[t]);
    // In each string a + b stays below 1 (0.95, 0.95 and 0.99), so the ringing dies away and
    // rounding errors do not build up.
    const std::vector<StringState> tuned = {{0, 0, 1, 0, 0.2f, 0.45f, 0.5f},
                                            {0, 0, 37, 0, 0.1f, 0.9f, 0.05f},
                                            {0, 0, 450, 0, 0.05f, 0.6f, 0.39f}};
    const auto expected = referenceStrings(mid, tuned, 0.8, 0.5);
    Bank bank(tuned, 64); // lines shorter than some blocks: they wrap inside a call
    // Sized for the longest block, at two values a frame; shorter blocks use the same buffer.
    Sample scratch(AudioDescriptor(44100, 1), 2 * 2099);
    std::size_t at = 0;
    for (std::size_t block : {1, 100, 450, 37, 1000, 451, 1862, 2099}) {
        auto s = sampleOf(AudioDescriptor(44100, 2),
                          {std::vector<double>(left.begin() + at, left.begin() + at + block),
                           std::vector<double>(right.begin() + at, right.begin() + at + block)});
        s->ringStrings(*bank.lines, scratch, bank.strings, bank.output, 0.8, 0.5);
        for (std::size_t i = 0; i < block; ++i) {
            ASSERT_NEAR(s->getChannelSample(0, i), left[at + i] + expected[at + i], 1e-5) << "frame " << at + i;
            ASSERT_NEAR(s->getChannelSample(1, i), right[at + i] + expected[at + i], 1e-5) << "frame " << at + i;
        }
        at += block;
    }
    EXPECT_EQ(at, total);
}

// Each call breaks one condition, starting from a fresh copy of the valid strings, so the error
// can be put down to that condition alone. The 64-frame buffer needs 128 scratch values; `small`
// has 100.
TEST(SampleStrings, RefusesWhatItCannotRingSafely) {
    Bank bank({{0, 0, 10, 0, 1, 0.5f, 0.2f}}, 20);
    Sample stereo(AudioDescriptor(44100, 2), 64);
    Sample mono(AudioDescriptor(44100, 1), 64);
    Sample scratch(AudioDescriptor(44100, 1), 128);
    Sample small(AudioDescriptor(44100, 1), 100);
    EXPECT_EQ(errorOf([&] { mono.ringStrings(*bank.lines, scratch, bank.strings, bank.output, 1, 1); }),
              "Sample.ringStrings() needs a stereo buffer.");
    EXPECT_EQ(errorOf([&] { stereo.ringStrings(*bank.lines, small, bank.strings, bank.output, 1, 1); }),
              "Sample.ringStrings() needs two scratch values for each frame.");
    std::vector<StringState> broken = bank.strings;
    // A delay of 10 needs at least 11 values for its second tap.
    broken[0].capacity = 5; // shorter than its loop
    EXPECT_EQ(errorOf([&] { stereo.ringStrings(*bank.lines, scratch, broken, bank.output, 1, 1); }),
              "DSP kernel: a string's line does not hold its delay.");
    broken = bank.strings;
    // The block has 10 + 1 + 20 = 31 values. The wording of this error is left open; the test asks
    // just that there is one.
    broken[0].capacity = 4000; // past the lines' block
    EXPECT_NE(errorOf([&] { stereo.ringStrings(*bank.lines, scratch, broken, bank.output, 1, 1); }), "");
    broken = bank.strings;
    // The stereo buffer is passed as the lines' block too. Its 64 x 2 = 128 values have room for
    // the 31 of the line, so the bounds hold and the overlap is what gets refused.
    broken[0].line = stereo.getSamplePointer(); // the signal itself
    EXPECT_EQ(errorOf([&] { stereo.ringStrings(stereo, scratch, broken, bank.output, 1, 1); }),
              "DSP kernel: a string's line overlaps the signal.");
}

// The two taps together return 0.9 of the string each round of 3 to 4 frames, so the ringing
// passes FLT_MIN within the first 4,096 frames. The three silent blocks that follow leave time for
// the remaining values to reach exact zero and for the 20-value line to be overwritten many times.
TEST(SampleStrings, DyingStringsNeverTurnDenormal) {
    Bank bank({{0, 0, 3, 0, 1, 0.5f, 0.4f}}, 16);
    Sample scratch(AudioDescriptor(44100, 1), 2 * 4096);
    for (int block = 0; block < 4; ++block) {
        Sample s(AudioDescriptor(44100, 2), 4096);
        if (block == 0) s.setSamples(1.0, 0, 1);
        s.ringStrings(*bank.lines, scratch, bank.strings, bank.output, 1, 1);
        for (double v : s.channelData()[0]) ASSERT_TRUE(v == 0 || std::fabs(v) >= FLT_MIN) << v;
    }
    for (double v : bank.lines->channelData()[0]) EXPECT_EQ(v, 0);
}

// ---- normalize, overdrive -------------------------------------------------------------------

TEST(SampleNormalize, ScalesTheLargestMagnitudeToThePeak) {
    // The largest magnitude is the -0.4 in the first channel, so the default peak of 0.99 gives a
    // factor of 0.99 / 0.4 = 2.475 for both channels: 0.1 becomes 0.2475 and 0.3 becomes 0.7425. A
    // factor per channel would change the stereo balance.
    auto s = sampleOf(AudioDescriptor(44100, 2), {{0.1, -0.4, 0.2}, {0.05, 0.3, -0.2}});
    s->normalize();
    EXPECT_NEAR(s->getChannelSample(0, 1), -0.99, 1e-6);
    EXPECT_NEAR(s->getChannelSample(0, 0), 0.2475, 1e-6);
    EXPECT_NEAR(s->getChannelSample(1, 1), 0.7425, 1e-6);
    s->normalize(0.5);
    EXPECT_NEAR(s->getChannelSample(0, 1), -0.5, 1e-6);
}

// A peak of 0 has no usable factor: dividing by it would give infinity, and infinity times 0 is
// NaN, which this comparison also rejects.
TEST(SampleNormalize, SilenceStaysSilent) {
    Sample s(AudioDescriptor(44100, 2), 64);
    s.normalize();
    for (const auto& ch : s.channelData()) {
        for (double v : ch) ASSERT_EQ(v, 0);
    }
}

// The inputs run from almost linear (0.01 stays about 0.01) to fully saturated (-20 gives -1 to
// within rounding), with both signs. Zero is compared exactly, so the effect may add no offset to
// silence.
TEST(SampleOverdrive, SaturatesWithTanh) {
    auto s = sampleOf(AudioDescriptor(44100, 1), {{0.0, 0.01, -0.5, 1.0, 3.0, -20.0}});
    s->overdrive();
    for (auto [frame, x] : {std::pair{1, 0.01}, {2, -0.5}, {3, 1.0}, {4, 3.0}, {5, -20.0}}) {
        EXPECT_NEAR(s->getChannelSample(0, frame), std::tanh(x), 1e-6);
    }
    EXPECT_EQ(s->getChannelSample(0, 0), 0);
}

// ---- biquad ---------------------------------------------------------------------------------

struct BiquadCase {
    // Names both the test and its two WAV files, so it must be unique among the cases and keep to
    // letters, digits and underscores, as GoogleTest requires of parameter names.
    const char* name;
    BiquadCoefficients coefficients;
    std::string soxEffect; // sox's own filter of the same response
};

class SampleBiquadAgainstSox : public ::testing::TestWithParam<BiquadCase> {};

// Both filters start from the same 16-bit file, so the noise sox generates need not be repeatable.
// The file is decoded here and filtered by biquad(), while sox filters it separately; the two
// results are then compared frame by frame.
TEST_P(SampleBiquadAgainstSox, FiltersAsSoxDoes) {
    HALCYRA_REQUIRE_SOX();
    const auto& c = GetParam();
    const std::string name = c.name;
    // Lowering the noise by 12 dB leaves headroom for the designs that boost.
    const auto input = runSox("-n -r 44100 -c 2 -b 16 -t wavpcm", name + "_in.wav", "synth 0.2 whitenoise gain -12");
    // The reference is written as 32-bit float because a 16-bit step, about 3e-5, would swamp the
    // tolerance of 2e-6.
    const auto filtered =
        runSox("'" + input.string() + "' -e floating-point -b 32", name + "_out.wav", c.soxEffect);
    ByteArray bytes(readFile(input));
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    Sample state(s->descriptor(), BiquadCoefficients::STATE_FRAMES);
    s->biquad(state, c.coefficients);
    const Decoded reference = decodeWithSndfile(filtered);
    // The loop indexes the reference by our own frame count, so the lengths must agree before it
    // starts.
    ASSERT_EQ(static_cast<double>(reference.info.frames), s->frameCount());
    for (int ch = 0; ch < 2; ++ch) {
        const auto ours = s->getChannelSlice(ch, 0, s->frameCount());
        for (std::size_t f = 0; f < ours.size(); ++f) {
            // The reference values are interleaved stereo: frame f of channel ch is at 2f + ch.
            ASSERT_NEAR(ours[f], reference.values[2 * f + static_cast<std::size_t>(ch)], 2e-6) << "frame " << f;
        }
    }
}

// The raw case shows the coefficient order: b0, b1, b2, a1, a2, with a0 taken as 1, which sox
// wants spelled out as its fourth number. In sox's arguments the suffix q marks a width given as Q
// and s one given as a slope, and treble takes the gain before the frequency.
INSTANTIATE_TEST_SUITE_P(
    Designs, SampleBiquadAgainstSox,
    ::testing::Values(BiquadCase{"raw", {0.2, 0.3, 0.1, -0.4, 0.1}, "biquad 0.2 0.3 0.1 1 -0.4 0.1"},
                      BiquadCase{"lowpass", BiquadCoefficients::lowPass(1000, 44100, 0.7071), "lowpass 1000 0.7071q"},
                      BiquadCase{"lowpass_resonant", BiquadCoefficients::lowPass(5000, 44100, 4), "lowpass 5000 4q"},
                      BiquadCase{"highpass", BiquadCoefficients::highPass(200, 44100, 0.5), "highpass 200 0.5q"},
                      BiquadCase{"peaking_boost", BiquadCoefficients::peaking(3000, 44100, 1.5, 6),
                                 "equalizer 3000 1.5q 6"},
                      BiquadCase{"peaking_cut", BiquadCoefficients::peaking(300, 44100, 0.8, -9),
                                 "equalizer 300 0.8q -9"},
                      BiquadCase{"high_shelf_boost", BiquadCoefficients::highShelf(1000, 44100, 6), "treble 6 1000 1s"},
                      BiquadCase{"high_shelf_cut", BiquadCoefficients::highShelf(523, 44100, -20), "treble -20 523 1s"}),
    [](const ::testing::TestParamInfo<BiquadCase>& p) { return std::string(p.param.name); });

// Blocks of 1 and 2 frames are the hard ones: a biquad looks back two frames, so after a single
// frame the state must still keep one value from before the block. The comparison is exact, so the
// state may not lose precision between calls either.
TEST(SampleBiquad, ConsecutiveBlocksFilterWithoutASeam) {
    const auto k = BiquadCoefficients::peaking(2000, 44100, 2, 9);
    const auto x = noise(3000, 7);
    auto whole = sampleOf(AudioDescriptor(44100, 1), {x});
    Sample wholeState(AudioDescriptor(44100, 1), 4);
    whole->biquad(wholeState, k);

    Sample state(AudioDescriptor(44100, 1), 4);
    std::size_t at = 0;
    for (std::size_t block : {1, 2, 997, 1000, 1000}) {
        auto part = sampleOf(AudioDescriptor(44100, 1), {std::vector<double>(x.begin() + at, x.begin() + at + block)});
        part->biquad(state, k);
        for (std::size_t i = 0; i < block; ++i) ASSERT_EQ(part->getChannelSample(0, i), whole->getChannelSample(0, at + i));
        at += block;
    }
}

// The meter's K-weighting runs its two stages in one pass: every value as from two passes, in
// blocks of any length, stereo (the fused loop) and mono (stage after stage).
TEST(SampleBiquad, ACascadeGivesTheValuesOfItsStagesOneAfterTheOther) {
    // The second stage takes the first one's output, so the two states hold different histories
    // and each stage needs its own, here as in the two separate passes.
    const auto first = BiquadCoefficients::peaking(1700, 44100, 0.7, 4);
    const auto second = BiquadCoefficients::highPass(38, 44100, 0.5);
    for (std::uint32_t channels : {2u, 1u}) {
        const AudioDescriptor d(44100, channels);
        std::vector<std::vector<double>> x;
        for (std::uint32_t c = 0; c < channels; ++c) x.push_back(noise(3000, 11 + c));
        auto staged = sampleOf(d, x);
        Sample staged1(d, 4), staged2(d, 4);
        staged->biquad(staged1, first);
        staged->biquad(staged2, second);

        // Fresh, silent states for each channel count, kept across all the blocks below. They must
        // not be shared with the staged run, which has already left its own history in staged1 and
        // staged2.
        Sample state1(d, 4), state2(d, 4);
        std::size_t at = 0;
        for (std::size_t block : {1, 2, 997, 1000, 1000}) {
            std::vector<std::vector<double>> part;
            for (const auto& channel : x) part.emplace_back(channel.begin() + at, channel.begin() + at + block);
            auto cascaded = sampleOf(d, part);
            cascaded->biquadCascade(state1, first, state2, second);
            for (std::uint32_t c = 0; c < channels; ++c) {
                for (std::size_t i = 0; i < block; ++i) {
                    ASSERT_EQ(cascaded->getChannelSample(c, i), staged->getChannelSample(c, at + i))
                        << channels << " channels, frame " << at + i;
                }
            }
            at += block;
        }
    }
}

// The mono buffer has 8 frames, as many values as the 4 stereo frames needed, so it is refused for
// its channel count and not for its size. The cascade checks the state of either stage and reports
// it in the words of biquad().
TEST(SampleBiquad, NeedsAStateOfFourFramesAndTheSameChannels) {
    Sample s(AudioDescriptor(44100, 2), 10);
    Sample small(AudioDescriptor(44100, 2), 3);
    Sample mono(AudioDescriptor(44100, 1), 8);
    const std::string expected = "Sample.biquad() needs a state buffer of the buffer's channel count and at least 4 frames.";
    EXPECT_EQ(errorOf([&] { s.biquad(small, {}); }), expected);
    EXPECT_EQ(errorOf([&] { s.biquad(mono, {}); }), expected);
    Sample state(AudioDescriptor(44100, 2), 4);
    EXPECT_EQ(errorOf([&] { s.biquadCascade(state, {}, small, {}); }), expected);
    EXPECT_EQ(errorOf([&] { s.biquadCascade(mono, {}, state, {}); }), expected);
    // Using one buffer for both stages would have each overwrite the other's history.
    EXPECT_EQ(errorOf([&] { s.biquadCascade(state, {}, state, {}); }), "DSP kernel: the biquad states overlap.");
    // 30,000 Hz lies above half the rate, 22,050 Hz.
    EXPECT_EQ(errorOf([] { BiquadCoefficients::lowPass(30000, 44100); }),
              "Biquad design needs 0 < frequency < rate / 2 and Q > 0.");
}

// This low pass loses about 1 % a frame, so its tail sinks below FLT_MIN within some 9,000 frames,
// and the rest of the 20,000 show whether it then ends in exact zeros.
TEST(SampleBiquad, DecayingTailsNeverTurnDenormal) {
    Sample s(AudioDescriptor(44100, 1), 20000);
    s.setSamples(1.0, 0, 1);
    Sample state(AudioDescriptor(44100, 1), 4);
    s.biquad(state, BiquadCoefficients::lowPass(100, 44100, 0.7071));
    for (double v : s.channelData()[0]) ASSERT_TRUE(v == 0 || std::fabs(v) >= FLT_MIN) << v;
}

// ---- standardize ----------------------------------------------------------------------------

TEST(SampleStandardize, LeavesStandardBuffersAlone) {
    auto s = sine(AudioDescriptor(44100, 2), 100, 1000);
    // An unchanged pointer shows that the samples were not moved to new memory, so addresses taken
    // earlier still hold.
    const std::uint32_t before = s->getSamplePointer();
    const auto values = s->getChannelSlice(1, 0, 100);
    s->standardize();
    EXPECT_EQ(s->getSamplePointer(), before);
    EXPECT_EQ(s->frameCount(), 100);
    EXPECT_EQ(s->getChannelSlice(1, 0, 100), values);
}

TEST(SampleStandardize, MonoAt44100BecomesTwoEqualChannels) {
    auto s = sampleOf(AudioDescriptor(44100, 1), {noise(500, 3)});
    const auto mono = s->getChannelSlice(0, 0, 500);
    // The rate stays the same here, so the position must still name the same frame afterwards.
    s->setPosition(17);
    s->standardize();
    EXPECT_EQ(s->descriptor(), AudioDescriptor(44100, 2));
    EXPECT_EQ(s->frameCount(), 500);
    EXPECT_EQ(s->position(), 17);
    EXPECT_EQ(s->getChannelSlice(0, 0, 500), mono);
    EXPECT_EQ(s->getChannelSlice(1, 0, 500), mono);
}

// The standard length is frames x 44100 / rate, brought to a whole number: 9,601 frames at 96,000
// Hz come to 4,410.46 and give 4,410, and 1,001 at 8,000 Hz come to 5,518.01 and give 5,518.
struct RateCase {
    std::uint32_t rate;
    std::uint32_t channels;
    double frames;
    double standardFrames;
};

class SampleStandardizeRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(SampleStandardizeRates, ConvertsAtTheTrueRatio) {
    const auto& c = GetParam();
    const double frequency = 440;
    auto s = sine(AudioDescriptor(c.rate, c.channels), c.frames, frequency);
    s->standardize();
    EXPECT_EQ(s->descriptor(), AudioDescriptor(44100, 2));
    ASSERT_EQ(s->frameCount(), c.standardFrames);
    // The same tone at the same pitch and time: compare away from the edges.
    const auto left = s->getChannelSlice(0, 0, c.standardFrames);
    const auto right = s->getChannelSlice(1, 0, c.standardFrames);
    double worst = 0;
    // Leaves out 300 frames at either end, where a converter lacks neighbours on one side. Adding
    // on the left of the comparison avoids the unsigned wrap that size() - 300 would have for a
    // short buffer.
    for (std::size_t f = 300; f + 300 < left.size(); ++f) {
        const double expected = 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / 44100);
        worst = std::max({worst, std::fabs(left[f] - expected), std::fabs(right[f] - expected)});
    }
    // Tight enough to catch a shift in time: a lag of one frame would alone give an error of about
    // 0.03 at this frequency and amplitude.
    EXPECT_LT(worst, 1e-3);
}

// 22,050 Hz doubles as it always did; every other rate converts at its ratio too, so the
// sound keeps its length and pitch.
INSTANTIATE_TEST_SUITE_P(Rates, SampleStandardizeRates,
                         ::testing::Values(RateCase{22050, 1, 1000, 2000}, RateCase{22050, 2, 1500, 3000},
                                           RateCase{11025, 1, 1000, 4000}, RateCase{48000, 2, 4800, 4410},
                                           RateCase{96000, 1, 9601, 4410}, RateCase{8000, 2, 1001, 5518},
                                           RateCase{32000, 4, 3200, 4410}),
    [](const auto& param) { return halcyra::test::caseName(param.param.rate, "Hz", param.param.channels, "ch", param.param.frames, "frames"); });

// The vectors are a second copy of the samples, and invalidateSampleMemory() declares them the
// newer one. If standardize() converted memory without writing them back, frame 3 would come out
// as 0.25; if it kept the old vectors, there would still be a single channel.
TEST(SampleStandardize, WritesEditsBackFirstAndRebuildsTheVectors) {
    auto s = sampleOf(AudioDescriptor(44100, 1), {std::vector<double>(8, 0.25)});
    s->channelData()[0][3] = 0.5;
    s->invalidateSampleMemory();
    s->standardize();
    ASSERT_EQ(s->channelData().size(), 2u);
    EXPECT_EQ(s->channelData()[0][3], 0.5);
    EXPECT_EQ(s->channelData()[1][3], 0.5);
    EXPECT_EQ(s->channelData()[1][4], 0.25);
}

// The view sits on the owner's 10 values, while its standard form needs 20 stereo frames, 40
// values, which that memory cannot give. The owner is declared first so that it outlives the view.
TEST(SampleStandardize, BuffersOnOthersMemoryAreRefused) {
    Sample owner(AudioDescriptor(22050, 1), 10);
    Sample view(AudioDescriptor(22050, 1), 10, false, owner.getSamplePointer());
    EXPECT_EQ(errorOf([&] { view.standardize(); }), "Sample.standardize() on a buffer built on an external address.");
}

// ---- copy -----------------------------------------------------------------------------------

TEST(SampleCopy, OverwritesFromTheOffsetAsFarAsBothReach) {
    auto target = sampleOf(AudioDescriptor(44100, 2), {{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}});
    auto source = sampleOf(AudioDescriptor(44100, 2), {{-1, -2, -3}, {-10, -20, -30}});
    // Two frames are left from offset 3, so the source's third value is dropped and the target
    // keeps its length.
    target->copy(*source, 3);
    EXPECT_EQ(target->getChannelSlice(0, 0, 5), (std::vector<double>{1, 2, 3, -1, -2}));
    EXPECT_EQ(target->getChannelSlice(1, 0, 5), (std::vector<double>{10, 20, 30, -10, -20}));
    // Copying forward one value at a time would read values already overwritten and spread the
    // leading 1 over the whole channel.
    target->copy(*target, 1); // overlapping: the values move as a whole
    EXPECT_EQ(target->getChannelSlice(0, 0, 5), (std::vector<double>{1, 1, 2, 3, -1}));
    // An offset equal to the length is still valid and copies nothing; the next test shows that
    // one more is refused.
    target->copy(*source, 5); // nothing left to copy
    EXPECT_EQ(target->getChannelSlice(0, 0, 5), (std::vector<double>{1, 1, 2, 3, -1}));
}

TEST(SampleCopy, RefusesOffsetsOutsideAndOtherChannelCounts) {
    Sample target(AudioDescriptor(44100, 2), 5);
    Sample source(AudioDescriptor(44100, 2), 5);
    Sample mono(AudioDescriptor(44100, 1), 5);
    EXPECT_EQ(errorOf([&] { target.copy(source, 6); }), "Sample pointer out of range.");
    EXPECT_EQ(errorOf([&] { target.copy(source, -1); }), "Sample pointer out of range.");
    EXPECT_EQ(errorOf([&] { target.copy(mono); }), "Sample.copy() needs a source of the buffer's channel count.");
}

// ---- the common rules -----------------------------------------------------------------------

struct EffectCase {
    const char* name;
    std::function<void(Sample&)> apply;
    double expectedAtFrame3; // after frame 3 of channel 0 was edited to 0.5 (the rest hold 0.25)
};

class SampleEffectsCommonRules : public ::testing::TestWithParam<EffectCase> {};

// Tests both directions of the agreement between vectors and memory. The effect has to see the
// edited 0.5, and the next channelData() has to fetch the effect's result. For the biquad, a lost
// edit would read 2 x 0.25 = 0.5 and a vector not refreshed the plain 0.5, where 1.0 is expected.
TEST_P(SampleEffectsCommonRules, WriteEditsBackFirstAndLeaveTheVectorsStale) {
    auto s = sampleOf(AudioDescriptor(44100, 2), {std::vector<double>(8, 0.25), std::vector<double>(8, 0.25)});
    s->channelData()[0][3] = 0.5;
    s->invalidateSampleMemory();
    GetParam().apply(*s);
    EXPECT_NEAR(s->channelData()[0][3], GetParam().expectedAtFrame3, 1e-6);
}

// In the normalize case the edited 0.5 is the largest value and so lands on the peak of 0.8.
INSTANTIATE_TEST_SUITE_P(
    Effects, SampleEffectsCommonRules,
    ::testing::Values(EffectCase{"normalize", [](Sample& s) { s.normalize(0.8); }, 0.8},
                      EffectCase{"overdrive", [](Sample& s) { s.overdrive(); }, std::tanh(0.5)},
                      EffectCase{"biquad",
                                 [](Sample& s) {
                                     Sample state(s.descriptor(), 4);
                                     // With b0 alone set the filter is a plain gain of 2, so 0.5
                                     // becomes 1.0.
                                     s.biquad(state, {2, 0, 0, 0, 0});
                                 },
                                 1.0},
                      EffectCase{"delay",
                                 [](Sample& s) {
                                     // A line of no frames mixes the signal with itself, here 0.5
                                     // + 0.5.
                                     Sample line(s.descriptor(), 0);
                                     s.delay(line, 1, 1);
                                 },
                                 1.0},
                      EffectCase{"copy",
                                 [](Sample& s) {
                                     // The source covers frames 0 and 1, so frame 3 keeps its edit
                                     // of 0.5. The check on the second channel shows that the copy
                                     // did take place, which the value at frame 3 cannot tell.
                                     Sample source(s.descriptor(), 2);
                                     source.setSamples(-0.75);
                                     s.copy(source);
                                     EXPECT_EQ(s.channelData()[1][1], -0.75);
                                 },
                                 0.5}),
    [](const ::testing::TestParamInfo<EffectCase>& p) { return std::string(p.param.name); });
