/*
 * Checks a modulation line: keyframes kept in order of position, values interpolated between them,
 * and blocks cut into segments at the keyframes inside. Most tests build a line with keyframe() or
 * lineWith(), then look at the stored positions, at single values or at the list from
 * getSegments(), which holds start and end positions in pairs. A block's pairs can be handed to
 * getModForRange() one by one, as the last test does. Keyframes are expected to come in twos, so a
 * block with an odd number inside must be mended and logged, and a log capture tells the two cases
 * apart.
 */
#include "halcyra3/modulation/LineData.h"
#include "halcyra3/utils/DebugLog.h"
#include "support/Errors.h"
#include "support/StepModulation.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace halcyra;

namespace {

// Must match the logged text, as the odd-count tests look for it in the captured lines.
constexpr const char* kMissingKeyframe = "Missing modulation keyframe condition.";

ModulationKeyframePtr keyframe(double position, double value = 0) {
    return std::make_shared<ModulationKeyframe>(position, value);
}

std::vector<double> positionsOf(const std::vector<ModulationKeyframePtr>& keyframes) {
    std::vector<double> positions;
    for (const auto& k : keyframes) positions.push_back(k->position);
    return positions;
}

// y0, y1, y2, y3 of a Mod, comparable at once.
std::vector<double> valuesOf(const Mod& mod) { return {mod.y0, mod.y1, mod.y2, mod.y3}; }

// The values follow the positions, 200 giving 2, and the keyframes are added in the order given,
// so an unsorted list tests the sorting too. The line already has its own keyframe at 0, so an
// empty list still leaves one.
LineData lineWith(const std::vector<double>& positions) {
    LineData line;
    for (double p : positions) line.addKeyframe(keyframe(p, p / 100));
    return line;
}

} // namespace

TEST(LineData, NewLineIsZeroEverywhereAndOneSegment) {
    LineData line;
    ASSERT_EQ(line.keyframes().size(), 1u);
    EXPECT_EQ(line.keyframes()[0]->position, 0);
    EXPECT_EQ(line.keyframes()[0]->value, 0);
    for (double p : {0.0, 100.0, 999.0}) EXPECT_EQ(line.getValueAtPosition(p), 0) << p;
    // One pair that spans the block: the built-in keyframe at 0 lies on the block's start and
    // causes no cut.
    EXPECT_EQ(line.getSegments(0, 511), (std::vector<double>{0, 511}));
    EXPECT_EQ(valuesOf(line.getModForRange(0, 511)), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(line.rate(), 44100u);
    EXPECT_EQ(LineData(48000).rate(), 48000u);
}

struct ValueCase {
    double position;
    double expected;
};

class LineDataValue : public testing::TestWithParam<ValueCase> {};

TEST_P(LineDataValue, InterpolatesBetweenKeyframesAndHoldsTheLastValue) {
    LineData line;
    // With the built-in keyframe this gives a ramp from 0 at 0 to 1 at 100, so position 25 must
    // yield 0.25.
    line.addKeyframe(keyframe(100, 1));
    EXPECT_DOUBLE_EQ(line.getValueAtPosition(GetParam().position), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Line0To100, LineDataValue,
                         testing::Values(ValueCase{0, 0}, ValueCase{25, 0.25}, ValueCase{50, 0.5},
                                         ValueCase{100, 1}, ValueCase{150, 1}, ValueCase{1e9, 1},
                                         // Before the first keyframe the line holds its value.
                                         ValueCase{-50, 0}),
    [](const auto& param) { return halcyra::test::caseName("at", param.param.position); });

TEST(LineData, KeyframesAddedOutOfOrderAreFoundInOrder) {
    LineData line;
    const auto at200 = keyframe(200, 2);
    const auto at100 = keyframe(100, 1);
    line.addKeyframe(at200);
    line.addKeyframe(at100);
    // Halfway between 1 at 100 and 2 at 200. Without sorting, the neighbours found for 150 would
    // be the wrong ones.
    EXPECT_DOUBLE_EQ(line.getValueAtPosition(150), 1.5);
    EXPECT_DOUBLE_EQ(line.getValueAtPosition(50), 0.5);
    EXPECT_EQ(positionsOf(line.keyframes()), (std::vector<double>{0, 100, 200}));
    // The line keeps the very objects it was given.
    EXPECT_EQ(line.keyframes()[1], at100);
    EXPECT_EQ(line.keyframes()[2], at200);
}

TEST(LineData, KeyframesSharingAPositionKeepTheirInsertionOrder) {
    LineData line;
    const auto first = keyframe(100, 1);
    const auto second = keyframe(100, 5);
    line.addKeyframe(keyframe(300, 3));
    line.addKeyframe(first);
    line.addKeyframe(keyframe(50, 0));
    line.addKeyframe(second);
    ASSERT_EQ(positionsOf(line.keyframes()), (std::vector<double>{0, 50, 100, 100, 300}));
    EXPECT_EQ(line.keyframes()[2], first);
    EXPECT_EQ(line.keyframes()[3], second);
    // Two keyframes at one position make a jump; exactly on it the first one's value, 1, counts
    // and not the 5 of the second.
    EXPECT_EQ(line.getValueAtPosition(100), 1);
}

TEST(LineData, AKeyframeWithoutAPositionSortsLastAndLeavesTheOthersInOrder) {
    LineData line;
    // NaN compares false with every number, so a sort that used a plain "less than" would have no
    // valid order. It is added first so that both later insertions have to cope with it.
    line.addKeyframe(keyframe(std::numeric_limits<double>::quiet_NaN(), 9));
    line.addKeyframe(keyframe(200, 2));
    line.addKeyframe(keyframe(100, 1));
    const auto positions = positionsOf(line.keyframes());
    ASSERT_EQ(positions.size(), 4u);
    // Only the first three can be compared as a list, because NaN is not equal even to itself; the
    // fourth is tested with isnan.
    EXPECT_EQ(std::vector<double>(positions.begin(), positions.begin() + 3), (std::vector<double>{0, 100, 200}));
    EXPECT_TRUE(std::isnan(positions[3]));
    EXPECT_DOUBLE_EQ(line.getValueAtPosition(150), 1.5);
}

struct RangeCase {
    double from;
    // -1 stands for an open end, so the search runs to the last keyframe.
    double to;
    std::vector<double> expected;
};

class LineDataGetKeyframes : public testing::TestWithParam<RangeCase> {};

TEST_P(LineDataGetKeyframes, ReturnsTheKeyframesInsideTheInclusiveRange) {
    LineData line = lineWith({300, 100, 200});
    // The line holds 0, 100, 200 and 300, the 0 being its own; that is why it turns up in the case
    // that starts at 0.
    EXPECT_EQ(positionsOf(line.getKeyframes(GetParam().from, GetParam().to)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, LineDataGetKeyframes,
    testing::Values(RangeCase{0, -1, {0, 100, 200, 300}},      // the whole line
                    RangeCase{100, -1, {100, 200, 300}},       // a start only: the last one included
                    RangeCase{300, -1, {300}},
                    RangeCase{100, 200, {100, 200}},           // both bounds inclusive
                    RangeCase{100.5, 199.5, {}},
                    RangeCase{150, 160, {}},
                    RangeCase{301, -1, {}}),
    [](const auto& param) { return halcyra::test::caseName("from", param.param.from, "to", param.param.to); });

TEST(LineData, GetKeyframesReturnsANewList) {
    LineData line = lineWith({100});
    auto found = line.getKeyframes();
    found.clear();
    // The built-in keyframe and the one at 100: clearing the result must not empty the line.
    EXPECT_EQ(line.keyframes().size(), 2u);
}

TEST(LineData, ModForRangeRampsFromTheValueAtFromToTheValueAtTo) {
    LineData line;
    line.addKeyframe(keyframe(100, 1));
    // y1 and y2 are the line's values at the two ends of the range, and here y0 and y3 repeat
    // them, so the curve stays flat outside the range.
    EXPECT_EQ(valuesOf(line.getModForRange(0, 100)), (std::vector<double>{0, 0, 1, 1}));
    const Mod half = line.getModForRange(25, 50);
    EXPECT_DOUBLE_EQ(half.y1, 0.25);
    EXPECT_DOUBLE_EQ(half.y2, 0.5);
}

struct SegmentCase {
    std::vector<double> keyframes;
    std::vector<double> expected;
};

class LineDataSegments : public testing::TestWithParam<SegmentCase> {};

TEST_P(LineDataSegments, CutsTheBlockAtInsideKeyframesWithoutLogging) {
    LineData line = lineWith(GetParam().keyframes);
    // Has to exist before getSegments() is called in order to catch what that call logs.
    DebugLog::Capture log;
    EXPECT_EQ(line.getSegments(0, 511), GetParam().expected);
    EXPECT_TRUE(log.lines().empty());
}

// Two keyframes inside turn one pair into two: 255 and 256 give 0 to 255 and 256 to 511. Keyframes
// on the bounds or outside are left out before the count is judged, which is why a single one at
// 511 logs nothing.
INSTANTIATE_TEST_SUITE_P(
    EvenCounts, LineDataSegments,
    testing::Values(SegmentCase{{}, {0, 511}},
                    SegmentCase{{255, 256}, {0, 255, 256, 511}},
                    SegmentCase{{256, 255}, {0, 255, 256, 511}},
                    SegmentCase{{511}, {0, 511}},              // keyframes at the bounds add nothing
                    SegmentCase{{600, 700}, {0, 511}},         // outside the block
                    SegmentCase{{255, 255}, {0, 255, 255, 511}}, // one position twice
                    SegmentCase{{100, 101, 400, 401}, {0, 100, 101, 400, 401, 511}}),
    [](const auto& param) { return halcyra::test::caseName("keyframes", param.param.keyframes); });

TEST(LineData, SegmentsOfALaterBlockIgnoreKeyframesBeforeIt) {
    LineData line = lineWith({255, 256});
    EXPECT_EQ(line.getSegments(512, 1023), (std::vector<double>{512, 1023}));
}

class LineDataOddSegments : public testing::TestWithParam<SegmentCase> {};

// An unpaired inside keyframe is logged; the list is mended so that its pairs still cover the
// block from `from` to `to` and never leave it.
TEST_P(LineDataOddSegments, LogsTheMissingKeyframeAndStillYieldsSafePairs) {
    LineData line = lineWith(GetParam().keyframes);
    DebugLog::Capture log;
    const auto segments = line.getSegments(0, 511);
    EXPECT_TRUE(log.contains(kMissingKeyframe));
    EXPECT_EQ(segments, GetParam().expected);

    // Asserted, not just expected, because the checks below rely on complete pairs.
    ASSERT_EQ(segments.size() % 2, 0u);
    EXPECT_EQ(segments.front(), 0);
    EXPECT_EQ(segments.back(), 511);
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2) {
        EXPECT_GE(segments[i], 0);
        EXPECT_LE(segments[i], segments[i + 1]);
        EXPECT_LE(segments[i + 1], 511);
    }
}

// The missing partner is set one position after the last keyframe, so 255 gets 256. It is held to
// the end of the block: 510.5 would get 511.5, which becomes 511 and leaves an empty last pair,
// 511 to 511.
INSTANTIATE_TEST_SUITE_P(
    OddCounts, LineDataOddSegments,
    testing::Values(SegmentCase{{255}, {0, 255, 256, 511}},
                    SegmentCase{{1}, {0, 1, 2, 511}},
                    SegmentCase{{510}, {0, 510, 511, 511}},
                    SegmentCase{{510.5}, {0, 510.5, 511, 511}},
                    SegmentCase{{100, 101, 300}, {0, 100, 101, 300, 301, 511}}),
    [](const auto& param) { return halcyra::test::caseName("keyframes", param.param.keyframes); });

// A null keyframe used to be stored and crashed the sort of the next insertion or search.
TEST(LineData, AddingNoKeyframeFailsAndLeavesTheLineAsItWas) {
    LineData line;
    line.addKeyframe(keyframe(100, 1));
    EXPECT_EQ(test::errorOf([&] { line.addKeyframe(nullptr); }), "LineData.addKeyframe() needs a keyframe.");
    // Another insertion after the refused one shows that nothing was left behind to disturb the
    // sorting.
    line.addKeyframe(keyframe(50, 2));
    EXPECT_EQ(positionsOf(line.keyframes()), (std::vector<double>{0, 50, 100}));
    // Halfway between 2 at 50 and 1 at 100.
    EXPECT_EQ(line.getValueAtPosition(75), 1.5);
}

TEST(LineData, AModulationWritesItsKeyframesThroughTheContract) {
    LineData line;
    // Expected to hold 0 up to 255 and 2 from 256 on. The jump lies between the two pairs, so
    // within each pair the value is constant.
    test::StepModulation step(255, 2);
    step.realize(line);
    const auto segments = line.getSegments(0, 511);
    ASSERT_EQ(segments, (std::vector<double>{0, 255, 256, 511}));
    EXPECT_EQ(valuesOf(line.getModForRange(segments[0], segments[1])), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(valuesOf(line.getModForRange(segments[2], segments[3])), (std::vector<double>{2, 2, 2, 2}));
}
