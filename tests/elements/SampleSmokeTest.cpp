/*
 * Mixes one stereo buffer into another at an offset, then checks samples, a cut range and the
 * exported byte count.
 */
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/ByteArray.h"

#include <gtest/gtest.h>

using namespace halcyra;

TEST(SampleSmoke, MixesAndReadsBack) {
    Sample a(AudioDescriptor(44100, 2), 100);
    Sample b(AudioDescriptor(44100, 2), 100);
    b.setSamples(0.25, 0, 100);
    a.mixIn(b, 2.0, 10);
    EXPECT_DOUBLE_EQ(a.getChannelSample(0, 9), 0.0);
    EXPECT_DOUBLE_EQ(a.getChannelSample(1, 10), 0.5);
    auto r = a.getSampleRange(10, 20);
    EXPECT_EQ(r->frameCount(), 10);
    EXPECT_DOUBLE_EQ(r->getChannelSample(0, 0), 0.5);
    ByteArray bytes;
    a.writeWavBytes(bytes);
    // 100 frames of 2 channels at 2 bytes each, without a header.
    EXPECT_EQ(bytes.length(), 400u);
}
