/*
 * Checks two small value types: an audio format with its defaults and its comparison over both
 * rate and channel count, and a holder of four numbers that starts out at zero.
 */
#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/modulation/Mod.h"

#include <gtest/gtest.h>

using namespace halcyra;

TEST(AudioDescriptor, DefaultsToStereoAt44100AndComparesByValue) {
    // Being constexpr, this also requires the default constructor to be usable at compile time.
    constexpr AudioDescriptor d;
    EXPECT_EQ(d.rate(), 44100u);
    EXPECT_EQ(d.channels(), 2u);
    EXPECT_TRUE(AudioDescriptor::compare(AudioDescriptor(22050, 1), AudioDescriptor(22050, 1)));
    EXPECT_FALSE(AudioDescriptor::compare(AudioDescriptor(44100, 1), AudioDescriptor(44100, 2)));
    EXPECT_FALSE(AudioDescriptor::compare(AudioDescriptor(44100, 2), AudioDescriptor(22050, 2)));
    EXPECT_EQ(AudioDescriptor::RATE_5512, 5512u);
}

TEST(Mod, HoldsItsFourValuesInOrder) {
    constexpr Mod zero;
    EXPECT_EQ(zero.y0 + zero.y1 + zero.y2 + zero.y3, 0);
    constexpr Mod m(1, 2, 3, 4);
    EXPECT_EQ(m.y0, 1);
    EXPECT_EQ(m.y1, 2);
    EXPECT_EQ(m.y2, 3);
    EXPECT_EQ(m.y3, 4);
}
