/*
 * Checks the entry type and the list that an AudioPerformer reads from. An entry turns an onset in
 * seconds into a whole start frame and takes its end from its source. The list accepts entries in
 * any order, presents them sorted by start and answers range queries for the starts within a
 * block. Cloning and the running frame count are checked too, since both depend on how starts and
 * ends are derived.
 */
#include "halcyra3/performance/ListPerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"
#include "support/Errors.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace halcyra;
using halcyra::test::ConstantSource;

namespace {

const AudioDescriptor STEREO(44100, 2);

AudioSourcePtr source(double frames) { return std::make_shared<ConstantSource>(STEREO, frames); }

PerformableAudioSourcePtr entryAt(double frame, double frames = 10) {
    // Half a frame later, so that the floor lands on `frame` whatever the rounding of the division.
    return std::make_shared<PerformableAudioSource>((frame + 0.5) / STEREO.rate(), source(frames));
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// values.
std::vector<double> startsOf(const std::vector<PerformableAudioSourcePtr>& entries) {
    std::vector<double> starts;
    for (const auto& entry : entries) starts.push_back(entry->start());
    return starts;
}

} // namespace

TEST(PerformableAudioSourceTest, StartIsTheFloorOfOnsetTimesRateAndEndFollowsTheSource) {
    auto buffer = std::make_shared<Sample>(STEREO, 100);
    PerformableAudioSource entry(1.5, buffer, -6, 0.25);
    EXPECT_EQ(entry.start(), 66150);
    EXPECT_EQ(entry.end(), 66250);
    EXPECT_DOUBLE_EQ(entry.startTime(), 1.5);
    EXPECT_DOUBLE_EQ(entry.endTime(), 66250.0 / 44100);
    EXPECT_EQ(entry.gain, -6);
    EXPECT_EQ(entry.pan, 0.25);

    entry.setOnset(-0.00001); // -0.441 frames
    // Floor goes down, not towards zero: -0.441 becomes -1, while the 0.99 frames below become 0.
    EXPECT_EQ(entry.start(), -1);
    entry.setOnset(1.0 / 44100 * 0.99);
    EXPECT_EQ(entry.start(), 0);

    // The entry shares the buffer and asks it for its length each time, so end() follows the
    // change at once: 0 + 300.
    buffer->realloc(300);
    EXPECT_EQ(entry.end(), 300);
}

// An entry starting at NaN used to be accepted; added first, it hid every later entry from the
// range queries (each walk stops at it) and broke the ordering the sort relies on.
TEST(ListPerformanceTest, OnsetThatIsNotANumberIsRefused) {
    using test::errorOf;
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    ListPerformance performance;
    EXPECT_EQ(errorOf([&] { performance.addSourceAt(NOT_A_NUMBER, source(10)); }),
              "PerformableAudioSource onset is not a number.");
    auto entry = entryAt(100);
    EXPECT_EQ(errorOf([&] { entry->setOnset(NOT_A_NUMBER); }), "PerformableAudioSource onset is not a number.");
    // A refused onset leaves the old one in force. The range query below also shows that the
    // refused addSourceAt put nothing in the list.
    EXPECT_EQ(entry->start(), 100);
    performance.addElement(entry);
    EXPECT_EQ(startsOf(performance.getElementsInRange(0, 4096)), (std::vector<double>{100}));
}

TEST(ListPerformanceTest, OutOfOrderAddsAreSortedWhenRead) {
    ListPerformance performance;
    for (double start : {100.0, 50.0, 200.0}) performance.addElement(entryAt(start));
    EXPECT_EQ(startsOf(performance.elements()), (std::vector<double>{50, 100, 200}));
    EXPECT_EQ(performance.lastStart(), 200);
}

TEST(ListPerformanceTest, EmptyPerformance) {
    ListPerformance performance;
    EXPECT_EQ(performance.frameCount(), 0);
    // With no entries there is no last start to report, and 0 stands in for it. The refused null
    // entry and null source further down leave the length at 0 as well.
    EXPECT_EQ(performance.lastStart(), 0);
    EXPECT_TRUE(performance.getElementsInRange(0, 4096).empty());
    EXPECT_TRUE(performance.getElementsInRange(-100, 100).empty());
    EXPECT_THROW(performance.addElement(nullptr), Error);
    EXPECT_THROW(performance.addSourceAt(0, nullptr), Error);
    EXPECT_EQ(performance.frameCount(), 0);
}

TEST(ListPerformanceTest, FrameCountIsTheLargestEndSeenWhenAdding) {
    ListPerformance performance;
    performance.addSourceAt(-1, source(10)); // ends at -44090
    // -44100 + 10 = -44090 is negative, but the length starts at 0 and an earlier end does not
    // lower it.
    EXPECT_EQ(performance.frameCount(), 0);

    auto growing = std::make_shared<Sample>(STEREO, 300);
    performance.addSourceAt(0, source(500));
    performance.addSourceAt(0, growing);
    EXPECT_EQ(performance.frameCount(), 500);

    growing->realloc(1000);
    // Both entries start at 0 and the growing one was added last, so it is at the back. Its end is
    // now 1000, yet the length still counts the 300 it had when added, below the other's 500.
    EXPECT_EQ(performance.elements().back()->end(), 1000);
    EXPECT_EQ(performance.frameCount(), 500);
}

TEST(ListPerformanceTest, AddSourceAtPlacesTheSourceWithItsLevelAndPan) {
    ListPerformance performance;
    auto buffer = std::make_shared<Sample>(STEREO, 10);
    performance.addSourceAt(0.5, buffer, -3, -0.5);
    const auto& entry = performance.elements().front();
    EXPECT_EQ(entry->source(), buffer);
    EXPECT_EQ(entry->start(), 22050);
    EXPECT_EQ(entry->gain, -3);
    EXPECT_EQ(entry->pan, -0.5);
}

// One performance, a sequence of queries in the order given: the cursor left by one query must
// never change what the next returns.
TEST(ListPerformanceTest, RangeQueriesReturnExactlyTheStartsInTheHalfOpenRange) {
    ListPerformance performance;
    for (double start : {-5.0, 0.0, 99.0, 100.0, 150.0, 4095.0, 4096.0, 5000.0, 8191.0, 8192.0}) {
        performance.addElement(entryAt(start));
    }
    struct Query {
        double from, to;
        std::vector<double> starts;
    };
    // Neighbouring ranges meet at 100, 4096 and 8192, which are starts themselves: each must
    // appear in the range it opens and not in the one it closes. The order also jumps backwards,
    // runs past the last entry and finally returns to a negative start, so that a cursor left too
    // far along would lose entries.
    const std::vector<Query> queries = {
        {0, 100, {0, 99}},
        {100, 200, {100, 150}},
        {200, 4096, {4095}},
        {4096, 8192, {4096, 5000, 8191}},
        {0, 4096, {0, 99, 100, 150, 4095}}, // after a rewind
        {8192, 12288, {8192}},
        {150, 151, {150}}, // a step back from the end
        {12288, 16384, {}},
        {-10, 0, {-5}},
    };
    for (const Query& query : queries) {
        EXPECT_EQ(startsOf(performance.getElementsInRange(query.from, query.to)), query.starts)
            << "[" << query.from << ", " << query.to << ")";
    }
}

TEST(ListPerformanceTest, RangeQueryReturnsTheEntriesThemselves) {
    ListPerformance performance;
    auto entry = entryAt(10);
    performance.addElement(entry);
    auto found = performance.getElementsInRange(0, 100);
    ASSERT_EQ(found.size(), 1u);
    // The same object, not a copy, so a gain or pan changed through the caller's pointer reaches
    // whoever queries the list.
    EXPECT_EQ(found[0], entry);
}

TEST(ListPerformanceTest, CloneResetsLevelAndPanAndRecomputesStartsFromSeconds) {
    ListPerformance performance;
    performance.addSourceAt(0, source(100), -6, 0.5);
    performance.addElement(entryAt(15, 200));
    performance.elements().back()->gain = -6;
    performance.elements().back()->pan = 0.5;

    auto copy = std::dynamic_pointer_cast<ListPerformance>(performance.clone());
    ASSERT_TRUE(copy);
    const auto& entries = copy->elements();
    ASSERT_EQ(entries.size(), 2u);
    // The original starts at 15, but 15 / 44100 * 44100 falls just short of 15 in double
    // arithmetic and is floored to 14. Start 0 has no such rounding.
    EXPECT_EQ(startsOf(entries), (std::vector<double>{0, 14}));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->gain, 0);
        EXPECT_EQ(entries[i]->pan, 0);
        EXPECT_NE(entries[i]->source(), performance.elements()[i]->source()); // a clone, not the same source
        EXPECT_EQ(entries[i]->source()->frameCount(), performance.elements()[i]->source()->frameCount());
    }
    // The length is worked out anew from the shifted entry, 14 + 200 = 214, rather than copied
    // from the original's 15 + 200 = 215.
    EXPECT_EQ(copy->frameCount(), 214);
    EXPECT_EQ(performance.frameCount(), 215);
}
