/*
 * Checks the block mechanism that AbstractSource gives its subclasses. getSample hands each
 * channel a silent buffer through generateChannel, and moves the position on by the block length
 * once the channels are done. Small subclasses stand on either side: one records the calls it
 * receives, the other overrides nothing and so shows the defaults and the failures.
 */
#include "halcyra3/sources/AbstractSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"
#include "support/TestSources.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::FrameIndexSource;

namespace {

// Notes every call of generateChannel: which channel, at which position, for how many frames.
class RecordingSource : public AbstractSource {
public:
    using AbstractSource::AbstractSource;
    struct Call {
        int channel;
        double position;
        double count;
    };
    std::vector<Call> calls;

protected:
    void generateChannel(std::vector<double>& values, int channel, double count) override {
        // _position is read during the call, which reveals whether the base class moves it too
        // early, between two channels.
        calls.push_back({channel, _position, count});
        for (double v : values) EXPECT_EQ(v, 0.0); // handed in silent
    }
};

// Can be instantiated although it overrides nothing: the operations a subclass must supply fail
// when called, not at compile time.
class BareSource : public AbstractSource {
public:
    using AbstractSource::AbstractSource;
};

} // namespace

TEST(AbstractSource, DefaultDurationGivesTheLargestLength) {
    BareSource source(AudioDescriptor(44100, 2));
    EXPECT_EQ(source.duration(), 2147483647.0);
    // 2147483647 * 44100, still small enough for a double to hold exactly.
    EXPECT_EQ(source.frameCount(), 94704028832700.0);
    EXPECT_EQ(source.amplitude, 1.0);
    EXPECT_EQ(source.position(), 0.0);
}

TEST(AbstractSource, FrameCountIsTheFlooredDuration) {
    BareSource source(AudioDescriptor(22050, 1), 0.5001, 0.5);
    EXPECT_EQ(source.frameCount(), 11027.0); // 11027.205 frames
    EXPECT_EQ(source.amplitude, 0.5);
}

TEST(AbstractSource, PositionMovesByEveryBlockAndResets) {
    FrameIndexSource source(AudioDescriptor(44100, 2), 10000);
    auto a = source.getSample(512);
    auto b = source.getSample(256);
    EXPECT_EQ(a->frameCount(), 512.0);
    EXPECT_EQ(b->frameCount(), 256.0);
    EXPECT_EQ(source.position(), 768.0);
    // The second block continues where the first ended, in both channels.
    EXPECT_EQ(b->getChannelSample(0, 0), 512.0);
    // Frame 512 + 255 = 767, plus the 0.5 that marks the second channel.
    EXPECT_EQ(b->getChannelSample(1, 255), 767.5);

    // A request for no frames is valid: it yields an empty block and leaves the position alone.
    auto empty = source.getSample(0);
    EXPECT_EQ(empty->frameCount(), 0.0);
    EXPECT_EQ(source.position(), 768.0);

    source.resetPosition();
    EXPECT_EQ(source.position(), 0.0);
    EXPECT_EQ(source.getSample(4)->getChannelSample(0, 0), 0.0);
}

TEST(AbstractSource, GeneratesEveryChannelAtTheSamePosition) {
    RecordingSource source(AudioDescriptor(44100, 2));
    source.getSample(100);
    source.getSample(50);
    // Two blocks of two channels. ASSERT, because the lines below index into the list.
    ASSERT_EQ(source.calls.size(), 4u);
    EXPECT_EQ(source.calls[0].channel, 0);
    EXPECT_EQ(source.calls[1].channel, 1);
    EXPECT_EQ(source.calls[0].position, 0.0);
    EXPECT_EQ(source.calls[1].position, 0.0);
    EXPECT_EQ(source.calls[1].count, 100.0);
    EXPECT_EQ(source.calls[2].position, 100.0);
    EXPECT_EQ(source.calls[3].position, 100.0);
    EXPECT_EQ(source.position(), 150.0);
}

TEST(AbstractSource, BaseOperationsFailUntilSupplied) {
    BareSource source(AudioDescriptor(44100, 1));
    EXPECT_EQ(errorOf([&] { source.getSample(16); }), "generateChannel() not overridden");
    // The failure comes before the position moves, so a failed request skips no frames.
    EXPECT_EQ(source.position(), 0.0);
    EXPECT_EQ(errorOf([&] { source.clone(); }), "clone() not overridden");
}

TEST(AbstractSource, NegativeCountFailsWithoutMoving) {
    RecordingSource source(AudioDescriptor(44100, 2));
    EXPECT_EQ(errorOf([&] { source.getSample(-1); }),
              "Zero length and variable size Samples are no longer supported in Halcyra.");
    // The count is refused before any channel is generated.
    EXPECT_TRUE(source.calls.empty());
    EXPECT_EQ(source.position(), 0.0);
}
