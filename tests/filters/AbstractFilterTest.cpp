/*
 * Checks the filter base class through two small subclasses, one that marks what it was given and
 * one that overrides nothing. A block request goes to the source, and the block that comes back is
 * transformed channel by channel in place before the caller gets it. The filter shows the position
 * of its source as its own, so installing a source rewinds it and resetting the filter resets the
 * source.
 */
#include "halcyra3/filters/AbstractFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"
#include "support/TestSources.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::FrameIndexSource;

namespace {

using test::errorOf;

// Replaces each value by value x (channel + 1) + start, so a test sees the channel index and
// the start position that reached transformChannel.
class MarkingFilter : public AbstractFilter {
public:
    using AbstractFilter::AbstractFilter;
    // Gets one entry per channel and block, so a stereo block of 100 frames adds 100 twice.
    std::vector<double> counts;

protected:
    void transformChannel(std::vector<double>& values, int channel, double start, double count) override {
        counts.push_back(count);
        for (double& v : values) v = v * (channel + 1) + start;
    }
};

// Overrides neither hook and can still be built, so a forgotten override shows only when the base
// version is called and throws.
class BareFilter : public AbstractFilter {
public:
    using AbstractFilter::AbstractFilter;
};

const AudioDescriptor STEREO(44100, 2);

} // namespace

TEST(AbstractFilter, ForwardsFormatLengthAndPositionOfItsSource) {
    auto source = std::make_shared<FrameIndexSource>(AudioDescriptor(22050, 1), 5000);
    MarkingFilter filter(source);
    EXPECT_EQ(filter.source(), source);
    EXPECT_EQ(filter.descriptor(), AudioDescriptor(22050, 1));
    EXPECT_EQ(filter.frameCount(), 5000.0);
    // The two reads add up to 512 + 256 = 768, on the filter and on its source alike.
    filter.getSample(512);
    filter.getSample(256);
    EXPECT_EQ(filter.position(), 768.0);
    EXPECT_EQ(source->position(), 768.0);
    filter.resetPosition();
    EXPECT_EQ(source->position(), 0.0);
}

TEST(AbstractFilter, InstallingASourceResetsIt) {
    auto read = std::make_shared<FrameIndexSource>(STEREO, 5000);
    read->getSample(300);
    MarkingFilter atConstruction(read);
    EXPECT_EQ(read->position(), 0.0);

    read->getSample(300);
    MarkingFilter later;
    EXPECT_EQ(later.source(), nullptr);
    later.setSource(read);
    EXPECT_EQ(read->position(), 0.0);
}

TEST(AbstractFilter, TransformsEachChannelIntoSampleMemory) {
    MarkingFilter filter(std::make_shared<FrameIndexSource>(STEREO, 5000));
    filter.getSample(100);
    auto block = filter.getSample(50);
    // The start passed to the hook is the position before the block was read, so the second block
    // gets 100, not 150.
    EXPECT_EQ(filter.counts, (std::vector<double>{100, 100, 50, 50}));
    // Frame 0 of the second block is source frame 100: channel 0 is 100 x 1 + 100, channel 1
    // (100.5) x 2 + 100. The copy reads sample memory, so memory holds the transformed frames.
    auto copy = block->getSampleRange(0, 50);
    EXPECT_EQ(copy->getChannelSample(0, 0), 200.0);
    EXPECT_EQ(copy->getChannelSample(1, 0), 301.0);
    EXPECT_EQ(copy->getChannelSample(0, 49), 249.0);
}

TEST(AbstractFilter, BaseOperationsFailUntilSupplied) {
    BareFilter filter(std::make_shared<FrameIndexSource>(STEREO, 5000));
    EXPECT_EQ(errorOf([&] { filter.getSample(10); }), "transformChannel() not overridden");
    EXPECT_EQ(errorOf([&] { filter.clone(); }), "clone() not overridden");
}

TEST(AbstractFilter, WithoutSourceFailsInsteadOfCrashing) {
    BareFilter filter;
    EXPECT_EQ(errorOf([&] { filter.frameCount(); }), "Filter has no source.");
    EXPECT_EQ(errorOf([&] { filter.getSample(10); }), "Filter has no source.");
}
