/*
 * Checks how an AudioPerformer mixes the entries of a ListPerformance into consecutive blocks. A
 * typical test places sources at exact frames, builds a performer over the shared performance and
 * calls getSample(BLOCK) repeatedly, each call mixing the next 4096 frames and moving the position
 * on. Many sources carry their own frame index as sample value, so a block shows which source
 * frame landed where. The use count of an entry shows whether the performer still holds it.
 */
#include "halcyra3/performance/AudioPerformer.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/utils/Error.h"
#include "support/PerformanceTestSources.h"
#include "support/TestSources.h"
#include "support/Errors.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::ConstantSource;
using halcyra::test::constantSample;
using halcyra::test::CountingSource;
using halcyra::test::FrameIndexSource;
using halcyra::test::frameIndexSample;
using halcyra::test::LoggingDirectSource;

namespace {

using test::errorOf;

const AudioDescriptor STEREO(44100, 2);
const AudioDescriptor MONO(44100, 1);
// Entry starts and expected splits, such as 96 and 104 frames, are worked out for this size, so
// changing it means recomputing them.
constexpr double BLOCK = 4096;
constexpr const char* INCOMPATIBLE = "Cannot mix sources with incompatible AudioDescriptors.";

// Start frame exactly `frame`: half a frame later in seconds, floored back.
PerformableAudioSourcePtr place(double frame, AudioSourcePtr source, double gain = 0, double pan = 0) {
    // std::move is only a cast here: the pointer is moved from inside make_shared, after rate()
    // has been read, whatever order the arguments are evaluated in.
    return std::make_shared<PerformableAudioSource>((frame + 0.5) / source->descriptor().rate(), std::move(source),
                                                    gain, pan);
}

// The frames a source kind yields are FrameIndexSource values, whichever path mixes them.
struct SourceKind {
    const char* name;
    std::function<AudioSourcePtr(AudioDescriptor, double)> make;
};

void PrintTo(const SourceKind& kind, std::ostream* out) { *out << kind.name; }

const std::vector<SourceKind> SOURCE_KINDS = {
    {"Pulled", [](AudioDescriptor d, double n) -> AudioSourcePtr { return std::make_shared<FrameIndexSource>(d, n); }},
    {"Sample", [](AudioDescriptor d, double n) -> AudioSourcePtr { return frameIndexSample(d, n); }},
    {"CacheClone",
     [](AudioDescriptor d, double n) -> AudioSourcePtr {
         // The filter is a temporary that dies at the end of this statement, so the clone has to
         // work without it.
         return CacheFilter(std::make_shared<FrameIndexSource>(d, n)).clone();
     }},
};

// Not derived from testing::Test, so that it combines with both Test and TestWithParam. GoogleTest
// makes a new fixture for each test, hence a new, empty performance.
class PerformerFixture {
protected:
    std::shared_ptr<ListPerformance> performance = std::make_shared<ListPerformance>();

    std::unique_ptr<AudioPerformer> performerFor(AudioDescriptor descriptor = STEREO) {
        return std::make_unique<AudioPerformer>(performance, descriptor);
    }
    // The returned pointer is the test's own holder of the entry. A further copy kept by a test
    // would make isActive report true wrongly.
    PerformableAudioSourcePtr add(double frame, AudioSourcePtr source, double gain = 0, double pan = 0) {
        auto entry = place(frame, std::move(source), gain, pan);
        performance->addElement(entry);
        return entry;
    }
};

// Entries held by the test and the performance only; a third holder is the performer's active list.
bool isActive(const PerformableAudioSourcePtr& entry) { return entry.use_count() > 2; }

// Expects frames [from, from + count) of the block to hold source frames first.. and every
// other frame of the block to be silent.
void expectRun(Sample& block, double from, double count, double first) {
    // A count of 0 expects the whole block to be silent. ASSERT_EQ leaves only this helper, at the
    // first wrong sample; the calling test goes on.
    for (int c = 0; c < static_cast<int>(block.channels()); ++c) {
        for (double f = 0; f < block.frameCount(); ++f) {
            // With from 4000, count 96 and first 0, block frame 4095 must hold source frame 95.
            // Exact comparison works because the callers mix stereo entries at gain 0, which is
            // factor 1.
            const double expected = f >= from && f < from + count ? FrameIndexSource::valueAt(first + f - from, c) : 0;
            ASSERT_EQ(block.getChannelSample(c, f), expected) << "frame " << f << " channel " << c;
        }
    }
}

class PerformerBlockEdges : public PerformerFixture, public testing::TestWithParam<SourceKind> {};

} // namespace

TEST_P(PerformerBlockEdges, EntryAcrossABlockBoundaryIsSplitBetweenTheBlocks) {
    // Frames 4000 to 4199 straddle the boundary: 4096 - 4000 = 96 go to the first block and 200 -
    // 96 = 104 to the second, which continues at source frame 96. The performer has to hold the
    // entry between the calls, since the second range no longer contains its start.
    auto entry = add(4000, GetParam().make(STEREO, 200));
    auto performer = performerFor();
    auto first = performer->getSample(BLOCK);
    expectRun(*first, 4000, 96, 0);
    EXPECT_TRUE(isActive(entry));
    auto second = performer->getSample(BLOCK);
    expectRun(*second, 0, 104, 96);
    EXPECT_FALSE(isActive(entry));
    EXPECT_EQ(performer->position(), 2 * BLOCK);
}

TEST_P(PerformerBlockEdges, EntryStartingAtABlockStartIsDueInThatBlock) {
    // A block covers [position, position + 4096), so this start lies just outside the first block
    // and is frame 0 of the second.
    add(4096, GetParam().make(STEREO, 10));
    auto performer = performerFor();
    expectRun(*performer->getSample(BLOCK), 0, 0, 0);
    expectRun(*performer->getSample(BLOCK), 0, 10, 0);
}

TEST_P(PerformerBlockEdges, EntryEndingAtABlockEndIsMixedThenDropped) {
    // 96 + 4000 = 4096, so no frame remains after the first block and the entry is let go within
    // that same call.
    auto entry = add(96, GetParam().make(STEREO, 4000));
    auto performer = performerFor();
    expectRun(*performer->getSample(BLOCK), 96, 4000, 0);
    EXPECT_FALSE(isActive(entry));
    expectRun(*performer->getSample(BLOCK), 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(AudioPerformerTest, PerformerBlockEdges, testing::ValuesIn(SOURCE_KINDS),
                         [](const testing::TestParamInfo<SourceKind>& kind) { return std::string(kind.param.name); });

namespace {
class AudioPerformerTest : public PerformerFixture, public testing::Test {};
} // namespace

TEST_F(AudioPerformerTest, ZeroLengthEntryIsResetWhenDueButNeverMixed) {
    auto empty = std::make_shared<CountingSource>(std::make_shared<ConstantSource>(STEREO, 0));
    // Moves the source off its start, so that position 0 later shows it was reset.
    empty->getSample(3);
    auto entry = add(100, empty);
    auto performer = performerFor();
    auto block = performer->getSample(BLOCK);
    EXPECT_EQ(empty->position(), 0);
    EXPECT_EQ(empty->requests, 1); // the one above
    EXPECT_EQ(block->measureLevels().peak, 0);
    EXPECT_FALSE(isActive(entry));
}

// A count that falls on a fraction is rounded to the nearest frame, halves up.
TEST_F(AudioPerformerTest, FractionalEntryLengthsAreRoundedHalvesUp) {
    for (const auto& [length, mixed] : std::vector<std::pair<double, double>>{{10.4, 10}, {10.5, 11}}) {
        auto performance2 = std::make_shared<ListPerformance>();
        performance2->addElement(place(0, std::make_shared<ConstantSource>(MONO, length, 1)));
        AudioPerformer performer(performance2, MONO);
        auto block = performer.getSample(BLOCK);
        // Mono into mono has no pan factor, so the level is exactly 1. Length 10.4 sounds up to
        // frame 9 and length 10.5 up to frame 10.
        EXPECT_EQ(block->getChannelSample(0, mixed - 1), 1) << length;
        EXPECT_EQ(block->getChannelSample(0, mixed), 0) << length;
    }
}

namespace {

struct PanCase {
    double pan, gain, mixGain, left, right;
};

class MonoInStereo : public PerformerFixture, public testing::TestWithParam<std::tuple<PanCase, bool>> {};

} // namespace

TEST_P(MonoInStereo, MonoEntryIsPannedWithItsLevel) {
    const auto& [pan, direct] = GetParam();
    AudioSourcePtr source = direct ? AudioSourcePtr(constantSample(MONO, 50, 1))
                                   : AudioSourcePtr(std::make_shared<ConstantSource>(MONO, 50, 1));
    add(10, source, pan.gain, pan.pan);
    auto performer = performerFor();
    performer->mixGain = pan.mixGain;
    auto block = performer->getSample(BLOCK);
    for (double f : {10.0, 59.0}) {
        EXPECT_NEAR(block->getChannelSample(0, f), pan.left, 1e-6);
        EXPECT_NEAR(block->getChannelSample(1, f), pan.right, 1e-6);
    }
    for (double f : {9.0, 60.0}) {
        EXPECT_EQ(block->getChannelSample(0, f), 0);
        EXPECT_EQ(block->getChannelSample(1, f), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AudioPerformerTest, MonoInStereo,
                         testing::Combine(testing::Values(PanCase{0, 0, 0, 0.7079458, 0.7079458},
                                                          PanCase{1, 0, 0, 0, 1}, PanCase{-1, 0, 0, 1, 0},
                                                          PanCase{0.5, 0, 0, 0.3539729, 0.8539729},
                                                          PanCase{2, 0, 0, 0, 1},
                                                          PanCase{0, -6, 0, 0.3548134, 0.3548134},
                                                          PanCase{0, -6, 6, 0.7079458, 0.7079458}),
                                          testing::Bool()),
    [](const auto& param) {
        const PanCase& pan = std::get<0>(param.param);
        return halcyra::test::caseName("pan", pan.pan, "gain", pan.gain, "mix", pan.mixGain,
                                       std::get<1>(param.param) ? "in_memory" : "generated");
    });

TEST_F(AudioPerformerTest, StereoEntryIgnoresPanAndMonoInMonoTakesTheLevelAlone) {
    // Pan 1 would silence the left channel if it applied. Instead both channels are scaled by
    // 10^(-6/20) = 0.5011872, from 40 on the left and 40.5 on the right at frame 40.
    add(0, frameIndexSample(STEREO, 100), -6, 1);
    auto stereo = performerFor(STEREO)->getSample(BLOCK);
    EXPECT_NEAR(stereo->getChannelSample(0, 40), 40 * 0.5011872, 1e-4);
    EXPECT_NEAR(stereo->getChannelSample(1, 40), 40.5 * 0.5011872, 1e-4);

    auto monoPerformance = std::make_shared<ListPerformance>();
    monoPerformance->addElement(place(0, std::make_shared<ConstantSource>(MONO, 100, 1), -6, -1));
    auto mono = AudioPerformer(monoPerformance, MONO).getSample(BLOCK);
    EXPECT_NEAR(mono->getChannelSample(0, 40), 0.5011872, 1e-6);
}

TEST_F(AudioPerformerTest, DirectSourceIsFilledAndReadInPlaceUntilItsPointerIsZero) {
    auto source = std::make_shared<LoggingDirectSource>(STEREO, 10000, 5000);
    add(0, source);
    auto performer = performerFor();
    auto first = performer->getSample(BLOCK);
    auto second = performer->getSample(BLOCK);
    auto third = performer->getSample(BLOCK);
    // Each fill names the end of the frames wanted, capped at the source length: 4096, 8192, then
    // 10000 instead of 12288. The pointer of the last wanted frame is probed next. Frame 4095 lies
    // below the 5000 given to the source and is read in place; 8191 and 9999 lie above, so
    // getSample delivers the frames, finally 10000 - 8192 = 1808.
    EXPECT_EQ(source->log, (std::vector<std::string>{
                               "fill 4096", "getSamplePointer 4095", "useSample 4096", "getSamplePointer 0", // mix
                               "fill 8192", "getSamplePointer 8191", "getSample 4096",                      //
                               "fill 10000", "getSamplePointer 9999", "getSample 1808"}));
    expectRun(*first, 0, 4096, 0);
    expectRun(*second, 0, 4096, 4096);
    expectRun(*third, 0, 1808, 8192);
}

namespace {
struct FormatCase {
    AudioDescriptor performer, source;
};
class IncompatibleFormats : public PerformerFixture, public testing::TestWithParam<FormatCase> {};
} // namespace

TEST_P(IncompatibleFormats, RequestFailsAndLeavesDueEntriesActiveAndReset) {
    const FormatCase& formats = GetParam();
    auto good = std::make_shared<CountingSource>(std::make_shared<ConstantSource>(formats.performer, 100));
    auto bad = std::make_shared<ConstantSource>(formats.source, 100);
    bad->getSample(7);
    auto goodEntry = add(0, good);
    auto badEntry = add(10, bad);
    auto performer = performerFor(formats.performer);

    EXPECT_EQ(errorOf([&] { performer->getSample(BLOCK); }), INCOMPATIBLE);
    EXPECT_EQ(performer->position(), 0);
    EXPECT_EQ(bad->position(), 0);
    EXPECT_EQ(good->requests, 1); // mixed before the failing entry was reached
    EXPECT_TRUE(isActive(goodEntry));
    EXPECT_TRUE(isActive(badEntry));
    // The position did not move and the bad entry is still active, so a repeated request fails
    // again instead of skipping it.
    EXPECT_EQ(errorOf([&] { performer->getSample(BLOCK); }), INCOMPATIBLE);
    EXPECT_EQ(performer->position(), 0);
}

// A different rate fails even with equal channel counts, and a stereo source does not fit a mono
// performer even at the same rate.
INSTANTIATE_TEST_SUITE_P(AudioPerformerTest, IncompatibleFormats,
                         testing::Values(FormatCase{STEREO, AudioDescriptor(22050, 1)},
                                         FormatCase{AudioDescriptor(44100, 1), STEREO},
                                         FormatCase{STEREO, AudioDescriptor(22050, 2)},
                                         FormatCase{AudioDescriptor(44100, 1), AudioDescriptor(22050, 1)}),
    [](const auto& param) {
        const FormatCase& c = param.param;
        return halcyra::test::caseName(c.performer.rate(), "Hz", c.performer.channels(), "ch_from", c.source.rate(), "Hz", c.source.channels(), "ch");
    });

TEST_F(AudioPerformerTest, RewindPlaysTheSameBlocksAgain) {
    // The four entries span frames 100 to 5100, 3000 to 9000, 4000 to 7000 and 8000 to 11000, ends
    // exclusive. Two blocks end at 8192, which is 192 frames into the cached one.
    add(100, frameIndexSample(STEREO, 5000));
    add(3000, std::make_shared<FrameIndexSource>(STEREO, 6000), -3);
    add(4000, frameIndexSample(MONO, 3000), 0, 0.3);
    CacheFilter cache(std::make_shared<FrameIndexSource>(STEREO, 3000));
    add(8000, cache.clone());
    auto performer = performerFor();
    auto pass = [&](int blocks) {
        std::vector<Sample::ChannelData> out;
        for (int i = 0; i < blocks; ++i) out.push_back(performer->getSample(BLOCK)->channelData());
        performer->resetPosition();
        return out;
    };
    // The first pass stops while the cached entry sounds: nothing of it may leak into the next.
    const auto interrupted = pass(2);
    const auto full = pass(3);
    EXPECT_EQ(interrupted[0], full[0]);
    EXPECT_EQ(interrupted[1], full[1]);
    EXPECT_EQ(pass(3), full);
    EXPECT_NE(full[2][0][0], 0);
    EXPECT_EQ(performer->position(), 0);
}

TEST_F(AudioPerformerTest, LengthIsASnapshotAndEntriesAddedLaterSoundIfStillAhead) {
    add(0, frameIndexSample(STEREO, 100));
    auto performer = performerFor();
    EXPECT_EQ(performer->frameCount(), 100);
    performer->getSample(BLOCK);
    auto behind = add(200, frameIndexSample(STEREO, 10));
    add(5000, frameIndexSample(STEREO, 10000));
    EXPECT_EQ(performer->frameCount(), 100);
    // 5000 - 4096 = 904 silent frames, then 8192 - 5000 = 3192 sounding ones. The frameCount of
    // 100 does not stop getSample from mixing beyond it.
    expectRun(*performer->getSample(BLOCK), 904, 3192, 0);
    EXPECT_EQ(behind.use_count(), 2); // never became due in this pass

    performer->setDuration(2.5);
    EXPECT_EQ(performer->frameCount(), 110250);
    EXPECT_DOUBLE_EQ(performer->duration(), 2.5);
    performer->setFrameCount(10.5);
    EXPECT_EQ(performer->frameCount(), 10.5);
}

// Used to dereference the missing performance and crash.
TEST(AudioPerformerErrors, WithoutAPerformanceFailsInsteadOfCrashing) {
    EXPECT_EQ(errorOf([] { AudioPerformer performer(nullptr, STEREO); }), "AudioPerformer needs a performance.");
}

TEST_F(AudioPerformerTest, ClonePlaysTheEntriesAtUnitLevelAndTheirRecomputedStarts) {
    // The clone places entries by their start in seconds, without the half frame that place()
    // adds: 15 / 44100 * 44100 comes out just below 15 in double arithmetic and floors to 14.
    add(15, frameIndexSample(STEREO, 100), -6, 0.5);
    add(30, std::make_shared<ConstantSource>(MONO, 10, 1), -6, 1);
    auto performer = performerFor();
    performer->mixGain = -6;
    performer->setFrameCount(12345);
    auto copy = std::dynamic_pointer_cast<AudioPerformer>(performer->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mixGain, 0);
    EXPECT_EQ(copy->frameCount(), 12345);
    EXPECT_EQ(copy->descriptor(), STEREO);
    auto block = copy->getSample(BLOCK);
    // Looks at the right channel because source frame 0 is 0 on the left, which could not be told
    // from silence.
    EXPECT_EQ(block->getChannelSample(1, 13), 0);
    EXPECT_EQ(block->getChannelSample(1, 14), 0.5); // source frame 0 at factor 1: 15 -> 14
    EXPECT_EQ(block->getChannelSample(0, 28), 14);
    EXPECT_NEAR(block->getChannelSample(0, 29), 15 + 0.7079458, 1e-5); // the mono entry, centred: 30 -> 29
    EXPECT_EQ(performer->position(), 0);
}
