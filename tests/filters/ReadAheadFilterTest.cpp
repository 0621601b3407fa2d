/*
 * Checks a filter that pulls large chunks from its source and hands them out in blocks of whatever
 * size is asked for. A counting source sits between the filter and the numbered frames, so one
 * pass shows both that the values are right and how often the source was asked. Each case reads
 * past the end, then rewinds and reads the beginning again.
 */
#include "halcyra3/filters/ReadAheadFilter.h"

#include "halcyra3/elements/Sample.h"
#include "support/PerformanceTestSources.h"
#include "support/TestSources.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace halcyra;
using halcyra::test::CountingSource;
using halcyra::test::FrameIndexSource;

namespace {

struct ReadCase {
    double sourceFrames;
    double chunk;
    std::vector<double> requests; // read in turn, the last one repeated until past the end
};

class ReadAhead : public ::testing::TestWithParam<ReadCase> {};

// Whatever the readers ask for, every frame is the source's own, in order; past the source's end
// the blocks are silent; and the source is only ever asked for whole chunks (the last one short).
TEST_P(ReadAhead, HandsOutTheSourceFramesAndPullsWholeChunks) {
    const ReadCase& c = GetParam();
    const AudioDescriptor stereo(44100, 2);
    auto counting = std::make_shared<CountingSource>(std::make_shared<FrameIndexSource>(stereo, c.sourceFrames));
    ReadAheadFilter filter(counting, c.chunk);
    EXPECT_EQ(filter.frameCount(), c.sourceFrames);

    double frame = 0;
    // Reads at least 100 frames past the end. With 1000 frames and requests of 64, the sixteenth
    // block holds 40 source frames and then 24 silent ones.
    for (std::size_t i = 0; frame < c.sourceFrames + 100; ++i) {
        const double count = c.requests[std::min(i, c.requests.size() - 1)];
        auto block = filter.getSample(count);
        ASSERT_EQ(block->frameCount(), count);
        for (double f = 0; f < count; ++f, ++frame) {
            for (int channel = 0; channel < 2; ++channel) {
                const double expected = frame < c.sourceFrames ? FrameIndexSource::valueAt(frame, channel) : 0;
                ASSERT_EQ(block->getChannelSample(channel, f), expected) << "frame " << frame;
            }
        }
        block->destroy();
        EXPECT_EQ(filter.position(), frame);
    }
    // The last chunk is cut to what remains: 1000 frames in chunks of 512 are pulled as 512 and
    // 488, two requests. Both counters are checked before the reset, so they cover a single pass.
    EXPECT_EQ(counting->framesRequested, c.sourceFrames);
    EXPECT_EQ(counting->requests, static_cast<int>(std::ceil(c.sourceFrames / c.chunk))) << "none past the end";

    filter.resetPosition();
    EXPECT_EQ(filter.position(), 0);
    auto again = filter.getSample(3);
    EXPECT_EQ(again->getChannelSample(1, 2), FrameIndexSource::valueAt(2, 1)) << "from the start again";
    again->destroy();
}

// The cases take requests smaller and larger than a chunk, a length that is an exact multiple of
// it (1024 / 256, four pulls with no short one), a source shorter than one chunk, and chunks of a
// single frame.
INSTANTIATE_TEST_SUITE_P(Requests, ReadAhead,
                         ::testing::Values(ReadCase{1000, 512, {64}}, ReadCase{1000, 512, {4096}},
                                           ReadCase{1024, 256, {100, 7, 300}}, ReadCase{10, 512, {3}},
                                           ReadCase{777, 1, {5, 64}}),
    [](const auto& param) {
        // The requests belong in the name because the first two cases differ in nothing else, and
        // GoogleTest needs unique names within a suite.
        return halcyra::test::caseName(param.param.sourceFrames, "frames_chunk", param.param.chunk, "reads", param.param.requests);
    });

} // namespace
