#include "halcyra3/filters/DecayFilter.h"

#include "halcyra3/elements/Sample.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace halcyra;
using halcyra::test::ConstantSource;
using halcyra::test::constantSample;

namespace {

const AudioDescriptor MONO(44100, 1);
constexpr double RATE = 44100;

double decibels(double factor) { return 20 * std::log10(factor); }

// Reads one block of a filter from position `from`, pulling (and dropping) what lies before.
std::unique_ptr<Sample> blockAt(DecayFilter& filter, double from, double count) {
    filter.resetPosition();
    if (from > 0) filter.getSample(from);
    return filter.getSample(count);
}

// One fade start against one block.
struct Crossing {
    const char* name;
    double fadeStartSeconds;
    double blockStart;
    double firstFaded; // first block frame the ramp touches; 256: none
};

class DecayFilterCrossing : public ::testing::TestWithParam<Crossing> {};

} // namespace

TEST(DecayFilter, FadeStartingInsideABlockAt44100Hz) {
    DecayFilter filter(std::make_shared<ConstantSource>(MONO, 200000), 1, 2);
    EXPECT_EQ(filter.frameCount(), 132300.0);
    EXPECT_DOUBLE_EQ(filter.fadeStart(), 1.0);
    EXPECT_DOUBLE_EQ(filter.fadeDuration(), 2.0);

    auto block = blockAt(filter, 44000, 256);
    EXPECT_EQ(block->getChannelSample(0, 0), 1.0);
    EXPECT_EQ(block->getChannelSample(0, 99), 1.0);
    EXPECT_NEAR(decibels(block->getChannelSample(0, 100)), 0, 1e-5);
    EXPECT_NEAR(decibels(block->getChannelSample(0, 255)), -50.0 * 156 / 88200, 1e-5); // about -0.088 dB

    // A block wholly inside the fade ramps from the gain at its start to the gain at its end.
    auto next = filter.getSample(256);
    EXPECT_NEAR(decibels(next->getChannelSample(0, 0)), -50.0 * 156 / 88200, 1e-5);
    EXPECT_NEAR(decibels(next->getChannelSample(0, 255)), -50.0 * 412 / 88200, 1e-5);
    auto late = blockAt(filter, 132300 - 256, 256);
    EXPECT_NEAR(decibels(late->getChannelSample(0, 255)), -50, 1e-4);
}

TEST_P(DecayFilterCrossing, RampStaysInsideTheBlockAndEndsAtItsLastFrame) {
    const Crossing c = GetParam();
    auto sample = constantSample(MONO, 200000);
    DecayFilter filter(sample, c.fadeStartSeconds, 2);
    const double fadeStart = c.fadeStartSeconds * RATE;
    const double duration = 2 * RATE;
    auto block = blockAt(filter, c.blockStart, 256);

    for (double f = 0; f < c.firstFaded; ++f) ASSERT_EQ(block->getChannelSample(0, f), 1.0) << "frame " << f;
    // Direct readers agree: the frames left untouched are exactly the ones handed out in place.
    const double firstFadedFrame = c.blockStart + c.firstFaded;
    if (c.firstFaded > 0) {
        EXPECT_NE(filter.getSamplePointer(firstFadedFrame - 1), 0u);
    }
    EXPECT_EQ(filter.getSamplePointer(firstFadedFrame), 0u);
    if (c.firstFaded >= 256) return;
    // The first faded frame carries the gain of its own source frame; the last the gain at
    // the block's end.
    EXPECT_NEAR(decibels(block->getChannelSample(0, c.firstFaded)), -50 * (firstFadedFrame - fadeStart) / duration,
                1e-5);
    const double end = c.blockStart + 256;
    EXPECT_NEAR(decibels(block->getChannelSample(0, 255)), -50 * (end - fadeStart) / duration, 1e-5);
    EXPECT_LT(block->getChannelSample(0, 255), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    FadeStarts, DecayFilterCrossing,
    ::testing::Values(
        Crossing{"WholeFrame", 1.0, 44000, 100},
        // 29831 frames given as seconds come back a hair below 29831: the ramp still starts
        // on frame 29831 and covers the block's last frame.
        Crossing{"LoopStartRoundTrip", 29831.0 / 44100, 29696, 135},
        Crossing{"HalfFrame", 100.5 / 44100, 0, 101},
        Crossing{"WithinTheLastFrame", 255.5 / 44100, 0, 256},
        Crossing{"BeforeTheBlock", 100.0 / 44100, 256, 0}),
    [](const ::testing::TestParamInfo<Crossing>& param) { return std::string(param.param.name); });

TEST(DecayFilter, DefaultsChangeNothingOverAShorterSource) {
    DecayFilter filter(std::make_shared<ConstantSource>(MONO, 1000));
    EXPECT_EQ(filter.fadeStart(), 2147483647.0);
    EXPECT_EQ(filter.frameCount(), 1000.0);
    auto block = filter.getSample(1000);
    EXPECT_EQ(block->getChannelSample(0, 0), 1.0);
    EXPECT_EQ(block->getChannelSample(0, 999), 1.0);
}

TEST(DecayFilter, FrameCountIsTheSourcesWhenShorterThanTheFade) {
    DecayFilter filter(std::make_shared<ConstantSource>(MONO, 100000), 1, 2);
    EXPECT_EQ(filter.frameCount(), 100000.0);
    filter.setFadeDuration(0.5);
    EXPECT_EQ(filter.frameCount(), 66150.0);
}

TEST(DecayFilter, HandsOutItsSourcesMemoryBeforeTheFadeStart) {
    auto sample = constantSample(MONO, 200000);
    DecayFilter filter(sample, 1, 2);
    EXPECT_EQ(filter.getSamplePointer(), sample->getSamplePointer(0));
    EXPECT_EQ(filter.getSamplePointer(44099), sample->getSamplePointer(44099));
    EXPECT_EQ(filter.getSamplePointer(44100), 0u);
    EXPECT_EQ(filter.getSamplePointer(150000), 0u);

    // The direct reader's steps reach the source: fill, then consume in place.
    filter.fill(44000);
    filter.useSample(44000);
    EXPECT_EQ(sample->position(), 44000.0);
    EXPECT_EQ(filter.position(), 44000.0);
    // From there a block that crosses the fade is pulled and faded.
    auto block = filter.getSample(256);
    EXPECT_EQ(block->getChannelSample(0, 99), 1.0);
    EXPECT_LT(block->getChannelSample(0, 255), 1.0);
}

TEST(DecayFilter, WithoutDirectAccessNothingIsReadInPlace) {
    auto source = std::make_shared<ConstantSource>(MONO, 200000);
    DecayFilter filter(source, 1, 2);
    EXPECT_EQ(filter.getSamplePointer(0), 0u);
    EXPECT_EQ(filter.getSamplePointer(44099), 0u);
    filter.fill();
    filter.useSample(100); // nothing to consume in place
    EXPECT_EQ(filter.position(), 0.0);
}

TEST(DecayFilter, CloneFadesAtTheSameFrames) {
    auto source = std::make_shared<ConstantSource>(MONO, 200000);
    DecayFilter filter(source, 29831.0 / 44100, 0.5);
    filter.getSample(5000);
    auto clone = std::dynamic_pointer_cast<DecayFilter>(filter.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->position(), 0.0);
    EXPECT_NE(clone->source(), source);
    EXPECT_EQ(clone->fadeStart(), filter.fadeStart());
    EXPECT_EQ(clone->fadeDuration(), filter.fadeDuration());
    EXPECT_EQ(clone->frameCount(), filter.frameCount());

    auto mine = blockAt(filter, 29696, 256);
    clone->getSample(29696);
    auto theirs = clone->getSample(256);
    for (double f : {0.0, 134.0, 135.0, 200.0, 255.0}) {
        EXPECT_EQ(theirs->getChannelSample(0, f), mine->getChannelSample(0, f)) << "frame " << f;
    }
}
