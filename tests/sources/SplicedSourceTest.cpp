/*
 * Checks a source that joins two others end to end, reading it in blocks and through direct
 * pointers. The test values carry their origin: numbers below 100 come from the head and numbers
 * from 100 up from the tail, so each expected list shows which part supplied a frame and where the
 * join fell. The reads in a test build on one another, because each one moves the shared position
 * on.
 */
#include "halcyra3/sources/SplicedSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/CacheFilter.h"
#include "support/Errors.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace halcyra {
namespace {

using test::errorOf;
using test::FrameIndexSource;

const AudioDescriptor STEREO(44100, 2);

// Head: a cache of frames 0..4 (frame f holds f), which offers direct access; tail: a buffer of
// 7 frames, frame f holding 100 + f.
struct Parts {
    std::shared_ptr<CacheFilter> head = std::make_shared<CacheFilter>(std::make_shared<FrameIndexSource>(STEREO, 5));
    std::shared_ptr<Sample> tail = [] {
        auto buffer = std::make_shared<Sample>(STEREO, 7);
        for (int f = 0; f < 7; ++f) buffer->setSamples(100 + f, f, 1);
        return buffer;
    }();
    // Parts is declared before the splices that use its tail, so it is destroyed after them and
    // the buffer outlives its readers.
    ~Parts() { tail->destroy(); }
};

// Takes over the block and copies the left channel out before destroying it, so callers compare
// plain numbers.
std::vector<double> leftOf(std::unique_ptr<Sample> block) {
    std::vector<double> values = block->channelData()[0];
    block->destroy();
    return values;
}

TEST(SplicedSource, PlaysTheHeadThenTheTailFromItsFirstFrameAcrossABlock) {
    Parts parts;
    SplicedSource spliced(parts.head, parts.tail);
    EXPECT_EQ(spliced.split(), 5);
    EXPECT_EQ(spliced.frameCount(), 12);
    EXPECT_EQ(spliced.descriptor(), STEREO);
    EXPECT_EQ(leftOf(spliced.getSample(3)), (std::vector<double>{0, 1, 2}));
    // Starts at frame 3: two frames remain before the split at 5, and the other two are the tail's
    // frames 0 and 1.
    EXPECT_EQ(leftOf(spliced.getSample(4)), (std::vector<double>{3, 4, 100, 101}));
    EXPECT_EQ(leftOf(spliced.getSample(5)), (std::vector<double>{102, 103, 104, 105, 106}));
    EXPECT_EQ(spliced.position(), 12);

    spliced.resetPosition(); // both parts rewound
    EXPECT_EQ(leftOf(spliced.getSample(6)), (std::vector<double>{0, 1, 2, 3, 4, 100}));
    const auto copy = spliced.clone(); // from frame 0, positions of its own
    EXPECT_EQ(leftOf(copy->getSample(7)), (std::vector<double>{0, 1, 2, 3, 4, 100, 101}));
    // Six frames were read since the rewind, so this is tail frame 6 - 5 = 1; the clone's seven
    // frames did not move it.
    EXPECT_EQ(leftOf(spliced.getSample(1)), (std::vector<double>{101}));
    EXPECT_EQ(SplicedSource(parts.head, parts.tail, 9).frameCount(), 9); // a length given for the whole
}

TEST(SplicedSource, DirectReadersReadTheHeadInPlaceAndNothingPastTheSplit) {
    Parts parts;
    SplicedSource spliced(parts.head, parts.tail);
    spliced.fill(100); // fills the head only, up to the split
    for (double f = 0; f < 5; ++f) EXPECT_EQ(spliced.getSamplePointer(f), parts.head->getSamplePointer(f)) << f;
    // Without this, the loop above would also pass if both pointers were 0.
    EXPECT_NE(spliced.getSamplePointer(4), 0u);
    EXPECT_EQ(spliced.getSamplePointer(5), 0u);
    EXPECT_EQ(spliced.getSamplePointer(8), 0u);

    spliced.useSample(2); // read in place: head and splice move on together
    EXPECT_EQ(parts.head->position(), 2);
    EXPECT_EQ(leftOf(spliced.getSample(2)), (std::vector<double>{2, 3}));
    // From position 4 this passes over 4, 100 and 101, which leaves position 7, tail frame 2.
    spliced.useSample(3); // across the split: pulled and passed over
    EXPECT_EQ(spliced.position(), 7);
    EXPECT_EQ(leftOf(spliced.getSample(2)), (std::vector<double>{102, 103}));

    SplicedSource withoutDirectHead(parts.tail, parts.head); // a buffer is a direct source too
    EXPECT_EQ(withoutDirectHead.split(), 7);
    // The first tail has already been read from, so this case takes an unread one.
    Parts fresh;
    SplicedSource plainHead(std::make_shared<FrameIndexSource>(STEREO, 3), fresh.tail);
    EXPECT_EQ(plainHead.getSamplePointer(0), 0u);
    // Passes over 0, 1, 2 and 100, so the next value is 101.
    plainHead.useSample(4);
    EXPECT_EQ(leftOf(plainHead.getSample(2)), (std::vector<double>{101, 102}));
}

TEST(SplicedSource, PartsMustBeThereAndShareAFormat) {
    Parts parts;
    // Each of these differs from STEREO in one property, channel count or rate, so each check is
    // tested alone.
    const auto mono = std::make_shared<FrameIndexSource>(AudioDescriptor(44100, 1), 4);
    const auto slower = std::make_shared<FrameIndexSource>(AudioDescriptor(22050, 2), 4);
    EXPECT_EQ(errorOf([&] { SplicedSource(parts.head, mono); }),
              "Cannot splice sources with incompatible AudioDescriptors.");
    EXPECT_EQ(errorOf([&] { SplicedSource(slower, parts.tail); }),
              "Cannot splice sources with incompatible AudioDescriptors.");
    EXPECT_EQ(errorOf([&] { SplicedSource(nullptr, parts.tail); }), "Filter has no source.");
    EXPECT_EQ(errorOf([&] { SplicedSource(parts.head, nullptr); }), "Filter has no source.");
}

} // namespace
} // namespace halcyra
