/*
 * Checks which pitches and velocities a sample zone answers to, and what playback template it
 * builds from a recording. A SamplePitchRange answers by pitch and picks one of its
 * SampleVelocityRange entries by velocity, in the order they were added. An entry has no source
 * until it gets a recording, so the selection tests can add null ones. The later tests hand in
 * ramp recordings and read shift, frames and length off the source without rendering any sound.
 */
#include "instruments/SamplePitchRange.h"
#include "instruments/SampleVelocityRange.h"
#include "instruments/SamplerSource.h"

#include "instruments/RecordingFixtures.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace halcyra {
namespace {

using test::rampRecording;

TEST(SamplePitchRange, ServesItsSpanInclusiveAndARootAloneServesOnlyItself) {
    const SamplePitchRange bass(Pitch(12), Pitch(9), Pitch(17)); // C1 over A0..F1
    EXPECT_FALSE(bass.matchesPitch(Pitch(8)));
    EXPECT_TRUE(bass.matchesPitch(Pitch(9)));
    EXPECT_TRUE(bass.matchesPitch(Pitch(17)));
    EXPECT_FALSE(bass.matchesPitch(Pitch(18)));

    const SamplePitchRange middle(Pitch(48));
    EXPECT_EQ(middle.minPitch, Pitch(48));
    EXPECT_EQ(middle.maxPitch, Pitch(48));
    EXPECT_FALSE(middle.matchesPitch(Pitch(47)));
    EXPECT_TRUE(middle.matchesPitch(Pitch(48)));
    EXPECT_FALSE(middle.matchesPitch(Pitch(49)));
}

TEST(SamplePitchRange, ARangeWithoutARootServesEveryPitch) {
    // The span 40 to 41 is given but has no effect: with no root, even -20 and 200 match.
    const SamplePitchRange anything(std::nullopt, Pitch(40), Pitch(41));
    EXPECT_TRUE(anything.matchesPitch(Pitch(-20)));
    EXPECT_TRUE(anything.matchesPitch(Pitch(200)));
}

TEST(SamplePitchRange, TheFirstVelocityRangeThatServesTheVelocityWins) {
    SamplePitchRange split(Pitch(48));
    const auto soft = split.addSample(nullptr, 0, 63);
    const auto loud = split.addSample(nullptr, 64, 127);
    EXPECT_EQ(split.findSample(0), soft);
    EXPECT_EQ(split.findSample(63), soft);
    EXPECT_EQ(split.findSample(64), loud);
    EXPECT_EQ(split.findSample(127), loud);
    // Velocities are compared as fractions, without rounding, so 63.5 falls into the gap between
    // 63 and 64 and finds nothing.
    EXPECT_EQ(split.findSample(63.5), nullptr);
    EXPECT_EQ(split.findSample(128), nullptr);

    SamplePitchRange overlapping(Pitch(48));
    const auto all = overlapping.addSample(nullptr, 0, 127);
    overlapping.addSample(nullptr, 100, 127);
    // 110 lies in both ranges; the one added first wins, so a narrower layer added later is hidden
    // by a wide one.
    EXPECT_EQ(overlapping.findSample(110), all);
    EXPECT_EQ(overlapping.velocityMap.size(), 2u);
}

TEST(SampleVelocityRange, KeepsItsValuesAndStartsWithoutSourceOrCache) {
    const SampleVelocityRange zone(nullptr, 10, 90, 5, 56765, 86247, -3, 30, 1.5);
    EXPECT_EQ(zone.minVelocity, 10);
    EXPECT_EQ(zone.maxVelocity, 90);
    EXPECT_EQ(zone.start, 5u);
    EXPECT_EQ(zone.loopStart, 56765u);
    EXPECT_EQ(zone.loopEnd, 86247u);
    EXPECT_EQ(zone.tuning, -3);
    EXPECT_EQ(zone.loopDecay, 30);
    EXPECT_EQ(zone.gain, 1.5);
    EXPECT_EQ(zone.source, nullptr);
    EXPECT_TRUE(zone.sourceCache.empty());
}

struct LoopCase {
    std::uint32_t loopStart;
    std::uint32_t loopEnd;
    bool loops;
};

class SampleVelocityRangeLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SampleVelocityRangeLoop, LoopsOnlyWithBothLoopPoints) {
    const LoopCase c = GetParam();
    SampleVelocityRange zone(nullptr, 0, 127, 250, c.loopStart, c.loopEnd);
    zone.setSample(rampRecording(90000));
    ASSERT_TRUE(zone.source);
    EXPECT_EQ(zone.source->frequencyShift, 1);
    EXPECT_EQ(zone.source->firstFrame, 250);
    // With one loop point missing, the other is dropped too: {56765, 0} leaves both source frames
    // at 0.
    EXPECT_EQ(zone.source->startFrame, c.loops ? c.loopStart : 0);
    EXPECT_EQ(zone.source->endFrame, c.loops ? c.loopEnd : 0);
    // A looping source reports 30 s, 30 * 44,100 = 1,323,000 frames, whatever its first frame. One
    // that plays once reports what is left after it: 90,000 - 250 = 89,750.
    EXPECT_EQ(zone.source->frameCount(), c.loops ? 1323000 : 90000 - 250);
}

INSTANTIATE_TEST_SUITE_P(LoopPoints, SampleVelocityRangeLoop,
                         ::testing::Values(LoopCase{56765, 86247, true}, LoopCase{0, 86247, false},
                                           LoopCase{56765, 0, false}, LoopCase{0, 0, false}),
    [](const auto& param) { return halcyra::test::caseName("loop", param.param.loopStart, "to", param.param.loopEnd); });

TEST(SampleVelocityRange, TheTemplatePlaysAt44100HzWithTheRecordingsChannels) {
    SampleVelocityRange zone(nullptr);
    auto recording = rampRecording(1000, 22050, 1);
    zone.setSample(recording);
    ASSERT_TRUE(zone.source);
    EXPECT_EQ(zone.source->descriptor(), AudioDescriptor(44100, 1));
    EXPECT_EQ(zone.source->generator(), recording);
    // 1,000 frames at 22,050 Hz take twice as many at 44,100 Hz to last as long.
    EXPECT_EQ(zone.source->frameCount(), 2000);
}

TEST(SampleVelocityRange, NoRecordingKeepsTheSourceItHasAndANewOneReplacesIt) {
    SampleVelocityRange zone(rampRecording(100));
    const auto first = zone.source;
    ASSERT_TRUE(first);
    zone.setSample(nullptr);
    EXPECT_EQ(zone.source, first);
    zone.setSample(rampRecording(200));
    // Comparing pointers shows that a new source was built, not the old one given another
    // recording.
    EXPECT_NE(zone.source, first);
    EXPECT_EQ(zone.source->frameCount(), 200);
}

} // namespace
} // namespace halcyra
