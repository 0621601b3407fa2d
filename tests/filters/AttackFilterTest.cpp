/*
 * Checks a fade-in filter by running it over a source of ones, so that each output value is the
 * gain applied. The gain climbs from -50 to 0 dB over the fade, linearly in decibels inside each
 * block. Frames after the fade pass unchanged, and resetting or cloning the filter starts the fade
 * again from its first frame.
 */
#include "halcyra3/filters/AttackFilter.h"

#include "halcyra3/elements/Sample.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace halcyra;
using halcyra::test::ConstantSource;

namespace {

const AudioDescriptor STEREO(44100, 2);

// Needs a factor above zero: a gain of 0 would give minus infinity and fail the comparison.
double decibels(double factor) { return 20 * std::log10(factor); }

// dB of a ramp from a to b over n frames, at frame k.
double rampAt(double a, double b, double n, double k) { return a + (b - a) * k / (n - 1); }

// Over a source of ones, a block's values are the gains the filter applied.
void expectLevel(Sample& block, double frame, double expectedDecibels) {
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(decibels(block.getChannelSample(c, frame)), expectedDecibels, 1e-4)
            << "frame " << frame << " channel " << c;
    }
}

} // namespace

TEST(AttackFilter, DefaultFadeRampsAcross256FrameBlocks) {
    AttackFilter filter(std::make_shared<ConstantSource>(STEREO, 10000));
    EXPECT_DOUBLE_EQ(filter.fadeDuration(), 0.01); // 441 frames
    // After 256 of 441 frames 185 remain, so the level is 185/441 of -50 dB. The first block ends
    // on this level and the second starts on it, so the level does not jump between blocks.
    const double mid = -50.0 * 185 / 441;           // about -20.98 dB at source frame 256

    auto first = filter.getSample(256);
    expectLevel(*first, 0, -50);
    expectLevel(*first, 128, rampAt(-50, mid, 256, 128));
    expectLevel(*first, 255, mid);

    auto second = filter.getSample(256);
    expectLevel(*second, 0, mid);
    // The second ramp spans only the 185 frames left of the fade, not the whole block, and reaches
    // 0 dB on frame 184.
    expectLevel(*second, 100, rampAt(mid, 0, 185, 100));
    expectLevel(*second, 184, 0);
    EXPECT_EQ(second->getChannelSample(0, 185), 1.0); // the last 71 frames untouched
    EXPECT_EQ(second->getChannelSample(1, 255), 1.0);

    auto third = filter.getSample(256);
    EXPECT_EQ(third->getChannelSample(0, 0), 1.0);
    EXPECT_EQ(third->getChannelSample(1, 255), 1.0);
}

TEST(AttackFilter, ZeroDurationPassesEveryBlock) {
    AttackFilter filter(std::make_shared<ConstantSource>(STEREO, 1000), 0);
    EXPECT_EQ(filter.fadeDuration(), 0.0);
    auto block = filter.getSample(256);
    EXPECT_EQ(block->getChannelSample(0, 0), 1.0);
    EXPECT_EQ(block->getChannelSample(1, 255), 1.0);
}

TEST(AttackFilter, ResetStartsTheFadeOverAndCloneKeepsItsLength) {
    auto source = std::make_shared<ConstantSource>(STEREO, 10000);
    AttackFilter filter(source, 0.005); // 220 frames (220.5 cut)
    EXPECT_DOUBLE_EQ(filter.fadeDuration(), 220.0 / 44100);
    EXPECT_EQ(filter.frameCount(), 10000.0);
    filter.getSample(1000);

    auto clone = std::dynamic_pointer_cast<AttackFilter>(filter.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_DOUBLE_EQ(clone->fadeDuration(), filter.fadeDuration());
    EXPECT_EQ(clone->position(), 0.0);
    // The clone has a source of its own, so its reads do not move the original.
    EXPECT_NE(clone->source(), source);

    // The filter has already read 1000 frames, well past the 220 of the fade, so only a reset
    // brings the ramp back.
    filter.resetPosition();
    auto again = filter.getSample(256);
    auto cloned = clone->getSample(256);
    for (double f : {0.0, 100.0, 219.0, 220.0, 255.0}) {
        EXPECT_FLOAT_EQ(cloned->getChannelSample(0, f), again->getChannelSample(0, f)) << "frame " << f;
    }
    // Frame 219 is the last of the 220 fade frames and is already at 0 dB; frame 220 is the first
    // one left alone.
    expectLevel(*again, 219, 0);
    EXPECT_EQ(again->getChannelSample(0, 220), 1.0);
}
