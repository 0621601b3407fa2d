/*
 * Checks a filter that renders its source once into a buffer and serves later reads from there. A
 * read or fill first renders the stretch still missing, continuing from the end of the last one,
 * and then copies from the buffer. Clones share the buffer and the rendering progress but keep
 * their own positions. The counting source shows how often the real source was asked, and its
 * position shows how far rendering has gone. Size limits decide whether a long source fits, makes
 * the buffer grow or fails.
 */
#include "halcyra3/filters/CacheFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "support/PerformanceTestSources.h"
#include "support/TestSources.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace halcyra;
using halcyra::test::CountingSource;
using halcyra::test::FrameIndexSource;

namespace {

using test::errorOf;

const AudioDescriptor STEREO(44100, 2);
constexpr const char* UNRESIZABLE = "Fill called beyond the bounds of an unresizable CacheFilter";
constexpr const char* BEYOND_BOUNDS = "CacheFilter.getSampleRange() called beyond cache bounds.";

// Frame f of a FrameIndexSource holds f in channel 0.
double frameAt(Sample& block, double frame) { return block.getChannelSample(0, frame); }

class CacheFilterTest : public testing::Test {
protected:
    // Wraps the ramp source in a counter, so a test can tell a read served from the buffer from
    // one that rendered again.
    std::shared_ptr<CountingSource> counted(double frames) {
        return std::make_shared<CountingSource>(std::make_shared<FrameIndexSource>(STEREO, frames));
    }
};

} // namespace

TEST_F(CacheFilterTest, ShortSourceIsBufferedWholeAndRenderedInOneRequest) {
    auto source = counted(10000);
    source->getSample(5); // setting the source rewinds it
    CacheFilter cache(source);
    EXPECT_EQ(source->position(), 0);
    EXPECT_EQ(cache.frameCount(), 10000);
    EXPECT_EQ(cache.descriptor(), STEREO);
    // An address is given up to and including the end of what is rendered. With nothing rendered
    // that is frame 0 alone, and 0 is returned for frames beyond.
    EXPECT_NE(cache.getSamplePointer(0), 0u);
    EXPECT_EQ(cache.getSamplePointer(1), 0u); // not rendered yet

    cache.fill();
    // One of the two requests is the 5-frame read made before the cache existed; the fill itself
    // needed a single one.
    EXPECT_EQ(source->requests, 2);
    EXPECT_EQ(source->framesRequested, 5 + 10000);
    EXPECT_NE(cache.getSamplePointer(10000), 0u);
    EXPECT_EQ(cache.getSamplePointer(10001), 0u);
    EXPECT_EQ(cache.getSamplePointer(10000) - cache.getSamplePointer(0), 10000u * 2 * sizeof(float));

    auto tail = cache.getSampleRange(9990, 10000);
    EXPECT_EQ(frameAt(*tail, 9), 9999);
    EXPECT_EQ(source->requests, 2);
    EXPECT_EQ(errorOf([&] { cache.getSampleRange(9990, 10001); }), BEYOND_BOUNDS);
    // A frame not rendered yet gives 0, but a negative frame is an error.
    EXPECT_EQ(errorOf([&] { cache.getSamplePointer(-1); }), "Sample pointer out of range.");
}

TEST_F(CacheFilterTest, GetSampleCopiesFromTheBufferAndKeepsItsPositionOnFailure) {
    auto source = counted(10000);
    CacheFilter cache(source);
    auto first = cache.getSample(4096);
    EXPECT_EQ(cache.position(), 4096);
    EXPECT_EQ(source->position(), 4096);
    auto second = cache.getSample(4096);
    EXPECT_EQ(frameAt(*second, 0), 4096);
    EXPECT_EQ(source->requests, 2); // one request per missing stretch
    // Frames 8192 to 12287 are wanted and the source ends at 10000. The missing 1808 frames are
    // rendered before the bounds check fails, but the position does not move.
    EXPECT_EQ(errorOf([&] { cache.getSample(4096); }), BEYOND_BOUNDS);
    EXPECT_EQ(cache.position(), 8192);
    EXPECT_EQ(source->position(), 10000); // rendered to the source's end on the way
}

TEST_F(CacheFilterTest, UseSampleRendersAndAdvancesWithoutCopying) {
    auto source = counted(10000);
    CacheFilter cache(source);
    cache.useSample(100);
    EXPECT_EQ(cache.position(), 100);
    EXPECT_EQ(source->position(), 100);
    Sample block(STEREO, 100);
    // Mixes directly from the cache's buffer; the frames are there because useSample has already
    // rendered them.
    block.mixInDirectAccessSource(cache, 0, 1, 0, 100);
    EXPECT_EQ(frameAt(block, 99), 99);
}

TEST_F(CacheFilterTest, LongSourceWithTheDefaultsHoldsOnlyItsStart) {
    auto source = counted(100000);
    CacheFilter cache(source);
    EXPECT_EQ(cache.frameCount(), 65536);
    auto end = cache.getSampleRange(65530, 65536);
    EXPECT_EQ(frameAt(*end, 5), 65535);
    EXPECT_EQ(errorOf([&] { cache.fill(70000); }), UNRESIZABLE);
    // Without an argument fill asks for the whole source, 100000 frames, which exceeds the 65536
    // this buffer can hold.
    EXPECT_EQ(errorOf([&] { cache.fill(); }), UNRESIZABLE);
    EXPECT_EQ(source->position(), 65536); // the failing fills rendered nothing
    EXPECT_EQ(cache.frameCount(), 65536);
}

TEST_F(CacheFilterTest, ResizableBufferGrowsOnceToItsLimitAndKeepsWhatItHeld) {
    auto source = counted(100000);
    CacheFilter cache(source);
    cache.resizable = true;
    cache.maxFrameCount = 131072;
    cache.fill(60000);
    cache.fill(70000);
    EXPECT_EQ(source->position(), 70000);
    // The usable length is the smaller of buffer and source, so growing to 131072 gives 100000.
    EXPECT_EQ(cache.frameCount(), 100000); // the buffer now holds 131,072 frames
    // This range crosses frame 60000, where the second fill took over, and 65536, the old end of
    // the buffer, so it shows that growth moved the earlier frames intact.
    auto range = cache.getSampleRange(59990, 70000);
    EXPECT_EQ(frameAt(*range, 0), 59990);
    EXPECT_EQ(frameAt(*range, 10009), 69999);
    EXPECT_EQ(cache.getSamplePointer(70001), 0u);
    cache.fill();
    EXPECT_EQ(frameAt(*cache.getSampleRange(99999, 100000), 0), 99999);
}

TEST_F(CacheFilterTest, ResizableBufferAtTheDefaultLimitLosesFramesBeyondIt) {
    auto source = counted(100000);
    CacheFilter cache(source);
    cache.resizable = true;
    // The limit equals the current size, so the buffer cannot grow. The source is still rendered
    // up to 70000, and what lies past 65536 is not kept.
    cache.fill(70000);
    EXPECT_EQ(source->position(), 70000);
    EXPECT_EQ(cache.frameCount(), 65536);
    EXPECT_EQ(errorOf([&] { cache.getSampleRange(0, 70000); }), BEYOND_BOUNDS);
    EXPECT_EQ(cache.getSamplePointer(66000), 0u);
    EXPECT_NE(cache.getSamplePointer(65536), 0u);
    cache.fill(80000); // a stretch wholly beyond the buffer is rendered and dropped
    EXPECT_EQ(source->position(), 80000);
}

// One doubling per fill: frames rendered while the buffer was short are lost for good, and the
// frames growth adds read as zero.
TEST_F(CacheFilterTest, GrowthIsOneDoublingPerFill) {
    auto source = counted(100000);
    CacheFilter cache;
    // The sizes are set before setSource because the buffer is allocated there.
    cache.initialFrameCount = 1000;
    cache.maxFrameCount = 100000; // the source is this long: the buffer starts short
    cache.resizable = true;
    cache.setSource(source);
    EXPECT_EQ(cache.frameCount(), 1000);
    cache.fill(5000);
    // 1000 doubles once to 2000, although 5000 were asked for; source frames 2000 to 4999 are
    // rendered with no room for them.
    EXPECT_EQ(cache.frameCount(), 2000);
    EXPECT_EQ(source->position(), 5000);
    auto range = cache.getSampleRange(0, 3000); // grows to 4000, renders nothing
    EXPECT_EQ(cache.frameCount(), 4000);
    // The source already stands at 5000, so the grown part counts as rendered and is not requested
    // again.
    EXPECT_EQ(source->requests, 1);
    EXPECT_EQ(frameAt(*range, 1999), 1999);
    EXPECT_EQ(frameAt(*range, 2000), 0);
    EXPECT_EQ(frameAt(*range, 2999), 0);
}

TEST_F(CacheFilterTest, ClonesShareOneRenderAndReadFromTheStart) {
    auto source = counted(10000);
    CacheFilter cache(source);
    cache.getSample(10); // the template's own reads do not move its clones
    auto a = cache.clone();
    auto b = cache.clone();
    auto blockA = a->getSample(4096);
    auto blockB = b->getSample(4096);
    // One request for the template's 10 frames and one for the 4086 that clone a still needed;
    // clone b found everything in the buffer.
    EXPECT_EQ(source->requests, 2);
    EXPECT_EQ(blockA->channelData(), blockB->channelData());
    EXPECT_EQ(frameAt(*blockA, 0), 0);
    EXPECT_EQ(a->position(), 4096);
    EXPECT_EQ(b->position(), 4096);
    EXPECT_EQ(source->position(), 4096);

    a->resetPosition();
    EXPECT_EQ(a->position(), 0);
    EXPECT_EQ(b->position(), 4096);
    // A rewound clone reads the same frames from the buffer again, without moving the source or
    // the other clone.
    EXPECT_EQ(a->getSample(4096)->channelData(), blockB->channelData());
    EXPECT_EQ(source->requests, 2);
    EXPECT_EQ(std::dynamic_pointer_cast<CacheFilter>(a)->source(), source);
}

TEST_F(CacheFilterTest, CloneTakesTheClassLevelSettingsNotTheTemplates) {
    CacheFilter cache(counted(100000));
    cache.resizable = true;
    cache.maxFrameCount = 131072;
    auto clone = std::dynamic_pointer_cast<CacheFilter>(cache.clone());
    // A clone works on the shared buffer but starts with the default settings, so it cannot grow
    // that buffer even though the template may.
    EXPECT_FALSE(clone->resizable);
    EXPECT_EQ(clone->maxFrameCount, CacheFilter::MAX_CACHE);
    EXPECT_EQ(errorOf([&] { clone->fill(70000); }), UNRESIZABLE);
}

TEST_F(CacheFilterTest, ClassLevelSizesAreReadWhenAFilterIsMade) {
    const double maxCache = CacheFilter::MAX_CACHE;
    const double initialSize = CacheFilter::INITIAL_SIZE;
    CacheFilter::MAX_CACHE = 5000;
    CacheFilter::INITIAL_SIZE = 3000;
    CacheFilter small(counted(10000));
    // These values are shared by the whole process, so they are put back before the checks; later
    // tests would otherwise build filters with the small sizes.
    CacheFilter::MAX_CACHE = maxCache;
    CacheFilter::INITIAL_SIZE = initialSize;
    EXPECT_EQ(small.maxFrameCount, 5000);
    // The source is longer than the limit of 5000, so the buffer starts at the initial size and
    // not at the source's length.
    EXPECT_EQ(small.frameCount(), 3000);
    EXPECT_EQ(CacheFilter(counted(10000)).frameCount(), 10000);
}

TEST_F(CacheFilterTest, SettingASourceReplacesTheBufferForEverySharer) {
    CacheFilter cache(counted(1000));
    auto clone = cache.clone();
    clone->getSample(10);
    auto next = counted(500);
    // The old buffer is destroyed, not just dropped by this filter, so a clone made earlier fails
    // instead of serving frames of the former source.
    cache.setSource(next);
    EXPECT_EQ(cache.frameCount(), 500);
    EXPECT_EQ(cache.source(), next);
    EXPECT_EQ(errorOf([&] { clone->getSample(10); }), "Sample used after destroy.");

    cache.setSource(nullptr); // no source: the buffer stays, the filter cannot be read
    EXPECT_EQ(errorOf([&] { cache.frameCount(); }), "Filter has no source.");
    EXPECT_EQ(errorOf([&] { CacheFilter().fill(); }), "Filter has no source.");
}

TEST_F(CacheFilterTest, DestroyReleasesTheSharedBufferOnce) {
    Sample::pool(); // the kernel and its pool start before counting
    const std::size_t blocksBefore = Kernel::instance().blocksInUse();
    {
        CacheFilter cache(counted(100000));
        auto clone = cache.clone();
        // Two filters but only one more block: cloning allocates nothing.
        EXPECT_EQ(Kernel::instance().blocksInUse(), blocksBefore + 1);
        clone->getSample(10);
        cache.destroy();
        EXPECT_EQ(Kernel::instance().blocksInUse(), blocksBefore);
        EXPECT_EQ(errorOf([&] { clone->getSample(10); }), "Sample used after destroy.");
        EXPECT_EQ(errorOf([&] { cache.getSample(10); }), "Sample used after destroy.");
    }
    // Both filters have ended after the explicit destroy, and neither released the block again.
    EXPECT_EQ(Kernel::instance().blocksInUse(), blocksBefore);
}

TEST(AudioUtilsRandomAccessTest, SampleIsItsOwnRandomAccessSourceOthersGetACache) {
    auto sample = std::make_shared<Sample>(STEREO, 10);
    // Compared as pointers to the interface, since the address of a base part can differ from that
    // of the whole object.
    EXPECT_EQ(AudioUtils::toRandomAccessSource(sample).get(), static_cast<IRandomAccessSource*>(sample.get()));

    auto source = std::make_shared<FrameIndexSource>(STEREO, 100);
    source->getSample(30);
    auto ranges = AudioUtils::toRandomAccessSource(source);
    auto cache = std::dynamic_pointer_cast<CacheFilter>(ranges);
    ASSERT_TRUE(cache);
    EXPECT_FALSE(cache->resizable);
    auto range = ranges->getSampleRange(10, 20);
    // The source stood at frame 30 when it was wrapped. Frame 10 reads as 10 because the cache
    // rewound it first; otherwise the range would be shifted by 30.
    EXPECT_EQ(frameAt(*range, 0), 10);

    auto longCache = std::dynamic_pointer_cast<CacheFilter>(
        AudioUtils::toRandomAccessSource(std::make_shared<FrameIndexSource>(STEREO, 100000)));
    EXPECT_EQ(longCache->frameCount(), 65536);
}
