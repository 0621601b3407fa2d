/*
 * Pins the conversions of AudioUtils to worked numbers: decibels to gain factors and back, pan
 * position to left and right factors, a concave curve, and note numbers to frequencies and back.
 * The calls share no state, so each expectation stands alone. The edges are covered too: zero and
 * negative factors, pan beyond its range, and curve input at zero and above one.
 */
#include "halcyra3/utils/AudioUtils.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace halcyra;

TEST(AudioUtils, DecibelsAndFactors) {
    EXPECT_DOUBLE_EQ(AudioUtils::decibelsToFactor(0), 1);
    EXPECT_NEAR(AudioUtils::decibelsToFactor(-6), 0.5011872, 1e-7);
    EXPECT_NEAR(AudioUtils::decibelsToFactor(-50), 0.0031623, 1e-7);
    EXPECT_NEAR(AudioUtils::decibelsToFactor(4.5), 1.6788040, 1e-7);
    EXPECT_DOUBLE_EQ(AudioUtils::factorToDecibels(1), 0);
    EXPECT_NEAR(AudioUtils::factorToDecibels(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(AudioUtils::factorToDecibels(2), 6.0206, 1e-4);
    EXPECT_NEAR(AudioUtils::ZERO_GAIN_DECIBELS, -96.3296, 1e-4);
    // Silence has no finite level here; a zero factor does not give ZERO_GAIN_DECIBELS, so callers
    // that need a finite floor must apply it themselves.
    EXPECT_EQ(AudioUtils::factorToDecibels(0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(AudioUtils::factorToDecibels(-1)));
}

struct PanCase {
    double pan;
    double centre;
    double left;
    double right;
};

class AudioUtilsPan : public testing::TestWithParam<PanCase> {};

TEST_P(AudioUtilsPan, CrossfadesLinearlyFromTheCentreLevel) {
    const PanCase& c = GetParam();
    const auto f = AudioUtils::panToFactors(c.pan, c.centre);
    EXPECT_NEAR(f.left, c.left, 1e-7);
    EXPECT_NEAR(f.right, c.right, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Law, AudioUtilsPan,
                         testing::Values(PanCase{0, -3, 0.7079458, 0.7079458}, PanCase{1, -3, 0, 1},
                                         PanCase{-1, -3, 1, 0}, PanCase{0.5, -3, 0.3539729, 0.8539729},
                                         PanCase{-0.5, -3, 0.8539729, 0.3539729}, PanCase{2, -3, 0, 1},
                                         PanCase{-7, -3, 1, 0}, PanCase{0, 0, 1, 1}, PanCase{0.5, 0, 0.5, 1}),
    [](const auto& param) { return halcyra::test::caseName("pan", param.param.pan, "centre", param.param.centre, "dB"); });

TEST(AudioUtils, PanUsesMinusThreeDecibelsAtTheCentreByDefault) {
    const auto f = AudioUtils::panToFactors(0);
    EXPECT_NEAR(f.left, 0.7079458, 1e-7);
}

TEST(AudioUtils, ConcaveUnipolar) {
    EXPECT_DOUBLE_EQ(AudioUtils::concaveUnipolar(1), 0);
    EXPECT_NEAR(AudioUtils::concaveUnipolar(0.5), 1.0 / 7, 1e-12);
    // The values fit -log2(x) / 7, which reaches 1 at 1/128; smaller input, zero included, stays
    // at 1.
    for (double x : {1.0 / 128, 1.0 / 256, 0.0}) EXPECT_DOUBLE_EQ(AudioUtils::concaveUnipolar(x), 1) << x;
    // There is no lower limit: input above 1 goes negative.
    EXPECT_NEAR(AudioUtils::concaveUnipolar(2), -1.0 / 7, 1e-12);
}

TEST(AudioUtils, NoteNumbersAndFrequencies) {
    EXPECT_DOUBLE_EQ(AudioUtils::noteNumberToFrequency(69), 440);
    EXPECT_NEAR(AudioUtils::noteNumberToFrequency(60), 261.6256, 1e-4);
    EXPECT_DOUBLE_EQ(AudioUtils::noteNumberToFrequency(21), 27.5);
    EXPECT_NEAR(AudioUtils::noteNumberToFrequency(108), 4186.009, 1e-3);
    EXPECT_DOUBLE_EQ(AudioUtils::noteNumberToFrequency(69, 442), 442);
    EXPECT_NEAR(AudioUtils::frequencyToNoteNumber(880), 81, 1e-12);
    EXPECT_NEAR(AudioUtils::frequencyToNoteNumber(220), 57, 1e-12);
    EXPECT_NEAR(AudioUtils::frequencyToNoteNumber(261.6256), 60, 1e-5);
    // 69 + 12 * log2(440 / 442) is about 68.9215, so a higher tuning lowers the note number.
    EXPECT_NEAR(AudioUtils::frequencyToNoteNumber(440, 442), 68.9215, 1e-4);
}
