/*
 * Checks a filter that scales its source by a level in decibels, using a source whose values tell
 * frame and channel apart. That makes a wrong factor, a swapped channel or a wrong read position
 * show up in the numbers. The gain is a plain field that may change between blocks, and a clone
 * takes it over but starts again at frame 0.
 */
#include "halcyra3/filters/GainFilter.h"

#include "halcyra3/elements/Sample.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace halcyra;
using halcyra::test::FrameIndexSource;

namespace {
const AudioDescriptor STEREO(44100, 2);
}

TEST(GainFilter, ZeroDecibelsPassesTheSourceUnchanged) {
    GainFilter filter(std::make_shared<FrameIndexSource>(STEREO, 1000), 0);
    auto block = filter.getSample(100);
    for (double f : {0.0, 37.0, 99.0}) {
        EXPECT_EQ(block->getChannelSample(0, f), FrameIndexSource::valueAt(f, 0));
        EXPECT_EQ(block->getChannelSample(1, f), FrameIndexSource::valueAt(f, 1));
    }
}

TEST(GainFilter, ScalesEveryFrameAndReadsTheGainForEachBlock) {
    GainFilter filter(std::make_shared<FrameIndexSource>(STEREO, 1000), -6);
    auto first = filter.getSample(100);
    const double factor = std::pow(10.0, -0.3); // about 0.501
    EXPECT_NEAR(first->getChannelSample(0, 10), 10 * factor, 1e-5);
    // Channel 1 carries the frame index plus a half, hence 99.5 at frame 99.
    EXPECT_NEAR(first->getChannelSample(1, 99), 99.5 * factor, 1e-5);

    filter.gain = 6;
    auto second = filter.getSample(100);
    // This block starts at source frame 100, and +6 dB is the inverse of -6 dB, so about 199.5 is
    // expected.
    EXPECT_NEAR(second->getChannelSample(0, 0), 100 / factor, 1e-4);
    // The first block, already handed out, keeps its level.
    EXPECT_NEAR(first->getChannelSample(0, 10), 10 * factor, 1e-5);
}

TEST(GainFilter, CloneKeepsTheGainAndReadsACloneFromItsStart) {
    auto source = std::make_shared<FrameIndexSource>(STEREO, 1000);
    GainFilter filter(source, -12);
    filter.getSample(300);
    auto clone = std::dynamic_pointer_cast<GainFilter>(filter.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->gain, -12.0);
    EXPECT_NE(clone->source(), source);
    EXPECT_EQ(clone->position(), 0.0);
    EXPECT_EQ(filter.position(), 300.0);
    auto block = clone->getSample(10);
    // About 4 x 0.251 = 1.005. Had the clone gone on from frame 300, the value would be near 76.
    EXPECT_NEAR(block->getChannelSample(0, 4), 4 * std::pow(10.0, -0.6), 1e-5);
}
