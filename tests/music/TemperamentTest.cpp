/*
 * Checks a temperament's frequency table, which holds one value per pitch class and is built from
 * a reference pitch and its frequency. From the reference class the table is filled upward by
 * multiplying and downward by dividing by the semitone ratio, and other octaves follow by powers
 * of two. Where the same floating-point steps can be repeated, the tests demand equal doubles;
 * elsewhere they allow a small tolerance.
 */
#include "halcyra3/utils/Error.h"
#include "music/Temperament.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halcyra;

namespace {

Pitch named(const char* text) { return Pitch::pitchFromString(text); }

} // namespace

TEST(Temperament, RatioIsTheTwelfthRootOfTwo) {
    // Exact equality ties the constant to this formula; another way to compute it could differ in
    // the last bit and shift the table.
    EXPECT_EQ(Temperament::RATIO_EQUAL_SEMITONE, std::exp(std::log(2.0) / 12));
}

TEST(Temperament, DefaultTuningIsA440) {
    const Temperament t;
    EXPECT_EQ(t.centerFrequency(), 440);
    EXPECT_EQ(t.centerPitch(), Pitch::STANDARD_A);
    EXPECT_EQ(t.pitchFrequency(named("A4")), 440);
    // Four octaves down is 440 / 16, which is exact in binary. C4 takes nine divisions by the
    // ratio and does round, hence its tolerance.
    EXPECT_EQ(t.pitchFrequency(named("A0")), 27.5);
    EXPECT_EQ(t.pitchFrequency(named("A8")), 7040);
    EXPECT_NEAR(t.pitchFrequency(named("C4")), 261.6256, 5e-5);
    EXPECT_NEAR(t.pitchFrequency(named("C8")), 4186.0090, 5e-5);
    EXPECT_NEAR(t.pitchClassFrequency(0), 261.6256, 5e-5);
    EXPECT_NEAR(t.pitchClassFrequency(11), 493.8833, 5e-5);
    EXPECT_EQ(t.pitchClassFrequency(9), 440);
}

TEST(Temperament, TableIsARunningProductFromTheReference) {
    const Temperament t;
    for (int c = 9; c < 11; ++c) {
        EXPECT_EQ(t.pitchClassFrequency(c + 1), t.pitchClassFrequency(c) * Temperament::RATIO_EQUAL_SEMITONE) << c;
    }
    for (int c = 9; c > 0; --c) {
        EXPECT_EQ(t.pitchClassFrequency(c - 1), t.pitchClassFrequency(c) / Temperament::RATIO_EQUAL_SEMITONE) << c;
    }
}

TEST(Temperament, AReferenceOfClassZeroOnlyFillsUpward) {
    const Temperament t(261.6256, Pitch::pitchAt(0, 4));
    EXPECT_EQ(t.pitchClassFrequency(0), 261.6256);
    double running = 261.6256;
    for (int c = 1; c < 12; ++c) {
        running *= Temperament::RATIO_EQUAL_SEMITONE;
        EXPECT_EQ(t.pitchClassFrequency(c), running) << c;
    }
    EXPECT_EQ(t.pitchFrequency(named("C4")), 261.6256);
    // The reference is itself rounded to four decimals, so A4 can only come near 440.
    EXPECT_NEAR(t.pitchFrequency(named("A4")), 440, 1e-3);
}

TEST(Temperament, AReferenceOfClassElevenOnlyFillsDownward) {
    const Temperament t(493.8833, Pitch::pitchAt(11, 4));
    EXPECT_EQ(t.pitchClassFrequency(11), 493.8833);
    double running = 493.8833;
    for (int c = 10; c >= 0; --c) {
        running /= Temperament::RATIO_EQUAL_SEMITONE;
        EXPECT_EQ(t.pitchClassFrequency(c), running) << c;
    }
    EXPECT_EQ(t.pitchFrequency(named("B3")), 493.8833 / 2);
}

TEST(Temperament, BuildingTheTableAgainChangesNothing) {
    // With only a frequency given, the reference pitch stays the standard A, so 415 belongs to
    // class 9.
    Temperament t(415);
    const double before = t.pitchClassFrequency(3);
    t.initializePitchTable();
    EXPECT_EQ(t.pitchClassFrequency(3), before);
    EXPECT_EQ(t.pitchClassFrequency(9), 415);
}

TEST(Temperament, FrequencyDoublesPerOctaveAcrossAndBeyondTheIntegerScaleRange) {
    const Temperament t;
    const double a = t.pitchClassFrequency(9);
    // Octave differences -16..14 go through the integer scale; the rest must agree with it.
    for (int d : {-40, -17, -16, -1, 0, 1, 14, 15, 40}) {
        // ldexp scales by 2^d without rounding here; -17 and 15 are the first differences outside
        // the integer range.
        EXPECT_EQ(t.pitchFrequency(Pitch::pitchAt(9, 4 + d)), std::ldexp(a, d)) << d;
    }
}

TEST(Temperament, PitchClassOutsideTheOctaveFails) {
    const Temperament t;
    EXPECT_THROW(t.pitchClassFrequency(12), Error);
    EXPECT_THROW(t.pitchClassFrequency(-1), Error);
}
