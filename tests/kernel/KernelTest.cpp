/*
 * Drives the shared kernel through its addresses: block memory, mixing and gain, wavetable
 * reading, biquad filtering and PCM conversion. A test puts known values into Block objects,
 * passes their addresses to an operation and reads the result back through the same Block, which
 * gives its memory back when it goes out of scope. Where the kernel has two implementations, a
 * test runs both on equal input and compares them, switching the reference loops on for the second
 * run. That switch sits on the one kernel that the tests share, so it has to be off again before a
 * test ends.
 */
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "support/ScopedInterpolation.h"

#include "support/Errors.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

// A block of the kernel filled with the given values; released at the end of the test.
class Block {
public:
    // The number of values must be a whole multiple of the channels. The frame count is their
    // quotient and sizes the block, while the copy below writes the values as given: 4 values in 2
    // channels make 2 frames.
    Block(const std::vector<float>& values, std::uint32_t channels = 1)
        : _frames(values.size() / channels), _channels(channels),
          _address(Kernel::instance().allocate(static_cast<double>(_frames), channels, true)) {
        std::copy(values.begin(), values.end(), data());
    }
    // Takes a count of values, not of frames, and makes a one-channel block of zeroes; room for 8
    // stereo frames is written as 8 * 2. Being explicit, it keeps a bare number from turning into
    // a Block.
    explicit Block(std::size_t values) : Block(std::vector<float>(values, 0.0f)) {}
    // Releasing an address that is not a block throws, and an exception leaving a destructor ends
    // the program, so the address is checked first.
    ~Block() {
        if (Kernel::instance().isBlock(_address)) Kernel::instance().release(_address);
    }
    std::uint32_t address() const { return _address; }
    // Asks the kernel for the pointer at each call and stores none, so a Block depends on its
    // address alone. The length is in bytes: 2 frames of 2 channels are 16.
    float* data() { return Kernel::instance().values(_address, _frames * _channels * sizeof(float)); }
    float operator[](std::size_t i) { return data()[i]; }

private:
    // The order of these fields matters: members are initialised in the order they are declared,
    // and the allocation that sets the address reads the frame count.
    std::size_t _frames;
    std::uint32_t _channels;
    std::uint32_t _address;
};

Kernel& kernel() { return Kernel::instance(); }

} // namespace

TEST(KernelMemory, BlocksAreAlignedNonZeroAndReusedAfterRelease) {
    const std::uint32_t a = kernel().allocate(100, 2, true);
    const std::uint32_t b = kernel().allocate(10, 1, false);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a % Kernel::ALIGNMENT, 0u);
    EXPECT_EQ(b % Kernel::ALIGNMENT, 0u);
    // 100 frames of 2 channels at 4 bytes a value take 800 bytes, so the second block may not
    // begin before that.
    EXPECT_GE(b, a + 800);
    kernel().release(a);
    // Needs 50 * 2 * 4 = 400 bytes, half of what was just released, while b is still live.
    const std::uint32_t c = kernel().allocate(50, 2, true); // fits where a was
    EXPECT_EQ(c, a);
    kernel().release(b);
    kernel().release(c);
    // A second release of the same address must be refused, and the check after it shows that the
    // refusal left the memory books intact.
    EXPECT_THROW(kernel().release(c), Error);
    EXPECT_EQ(kernel().memoryFault(), "");
}

TEST(KernelMemory, ReallocateKeepsTheOldFramesAndZeroesTheNew) {
    Block filler(16);
    const std::uint32_t a = kernel().allocate(4, 2, false);
    float* v = kernel().values(a, 32);
    for (int i = 0; i < 8; ++i) v[i] = static_cast<float>(i + 1);
    Block after(16); // so the block cannot grow in place
    // The arguments are the old frame count, the new one and the channels: 8 old values have to
    // survive and the other 1992 have to be zero. The block may have moved, so the values are read
    // through a new pointer and not through v.
    const std::uint32_t grown = kernel().reallocate(a, 4, 1000, 2);
    const float* g = kernel().values(grown, 2000 * sizeof(float));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g[i], static_cast<float>(i + 1));
    for (int i = 8; i < 2000; ++i) ASSERT_EQ(g[i], 0.0f) << i;
    // Either the block still starts where it did, or its old address no longer counts as a block.
    EXPECT_FALSE(kernel().isBlock(a) && a != grown);
    kernel().release(grown);
    EXPECT_EQ(kernel().memoryFault(), "");
}

TEST(KernelMemory, AccessOutsideABlockFailsBeforeTouchingMemory) {
    Block target(std::vector<float>{1, 1, 1, 1});
    Block source(std::vector<float>{2, 2, 2, 2, 2, 2});
    // Runs past the target's end.
    EXPECT_THROW(kernel().mix(target.address(), source.address(), 1, 5, 1, 1), Error);
    // Mixing the first frame would have made this 1 + 2 = 3. That it is still 1 shows that the
    // whole range is checked before the first value is written. The source has six values, so the
    // target alone is too short for the five frames.
    EXPECT_EQ(target[0], 1.0f);
    // Address 0 never addresses a block; neither does a released one.
    EXPECT_THROW(kernel().setValues(0, 1, 1, 0.0f), Error);
    const std::uint32_t gone = kernel().allocate(4, 1, true);
    kernel().release(gone);
    EXPECT_THROW(kernel().setValues(gone, 1, 4, 1.0f), Error);
    // Counts of zero or less do nothing, wherever they point.
    EXPECT_NO_THROW(kernel().setValues(0, 1, 0, 0.0f));
    EXPECT_NO_THROW(kernel().mix(target.address(), 0, 1, -3, 1, 1));
}

TEST(KernelOps, MixPanMixAndMultiply) {
    Block target(std::vector<float>{1, 2, 3, 4}, 2);
    Block stereo(std::vector<float>{10, 20, 30, 40}, 2);
    // Gains are per channel, left then right, and the result is added to the target: 1 + 10 * 0.5
    // = 6 and 2 + 20 * 0.25 = 7. The steps below build on these values, so their order matters.
    kernel().mix(target.address(), stereo.address(), 2, 2, 0.5, 0.25);
    EXPECT_EQ(target[0], 6.0f);
    EXPECT_EQ(target[1], 7.0f);
    EXPECT_EQ(target[2], 18.0f);
    EXPECT_EQ(target[3], 14.0f);

    Block mono(std::vector<float>{1, 2});
    // One mono value feeds both sides, each with its own gain: the first frame becomes 6 + 1 = 7
    // and 7 - 1 = 6.
    kernel().panMix(target.address(), mono.address(), 2, 1, -1);
    EXPECT_EQ(target[0], 7.0f);
    EXPECT_EQ(target[1], 6.0f);
    EXPECT_EQ(target[2], 20.0f);
    EXPECT_EQ(target[3], 12.0f);

    // Multiplies target, source and gain: 7 * 10 * 2 = 140 and 6 * 20 * 2 = 240. The second frame
    // keeps its 20, because 1.9 frames count as one.
    kernel().multiply(target.address(), stereo.address(), 2, 1.9, 2, 2); // fraction cut: one frame
    EXPECT_EQ(target[0], 140.0f);
    EXPECT_EQ(target[1], 240.0f);
    EXPECT_EQ(target[2], 20.0f);
}

TEST(KernelOps, BlendWeighsTwoBlocksIntoATargetThatMayBeOneOfThem) {
    Block first(std::vector<float>{1, 2, 3, 4, 5});
    Block second(std::vector<float>{10, 20, 30, 40, 50});
    Block target(5);
    // The weights follow the frame count: 1 * 2 + 10 * 0.5 = 7 in the first frame. The fifth frame
    // lies past the cut count and stays 0.
    kernel().blend(target.address(), first.address(), second.address(), 1, 4.5, 2, 0.5); // four frames
    EXPECT_EQ(std::vector<float>(target.data(), target.data() + 5), (std::vector<float>{7, 14, 21, 28, 0}));
    // Here the target is also the first input, so a frame has to be read before it is overwritten.
    // The weights cancel: 1 * -1 + 10 * 0.1 = 0.
    kernel().blend(first.address(), first.address(), second.address(), 1, 5, -1, 0.1);
    EXPECT_EQ(std::vector<float>(first.data(), first.data() + 5), (std::vector<float>{0, 0, 0, 0, 0}));
    // Six frames do not fit blocks of five, and errorOf gives "(no error)" when nothing was
    // thrown.
    EXPECT_NE(errorOf([&] { kernel().blend(target.address(), first.address(), second.address(), 1, 6, 1, 1); }), "(no error)");
}

TEST(KernelOps, EnvelopeRunsLinearlyInDecibelsFromFirstToLastFrame) {
    for (std::size_t n : {300, 20001}) { // a few chunks and many: the gain must not drift
        // With 1.0 in both channels the output is the gain itself and can be compared directly.
        Block x(std::vector<float>(2 * n, 1.0f), 2);
        kernel().envelope(x.address(), 2, static_cast<double>(n), Mod(-50, -50, 0, 0));
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by n - 1 puts the end of the ramp on the last frame: with 300 frames, frame
            // 0 has -50 dB and frame 299 has 0 dB. The tolerance below is relative, since the gain
            // starts as low as about 0.003.
            const double db = -50.0 + 50.0 * static_cast<double>(i) / static_cast<double>(n - 1);
            const double expected = std::pow(10.0, db / 20);
            ASSERT_NEAR(x[2 * i], expected, 1e-6 * expected) << n << " frames, frame " << i;
            ASSERT_EQ(x[2 * i], x[2 * i + 1]);
        }
    }
    Block one(std::vector<float>{1});
    kernel().envelope(one.address(), 1, 1, Mod(-6, -6, 0, 0)); // a single frame takes the start gain
    EXPECT_NEAR(one[0], 0.501187, 1e-6);
}

TEST(KernelOps, ChangeGainRunsLinearlyFromStartToEnd) {
    Block x(std::vector<float>(5, 2.0f));
    kernel().changeGain(x.address(), 1, 5, 1, 0);
    // The gain falls from 1 to 0 over four steps of 0.25, and the input is 2, so the values fall
    // by 0.5.
    const float expected[] = {2.0f, 1.5f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(x[static_cast<std::size_t>(i)], expected[i]);
}

namespace {
// Makes a table in which a value tells its own place: the frame number, plus 1000 for each channel
// after the first. An interpolated read of 1002.5 thus means frame 2.5 of the second channel.
std::vector<float> ramp(std::size_t n, std::uint32_t channels = 1) {
    std::vector<float> v(n * channels);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) v[i * channels + c] = static_cast<float>(i) + 1000.0f * c;
    }
    return v;
}
} // namespace

TEST(KernelWavetable, InterpolatesLinearlyAndWritesThePhaseBack) {
    // Held in a named variable so that it lives until the test ends; an unnamed one would be
    // destroyed at the end of this statement, before the table is read.
    const test::ScopedInterpolation linear(Interpolation::Linear);
    Block table(ramp(20, 2), 2);
    Block out(8 * 2);
    // The size counts values over both channels, while phase and step are fractions of the table:
    // 0.1 * 20 frames = 2 and 0.025 * 20 = 0.5. Four output frames move the phase to 0.1 + 4 *
    // 0.025 = 0.2.
    WavetableSettings s{20 * 2, 0.1, 0.025, -1, 0, 0}; // starts at frame 2, half a frame per output frame
    kernel().wavetable(out.address(), table.address(), 2, 4, s);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(2 * i)], 2.0f + 0.5f * i);
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(2 * i + 1)], 1002.0f + 0.5f * i);
    }
    EXPECT_DOUBLE_EQ(s.phase, 0.2);
}

TEST(KernelWavetable, LoopsBackToTheResetPhaseWithoutLosingTheFraction) {
    const test::ScopedInterpolation linear(Interpolation::Linear);
    Block table(ramp(12), 1); // two guard frames after a 10-frame table
    Block out(6);
    WavetableSettings s{10, 0.7, 0.15, 0.4, 0, 0}; // frames 7, 8.5, then past 10: 10 -> 4
    kernel().wavetable(out.address(), table.address(), 1, 4, s);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
    EXPECT_FLOAT_EQ(out[1], 8.5f);
    EXPECT_FLOAT_EQ(out[2], 4.0f);
    EXPECT_FLOAT_EQ(out[3], 5.5f);
    // After the loop the positions are 4 and 5.5, and the next would be 7, so the phase written
    // back is 0.7 again.
    EXPECT_NEAR(s.phase, 0.7, 1e-12);
}

TEST(KernelWavetable, IsSilentPastTheEndWithoutALoopAndNeverReadsPastItsBlock) {
    Block table(ramp(4), 1);
    Block out(6);
    // Starts at frame 2 and moves one frame at a time: 2, 3, then 4, which is the end. With a
    // negative reset phase there is no loop, and the rest is silence.
    WavetableSettings s{4, 0.5, 0.25, -1, 0, 0};
    kernel().wavetable(out.address(), table.address(), 1, 4, s);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], 3.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    // A table size far larger than the table's block reads silence beyond the block.
    WavetableSettings big{1000000, 0.5, 0.0, -1, 0, 0};
    kernel().wavetable(out.address(), table.address(), 1, 2, big);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(KernelWavetable, PitchBendInSemitonesScalesTheStep) {
    const test::ScopedInterpolation linear(Interpolation::Linear);
    Block table(ramp(100), 1);
    Block out(3);
    // A bend of 12 semitones doubles the step, 2^(12/12) = 2, so the 0.01 * 100 = 1 frame becomes
    // 2.
    WavetableSettings s{100, 0, 0.01, -1, 12, 12}; // one octave up: two frames per output frame
    kernel().wavetable(out.address(), table.address(), 1, 3, s);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    EXPECT_FLOAT_EQ(out[2], 4.0f);
}

TEST(KernelWavetable, CubicInterpolationIsExactOnALine) {
    Block table(ramp(20), 1);
    Block out(4);
    const test::ScopedInterpolation cubic(Interpolation::Cubic);
    WavetableSettings s{20, 0.1125, 0.05, -1, 0, 0}; // frames 2.25, 3.25, ...
    kernel().wavetable(out.address(), table.address(), 1, 4, s);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i)], 2.25f + i);
}

TEST(KernelWavetable, FastLoopsAgreeWithTheReferenceLoops) {
    // A noisy table, read from addresses off the blocks' alignment, for odd frame counts, across
    // the table's edges and a loop seam, at speeds that take every sinc band's kind of kernel.
    struct Case {
        std::uint32_t channels;
        double step; // table frames per output frame
        double start; // table frame
        double reset; // loop start as a table frame; negative: no loop
    };
    // The second to fourth cases run over the table's end and loop: the fourth starts at 390.1 of
    // 392 frames. The fifth has no loop and is past the end after about 116 of its 333 frames, so
    // silence is compared too.
    const Case cases[] = {{1, 0.749, 0.3, -1}, {2, 1.189, 200.7, 150.25}, {2, 2.0, 3.0, 100},
                          {3, 0.5, 390.1, 10.5}, {2, 3.3, 10.9, -1},     {1, 1.0, 5.0, 0},
                          {2, 0.772, 2.6, 300.5}, {2, 1.0, 7.0, 20}, {2, 1.0, 7.25, -1}};
    for (Interpolation mode : {Interpolation::Linear, Interpolation::Cubic, Interpolation::Sinc}) {
        for (const Case& c : cases) {
            const std::uint32_t ch = c.channels;
            const std::size_t tableFrames = 400;
            std::vector<float> values((tableFrames + 1) * ch);
            // A fixed start value gives the same noise in each run. The upper 24 bits divided by
            // 2^23, less 1, lie from -1 up to but not including 1.
            std::uint32_t seed = 12345;
            for (float& v : values) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            Block table(values, ch);
            const std::size_t frames = 333;
            Block fast((frames + 1) * ch), reference((frames + 1) * ch);
            const std::uint32_t from = table.address() + ch * sizeof(float); // table frame 0 is block frame 1
            // The table is declared 392 frames long although 400 follow its start, so
            // interpolation near the end finds real values behind it.
            const double size = static_cast<double>(tableFrames - 8);
            auto settings = [&] {
                return WavetableSettings{static_cast<std::int32_t>(size * ch), c.start / size, c.step / size,
                                         c.reset >= 0 ? c.reset / size : -1, 0, 0};
            };
            // Two separate copies, because the call writes the phase back; with a shared one the
            // second run would start where the first stopped.
            WavetableSettings a = settings(), b = settings();
            // Four bytes are one value, which moves the output off the alignment. The output
            // blocks have a spare frame to make room for it.
            kernel().wavetable(fast.address() + 4, from, ch, frames, a, mode);
            kernel().setReferenceLoops(true);
            kernel().wavetable(reference.address() + 4, from, ch, frames, b, mode);
            // The switch stays set on the shared kernel until it is cleared; left on, the next
            // fast run would be compared with the same loops.
            kernel().setReferenceLoops(false);
            EXPECT_DOUBLE_EQ(a.phase, b.phase);
            const float* x = fast.data();
            const float* y = reference.data();
            for (std::size_t i = 1; i < frames * ch + 1; ++i) {
                ASSERT_NEAR(x[i], y[i], 2e-6) << "mode " << static_cast<int>(mode) << " channels " << ch << " step "
                                              << c.step << " value " << i;
            }
        }
    }
}

TEST(KernelBiquad, TheCascadesFastLoopAgreesWithTheReferenceLoops) {
    // Stereo noise from an address off the block's alignment, an odd frame count, two stages.
    const std::size_t frames = 333;
    // The odd extra value is the one in front of the filtered range. It is compared as well, so a
    // write before the given address would show.
    std::vector<float> values(2 * frames + 1);
    std::uint32_t seed = 777;
    for (float& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    const auto first = BiquadCoefficients::peaking(1700, 44100, 0.7, 4);
    const auto second = BiquadCoefficients::highPass(38, 44100, 0.5);
    Block fast(values), reference(values);
    // The two runs need their own filter states, since the cascade updates them. The states are
    // compared after both runs, as a difference there would reach the sound later.
    Block fastFirst(8), fastSecond(8), referenceFirst(8), referenceSecond(8);
    for (int run = 0; run < 2; ++run) { // the second run starts from the states the first left
        kernel().biquadCascade(fast.address() + 4, fastFirst.address(), fastSecond.address(), 2, frames, first, second);
        kernel().setReferenceLoops(true);
        kernel().biquadCascade(reference.address() + 4, referenceFirst.address(), referenceSecond.address(), 2,
                               frames, first, second);
        kernel().setReferenceLoops(false);
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(fast[i], reference[i]) << "run " << run << " value " << i;
        for (std::size_t i = 0; i < 8; ++i) {
            ASSERT_EQ(fastFirst[i], referenceFirst[i]) << i;
            ASSERT_EQ(fastSecond[i], referenceSecond[i]) << i;
        }
    }
}

// Raw bytes of one channel, lowest byte first, and the values they must decode to.
struct PcmCase {
    int bits;
    std::vector<std::uint8_t> bytes;
    std::vector<float> values;
};

class KernelPcm : public testing::TestWithParam<PcmCase> {};

TEST_P(KernelPcm, DecodesFullScaleToMagnitudeOne) {
    const PcmCase& c = GetParam();
    ByteArray bytes(c.bytes);
    Block out(c.values.size());
    kernel().readWavValues(out.address(), bytes, c.bits, 1, static_cast<double>(c.values.size()));
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.values[i]) << i;
    // Decoding must use up exactly the bytes of the frames it was asked for.
    EXPECT_EQ(bytes.bytesAvailable(), 0u);
}

// The 8-bit samples are unsigned with 0x80 as zero, so 0xFF is 127 / 128. The wider ones are
// signed: the 16-bit bytes 00 80 are -32768, which gives -1, and FF 7F are 32767, just below 1.
INSTANTIATE_TEST_SUITE_P(
    Widths, KernelPcm,
    testing::Values(PcmCase{8, {0x00, 0x80, 0xFF}, {-1.0f, 0.0f, 127.0f / 128}},
                    PcmCase{16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}, {-1.0f, 32767.0f / 32768, 0.5f}},
                    PcmCase{24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40}, {-1.0f, -1.0f / 8388608, 0.5f}},
                    PcmCase{32, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}}),
    [](const auto& param) { return halcyra::test::caseName(param.param.bits, "bit"); });

TEST(KernelPcmErrors, UnsupportedWidthsAndShortDataFailClearly) {
    Block out(4);
    ByteArray bytes(std::vector<std::uint8_t>(4, 0));
    const std::string twelveBits = errorOf([&] { kernel().readWavValues(out.address(), bytes, 12, 1, 2); });
    EXPECT_NE(twelveBits.find("12 bits"), std::string::npos) << twelveBits;
    EXPECT_THROW(kernel().readWavValues(out.address(), bytes, 16, 1, 3), Error); // 6 bytes needed, 4 there
    // Neither failed call may move the reading position, so the caller still finds the data where
    // it was.
    EXPECT_EQ(bytes.position(), 0u);
}

TEST(KernelPcm16, RoundsClipsAndRoundTripsEveryValue) {
    std::vector<float> values(65536);
    // These are the 65536 values k / 32768 that 16 bits can hold. A float represents them exactly,
    // so the way there and back must not change one.
    for (int i = 0; i < 65536; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(i - 32768) / 32768.0f;
    Block x(values);
    ByteArray bytes;
    kernel().writeWavValues(x.address(), bytes, 1, 65536);
    ASSERT_EQ(bytes.length(), 131072u);
    for (int i = 0; i < 65536; ++i) {
        // Joins the low and the high byte, then the cast restores the sign: 00 and 80 make 0x8000,
        // which is -32768.
        const auto s = static_cast<std::int16_t>(bytes.data()[2 * i] | bytes.data()[2 * i + 1] << 8);
        ASSERT_EQ(s, i - 32768);
    }
    Block loud(std::vector<float>{1.0f, -1.5f, 0.00002f, -0.00002f, std::nanf("")});
    ByteArray out;
    kernel().writeWavValues(loud.address(), out, 1, 5);
    // 1.0 would be 32768 and is clipped to 32767, and -1.5 is clipped to -32768. 0.00002 * 32768
    // is about 0.66 and rounds away from zero to 1, likewise below zero. Not a number becomes 0.
    const std::int16_t expected[] = {32767, -32768, 1, -1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<std::int16_t>(out.data()[2 * i] | out.data()[2 * i + 1] << 8), expected[i]) << i;
    }
}
