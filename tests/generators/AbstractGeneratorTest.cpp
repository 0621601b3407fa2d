/*
 * Exercises the lazy filling of AbstractGenerator through two small subclasses. IndexGenerator
 * writes values computed from the frame index and channel, so a test can tell from a value which
 * fill made it. BareGenerator leaves generateChannel alone to reach the base's error. A fill moves
 * the shared position forward, and later fills carry on from there.
 */
#include "halcyra3/generators/AbstractGenerator.h"

#include "halcyra3/utils/Error.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

// Frame f of channel c holds f + 0.5 c + 1 (so that generated frames differ from silence),
// and every generateChannel call is noted.
class IndexGenerator : public AbstractGenerator {
public:
    using AbstractGenerator::AbstractGenerator;
    using AbstractGenerator::generateExponentialTable;
    std::vector<double> callPositions;
    // Reads the buffer directly without causing a fill, so frames not yet generated show up as 0.
    double at(int channel, double frame) { return _sample.getChannelSample(channel, frame); }

protected:
    // Here i counts from the start of the current fill, so _position is added: after fill(100),
    // the first value of channel 0 is 100 + 0 + 0 + 1 = 101.
    void generateChannel(std::vector<double>& values, int channel, double) override {
        callPositions.push_back(_position);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = _position + static_cast<double>(i) + 0.5 * channel + 1;
    }
};

class BareGenerator : public AbstractGenerator {
public:
    using AbstractGenerator::AbstractGenerator;
};

const AudioDescriptor STEREO(44100, 2);

} // namespace

TEST(AbstractGenerator, SizesItsBufferFromTheDuration) {
    // 0.5001 x 22050 = 11027.205, which becomes 11027 whole frames; duration() is then derived
    // from those frames, not from the 0.5001 asked for.
    IndexGenerator generator(AudioDescriptor(22050, 1), 0.5001);
    EXPECT_EQ(generator.frameCount(), 11027.0);
    EXPECT_DOUBLE_EQ(generator.duration(), 11027.0 / 22050);
    EXPECT_EQ(generator.descriptor(), AudioDescriptor(22050, 1));
    EXPECT_EQ(generator.position(), 0.0);
}

TEST(AbstractGenerator, FillsLazilyUpToTheFurthestTarget) {
    IndexGenerator generator(STEREO, 0.01); // 441 frames
    generator.fill(100);
    EXPECT_EQ(generator.position(), 100.0);
    EXPECT_EQ(generator.at(0, 99), 100.0);
    EXPECT_EQ(generator.at(1, 99), 100.5);
    EXPECT_EQ(generator.at(0, 100), 0.0); // not generated yet

    generator.fill(50); // behind the position: nothing
    // fill() takes an absolute target while useSample() counts on from the position: 100 + 100 =
    // 200.
    generator.useSample(100);
    EXPECT_EQ(generator.position(), 200.0);
    EXPECT_EQ(generator.at(0, 100), 101.0);

    generator.fill(10000); // beyond the end: to the end
    EXPECT_EQ(generator.position(), 441.0);
    EXPECT_EQ(generator.at(1, 440), 441.5);
    generator.fill();
    // One call per channel and fill, each at the position the fill started from.
    EXPECT_EQ(generator.callPositions, (std::vector<double>{0, 0, 100, 100, 200, 200}));
}

TEST(AbstractGenerator, GetSampleRangeCopiesAfterFilling) {
    IndexGenerator generator(STEREO, 0.01);
    // The end, 491, is cut to 441, which leaves 441 - 100 = 341 frames.
    auto range = generator.getSampleRange(100, generator.frameCount() + 50);
    EXPECT_EQ(range->frameCount(), 341.0);
    EXPECT_EQ(generator.position(), 441.0);
    EXPECT_EQ(range->getChannelSample(0, 0), 101.0);
    EXPECT_EQ(range->getChannelSample(1, 340), 441.5);
    // A copy: changing it leaves the generator's frames alone.
    range->setSamples(0);
    EXPECT_EQ(generator.at(0, 100), 101.0);

    // An empty range at the very end is allowed; a reversed one throws.
    EXPECT_EQ(generator.getSampleRange(441, 441)->frameCount(), 0.0);
    EXPECT_THROW(generator.getSampleRange(300, 200), Error);
}

TEST(AbstractGenerator, PointersAreTheBuffersAndDoNotFill) {
    IndexGenerator generator(STEREO, 0.01);
    EXPECT_NE(generator.getSamplePointer(0), 0u);
    // Frames are interleaved: 10 frames of 2 channels at 4 bytes a float lie 80 bytes on.
    EXPECT_EQ(generator.getSamplePointer(10), generator.getSamplePointer(0) + 10 * 2 * 4);
    EXPECT_EQ(generator.position(), 0.0);
    EXPECT_EQ(errorOf([&] { generator.getSamplePointer(442); }), "Sample pointer out of range.");
}

TEST(AbstractGenerator, FillFailsWithoutGenerateChannel) {
    BareGenerator generator(STEREO, 0.01);
    EXPECT_EQ(errorOf([&] { generator.fill(10); }), "generateChannel() not overridden");
}

TEST(AbstractGenerator, ExponentialTableReachesItsEndOneFrameEarly) {
    Sample table(STEREO, 4);
    // The end is reached at frame n - 2, so each step multiplies by (1/16)^(1/2) = 0.25, and the
    // last frame repeats the end value.
    IndexGenerator::generateExponentialTable(table, 1, 1.0 / 16);
    for (int c = 0; c < 2; ++c) {
        EXPECT_DOUBLE_EQ(table.getChannelSample(c, 0), 1.0);
        EXPECT_DOUBLE_EQ(table.getChannelSample(c, 1), 0.25);
        EXPECT_DOUBLE_EQ(table.getChannelSample(c, 2), 0.0625);
        EXPECT_DOUBLE_EQ(table.getChannelSample(c, 3), 0.0625);
    }
}

TEST(AbstractGenerator, DestroyReleasesTheBuffer) {
    IndexGenerator generator(STEREO, 0.01);
    generator.destroy();
    EXPECT_THROW(generator.getSamplePointer(0), Error);
}
