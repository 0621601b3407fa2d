#include "halcyra3/filters/FadeOutFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/generators/FadeEnvelopeGenerator.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/utils/Error.h"
#include "support/TestSources.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::ConstantSource;

namespace {

const AudioDescriptor STEREO(44100, 2);

// The instrument's shape of release: 0.25 s, 11025 frames, from 1 down to 1/65536.
class FadeOutFilterTest : public ::testing::Test {
protected:
    std::shared_ptr<FadeEnvelopeGenerator> envelope =
        std::make_shared<FadeEnvelopeGenerator>(STEREO, 0.25, "fadeOut");

    // Over a source of ones, each faded frame must equal the envelope frame under it.
    void expectEnvelope(Sample& block, double blockFrame, double envelopeFrame) {
        // A range of one frame, with the end exclusive, so the value sits at frame 0 of the result
        // whatever envelopeFrame is.
        auto expected = envelope->getSampleRange(envelopeFrame, envelopeFrame + 1);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(block.getChannelSample(c, blockFrame), expected->getChannelSample(c, 0))
                << "block frame " << blockFrame << " channel " << c;
        }
    }
};

} // namespace

TEST_F(FadeOutFilterTest, WithoutFadeStartFadesTheSourcesLastFrames) {
    FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 100000), envelope);
    // The default start is the source length less the envelope length: 100000 - 11025 = 88975.
    EXPECT_DOUBLE_EQ(filter.fadeStart(), 88975.0 / 44100);
    EXPECT_DOUBLE_EQ(filter.fadeDuration(), 0.25);
    EXPECT_EQ(filter.frameCount(), 100000.0);

    auto before = filter.getSample(88960);
    EXPECT_EQ(before->getChannelSample(0, 88959), 1.0);
    auto crossing = filter.getSample(256); // source frames 88960 to 89215
    EXPECT_EQ(crossing->getChannelSample(1, 14), 1.0);
    // Source frame 88975 is block frame 88975 - 88960 = 15, where the envelope begins. Block frame
    // 255 is source frame 89215, 240 frames into it.
    expectEnvelope(*crossing, 15, 0);
    expectEnvelope(*crossing, 16, 1);
    expectEnvelope(*crossing, 255, 240);
    // Skips 10528 frames so that the next block ends on source frame 99999, which meets envelope
    // frame 99999 - 88975 = 11024, its last.
    filter.getSample(100000 - 89216 - 256);
    auto last = filter.getSample(256);
    expectEnvelope(*last, 255, 11024);
}

TEST_F(FadeOutFilterTest, ShortSourceMeetsTheEnvelopesTail) {
    FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 5000), envelope);
    // With 5000 - 11025 = -6025 the start lies before the source. It is kept negative rather than
    // clamped to 0, so source frame 0 meets envelope frame 6025.
    EXPECT_DOUBLE_EQ(filter.fadeStart(), -6025.0 / 44100);
    EXPECT_EQ(filter.frameCount(), 5000.0);
    auto first = filter.getSample(256);
    expectEnvelope(*first, 0, 6025);
    expectEnvelope(*first, 255, 6280);
}

TEST_F(FadeOutFilterTest, FadeStartAtOrBeyondTheEndNeverFades) {
    // The source lasts exactly one second, so 1.0 is the first frame past its end. The frame count
    // must stay at the source's length instead of growing by the envelope.
    for (double seconds : {1.0, 2.0}) {
        FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 44100), envelope, seconds);
        EXPECT_EQ(filter.frameCount(), 44100.0);
        auto block = filter.getSample(44100);
        EXPECT_EQ(block->getChannelSample(0, 0), 1.0);
        EXPECT_EQ(block->getChannelSample(1, 44099), 1.0);
    }
}

TEST_F(FadeOutFilterTest, FrameCountEndsWithTheEnvelope) {
    FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 100000), envelope, 0.5);
    EXPECT_EQ(filter.frameCount(), 22050.0 + 11025);
    // Moving the start also moves the end: 4410 + 11025 = 15435 frames, still well short of the
    // source's 100000.
    filter.setFadeStart(0.1);
    EXPECT_EQ(filter.frameCount(), 4410.0 + 11025);
    auto block = filter.getSample(4410 + 10);
    expectEnvelope(*block, 4409 + 10, 9);
    EXPECT_EQ(block->getChannelSample(0, 4409), 1.0);
}

TEST_F(FadeOutFilterTest, FillsTheEnvelopeOnlyAsFarAsItReads) {
    FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 100000), envelope, 1);
    filter.getSample(44100 + 100);
    // Of the 44200 frames read, 100 lie past the fade start. No expectEnvelope call comes before
    // this check, so the position reflects the filter's reads alone.
    EXPECT_EQ(envelope->position(), 100.0);
}

TEST_F(FadeOutFilterTest, CloneSharesTheEnvelopeAndFadesFromTheSameFrame) {
    auto source = std::make_shared<ConstantSource>(STEREO, 100000);
    FadeOutFilter filter(source, envelope, 29831.0 / 44100); // floor: 29830
    filter.getSample(1000);
    auto clone = std::dynamic_pointer_cast<FadeOutFilter>(filter.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->envelope(), filter.envelope());
    EXPECT_EQ(clone->fadeStart(), filter.fadeStart());
    EXPECT_EQ(clone->position(), 0.0);
    EXPECT_NE(clone->source(), source);
    auto block = clone->getSample(29840);
    EXPECT_EQ(block->getChannelSample(0, 29829), 1.0);
    expectEnvelope(*block, 29830, 0);
    expectEnvelope(*block, 29839, 9);
}

TEST_F(FadeOutFilterTest, HandsOutItsSourcesMemoryOnlyBeforeTheFadeStart) {
    auto cache = std::make_shared<CacheFilter>(std::make_shared<ConstantSource>(STEREO, 20000));
    FadeOutFilter filter(cache, envelope);
    // Replaces the default start, which would be 20000 - 11025 = 8975.
    filter.setFadeStartFrame(5000);
    filter.fill(6000);
    EXPECT_NE(filter.getSamplePointer(0), 0u);
    EXPECT_EQ(filter.getSamplePointer(4999), cache->getSamplePointer(4999));
    EXPECT_EQ(filter.getSamplePointer(5000), 0u); // faded frames are pulled, never read in place
    filter.useSample(4000); // advances the source as a direct reader does
    EXPECT_EQ(filter.position(), 4000);
    // Covers source frames 4000 to 5999, so block frame 1000 is the first faded one.
    auto crossing = filter.getSample(2000); // the rest before the fade and its first frames
    EXPECT_EQ(crossing->getChannelSample(0, 999), 1.0);
    expectEnvelope(*crossing, 1000, 0);

    FadeOutFilter overPlain(std::make_shared<ConstantSource>(STEREO, 20000), envelope);
    overPlain.fill(100);
    EXPECT_EQ(overPlain.getSamplePointer(0), 0u); // nothing in memory to read in place
}

TEST_F(FadeOutFilterTest, RejectsAnEnvelopeOfAnotherFormat) {
    // Each format differs from the source in one property, first the channel count, then the rate.
    for (AudioDescriptor other : {AudioDescriptor(44100, 1), AudioDescriptor(22050, 2)}) {
        auto foreign = std::make_shared<FadeEnvelopeGenerator>(other, 0.25, "fadeOut");
        EXPECT_EQ(errorOf([&] { FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 1000), foreign); }),
                  "Incompatible source and envelope descriptors.");
    }
    EXPECT_THROW(FadeOutFilter(std::make_shared<ConstantSource>(STEREO, 1000), nullptr), Error);
}

// ---- following the sustain pedal ----

// The filter's frame 0 is the pedal's frame 1000; the fade starts at the filter's frame 100.
TEST_F(FadeOutFilterTest, UnderThePedalTheFadeMovesAtItsPace) {
    const double zeroGain = 20 * std::log10(1.0 / 65536);
    const auto decibelsAfter = [&](double fadeFrames) { return zeroGain * fadeFrames / 11025; };
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> pedal; // pedal frame, depth
        std::vector<std::pair<double, double>> expected; // filter frame, decibels
        double frameCount;
    } cases[] = {
        // Half pedal throughout: a quarter of the pace, four times as long.
        {"half", {{0, 0.5}}, {{100, 0}, {500, decibelsAfter(100)}, {4000, decibelsAfter(975)}}, 100 + 4 * 11025},
        // Down from 1300 (frame 300 of the filter): frozen where the fade stood, 200 frames in.
        {"caught", {{1300, 1}}, {{299, decibelsAfter(199)}, {300, decibelsAfter(200)}, {9000, decibelsAfter(200)}},
         20000},
        // Down again once two thirds of the fade have passed: the damper has stopped the
        // strings, and the fade runs on to its end.
        {"seated", {{1100 + 7500, 1}}, {{7000, decibelsAfter(6900)}, {9000, decibelsAfter(8900)}}, 100 + 11025},
        // Down before the fade and lifted at 1600: the fade waits for the lifting.
        {"lifted", {{0, 1}, {1600, 0}}, {{599, 0}, {600, 0}, {700, decibelsAfter(100)}}, 600 + 11025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pedal = std::make_shared<SustainPedal>();
        for (const auto& [frame, depth] : c.pedal) pedal->set(frame, depth);
        FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 20000), envelope, 100 / 44100.0);
        filter.followPedal(pedal, 1000);
        EXPECT_EQ(filter.frameCount(), std::min(20000.0, c.frameCount));
        auto block = filter.getSample(10000);
        for (const auto& [frame, decibels] : c.expected) {
            EXPECT_NEAR(20 * std::log10(block->getChannelSample(0, frame)), decibels, 0.01) << frame;
            EXPECT_EQ(block->getChannelSample(1, frame), block->getChannelSample(0, frame));
        }
        block->destroy();
    }
}

TEST_F(FadeOutFilterTest, UnderAPedalThatStaysUpTheFadeIsTheEnvelopeFrameForFrame) {
    auto pedal = std::make_shared<SustainPedal>();
    pedal->set(50000, 1); // long after the fade
    FadeOutFilter filter(std::make_shared<ConstantSource>(STEREO, 20000), envelope, 100 / 44100.0);
    filter.followPedal(pedal, 0);
    EXPECT_EQ(filter.frameCount(), 100 + 11025.0);
    auto block = filter.getSample(12000);
    for (const double frame : {100.0, 101.0, 5000.0, 11124.0}) expectEnvelope(*block, frame, frame - 100);
    block->destroy();
}
