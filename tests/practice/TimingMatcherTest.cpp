#include "halcyra3/practice/TimingMatcher.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace halcyra;

namespace {

using test::errorOf;
using Type = TimingEvent::Type;

// Not 44,100: the matcher counts at the rate it is given.
constexpr double RATE = 48000;
constexpr double LATENCY = 256; // frames from a key's press to where it lands
constexpr double MS = RATE / 1000;

PracticeNote note(std::size_t index, long bar, int key, double due, double velocity = 80) {
    return {index, bar, 1.0 + static_cast<double>(index % 4), key, velocity, due};
}

// A key pressed `offsetMs` from the note due at `due`, as it lands on the output clock.
PlayedKey pressed(int key, double due, double offsetMs, double velocity = 90) {
    return {key, velocity, due + offsetMs * MS + LATENCY};
}

struct Take {
    std::vector<TimingEvent> events;
    TimingMatcher matcher;

    explicit Take(double windowMs = TimingMatcher::DEFAULT_WINDOW_MS)
        : matcher(RATE, LATENCY, [this](const TimingEvent& e) { events.push_back(e); }, windowMs) {}

    std::vector<Type> types() const {
        std::vector<Type> found;
        for (const TimingEvent& e : events) found.push_back(e.type);
        return found;
    }
};

TEST(TimingMatcher, OffsetsArePlayedMinusDueAtTheHeardFrameInMilliseconds) {
    Take take;
    const double dues[] = {24000, 48000, 72000};
    const double offsets[] = {-40, 0, 35};
    for (std::size_t i = 0; i < 3; ++i) take.matcher.addNote(note(i, 1, 60 + static_cast<int>(i), dues[i]));
    for (std::size_t i = 0; i < 3; ++i) take.matcher.keyDown(pressed(60 + static_cast<int>(i), dues[i], offsets[i], 70 + 10.0 * i));

    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Match, Type::Match}));
    for (std::size_t i = 0; i < 3; ++i) {
        const TimingEvent& e = take.events[i];
        EXPECT_EQ(e.note.index, i);
        EXPECT_EQ(e.note.dueFrame, dues[i]);
        EXPECT_EQ(e.played.frame, dues[i] + offsets[i] * MS + LATENCY);
        EXPECT_EQ(e.heardFrame, dues[i] + offsets[i] * MS);
        EXPECT_DOUBLE_EQ(e.offsetMs, offsets[i]);
        EXPECT_EQ(e.played.velocity, 70 + 10.0 * i);
        EXPECT_EQ(e.bar, 1);
    }
}

TEST(TimingMatcher, AKeyOfNoNoteInItsWindowIsWrongAndANoteNobodyPlayedIsMissedOnceTheClockPassesItsWindow) {
    Take take;
    take.matcher.addNote(note(0, 1, 60, 48000));
    take.matcher.addNote(note(1, 2, 64, 96000));
    take.matcher.keyDown(pressed(62, 48000, 5)); // beside the note's key
    take.matcher.keyDown(pressed(5, 96000, 0));  // below the piano
    EXPECT_TRUE(take.events.empty()) << "decided before their windows had passed";

    // The first note's window ends 200 ms after it is due, heard; the clock counts landing frames.
    const double firstEnd = 48000 + 200 * MS + LATENCY;
    take.matcher.advanceTo(firstEnd);
    EXPECT_TRUE(take.events.empty()) << "a key may still land on the window's last frame";
    take.matcher.advanceTo(firstEnd + 1);
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Missed});
    EXPECT_EQ(take.events[0].note.index, 0u);
    take.matcher.advanceTo(firstEnd + 5 * MS + 1);
    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Missed, Type::Wrong}));
    EXPECT_EQ(take.events[1].played.key, 62);
    EXPECT_EQ(take.events[1].bar, 1) << "a wrong key counts in the bar of the note nearest in time";

    take.matcher.finish();
    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Missed, Type::Wrong, Type::Missed, Type::Wrong}));
    EXPECT_EQ(take.events[2].note.index, 1u);
    EXPECT_EQ(take.events[3].played.key, 5);
    EXPECT_EQ(take.events[3].bar, 2);
    EXPECT_EQ(take.matcher.summary().take.missed, 2u);
    EXPECT_EQ(take.matcher.summary().take.wrong, 2u);
    EXPECT_EQ(take.matcher.summary().take.played, 0u);
}

TEST(TimingMatcher, EachKeyTakesTheNearestUnmatchedNoteOfItsKey) {
    Take take;
    // Two Cs 300 ms apart and a chord C E G between them.
    take.matcher.addNote(note(0, 1, 60, 0));
    take.matcher.addNote(note(1, 1, 60, 300 * MS));
    take.matcher.addNote(note(2, 2, 64, 150 * MS));
    take.matcher.addNote(note(3, 2, 67, 150 * MS));
    take.matcher.keyDown(pressed(60, 0, 160));  // 160 ms after the first C, 140 before the second
    take.matcher.keyDown(pressed(60, 0, 10));   // the first C is the nearest unmatched one now
    take.matcher.keyDown(pressed(67, 0, 149));  // the chord's keys each take their own note
    take.matcher.keyDown(pressed(64, 0, 152));
    take.matcher.keyDown(pressed(60, 0, 100));  // both Cs taken: wrong, once its window has passed
    take.matcher.advanceTo(1e9);

    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Match, Type::Match, Type::Match, Type::Wrong}));
    EXPECT_EQ(take.events[0].note.index, 1u);
    EXPECT_DOUBLE_EQ(take.events[0].offsetMs, -140);
    EXPECT_EQ(take.events[1].note.index, 0u);
    EXPECT_DOUBLE_EQ(take.events[1].offsetMs, 10);
    EXPECT_EQ(take.events[2].note.index, 3u);
    EXPECT_DOUBLE_EQ(take.events[2].offsetMs, -1);
    EXPECT_EQ(take.events[3].note.index, 2u);
    EXPECT_DOUBLE_EQ(take.events[3].offsetMs, 2);
}

TEST(TimingMatcher, TheWindowIsSettableAndANoteHandedInLateClaimsAWaitingKey) {
    struct Case {
        double windowMs;
        double offsetMs;
        bool matched;
    };
    for (const Case c : {Case{200, 199.5, true}, Case{200, 200, true}, Case{200, 201, false}, Case{300, 250, true},
                         Case{300, -301, false}, Case{50, -49, true}, Case{50, 60, false}}) {
        Take take(c.windowMs);
        take.matcher.addNote(note(0, 1, 60, 96000));
        take.matcher.keyDown(pressed(60, 96000, c.offsetMs));
        take.matcher.finish();
        ASSERT_EQ(take.events.size(), c.matched ? 1u : 2u) << c.windowMs << " ms window, " << c.offsetMs << " ms off";
        EXPECT_EQ(take.events[0].type == Type::Match, c.matched) << c.windowMs << " ms window, " << c.offsetMs << " ms off";
    }

    // A key that comes before its note is known waits for it.
    Take take;
    take.matcher.keyDown(pressed(72, 48000, -30));
    take.matcher.advanceTo(48000);
    EXPECT_TRUE(take.events.empty());
    take.matcher.addNote(note(0, 3, 72, 48000));
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Match});
    EXPECT_DOUBLE_EQ(take.events[0].offsetMs, -30);
    // A note handed in after the clock has passed its window is missed at once.
    take.matcher.advanceTo(200000);
    take.matcher.addNote(note(1, 3, 74, 48000));
    EXPECT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Missed}));
    take.matcher.setWindowMs(500);
    EXPECT_EQ(take.matcher.windowMs(), 500);
}

TEST(TimingMatcher, SummarisesEachBarAndTheTake) {
    Take take;
    // Bar 1: offsets -40, 0, +35 ms; bar 2: +70 ms, a missed note and a wrong key.
    const double offsets[] = {-40, 0, 35, 70};
    for (std::size_t i = 0; i < 4; ++i) {
        const double due = 24000.0 * static_cast<double>(i + 1);
        take.matcher.addNote(note(i, i < 3 ? 1 : 2, 60, due, 80));
        take.matcher.keyDown(pressed(60, due, offsets[i], 100 - 10.0 * static_cast<double>(i)));
    }
    take.matcher.addNote(note(4, 2, 62, 120000, 40));
    take.matcher.keyDown(pressed(66, 120000, 0));
    take.matcher.finish();

    const TimingSummary& summary = take.matcher.summary();
    ASSERT_EQ(summary.bars.size(), 2u);
    const TimingFigures& first = summary.bars.at(1);
    EXPECT_EQ(first.notes, 3u);
    EXPECT_EQ(first.played, 3u);
    EXPECT_EQ(first.missed, 0u);
    EXPECT_EQ(first.wrong, 0u);
    EXPECT_NEAR(first.meanOffsetMs, -5.0 / 3, 1e-9);
    EXPECT_NEAR(first.spreadMs, std::sqrt((1600.0 + 0 + 1225) / 3 - 25.0 / 9), 1e-9);
    EXPECT_NEAR(first.within30, 1.0 / 3, 1e-12);
    EXPECT_NEAR(first.within60, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(first.meanVelocity, 90);
    EXPECT_DOUBLE_EQ(first.meanScoreVelocity, 80);

    const TimingFigures& second = summary.bars.at(2);
    EXPECT_EQ(second.notes, 2u);
    EXPECT_EQ(second.played, 1u);
    EXPECT_EQ(second.missed, 1u);
    EXPECT_EQ(second.wrong, 1u);
    EXPECT_DOUBLE_EQ(second.meanOffsetMs, 70);
    EXPECT_DOUBLE_EQ(second.spreadMs, 0);
    EXPECT_EQ(second.within60, 0);
    EXPECT_DOUBLE_EQ(second.meanVelocity, 70);

    const TimingFigures& all = summary.take;
    EXPECT_EQ(all.notes, 5u);
    EXPECT_EQ(all.played, 4u);
    EXPECT_EQ(all.missed, 1u);
    EXPECT_EQ(all.wrong, 1u);
    EXPECT_NEAR(all.meanOffsetMs, 65.0 / 4, 1e-9);
    EXPECT_NEAR(all.spreadMs, std::sqrt((1600.0 + 0 + 1225 + 4900) / 4 - (65.0 / 4) * (65.0 / 4)), 1e-9);
    EXPECT_DOUBLE_EQ(all.within30, 0.25);
    EXPECT_DOUBLE_EQ(all.within60, 0.75);
    EXPECT_DOUBLE_EQ(all.meanVelocity, 85);
}

TEST(TimingMatcher, RefusesBadInputAndKeepsWhatItHad) {
    Take take;
    take.matcher.addNote(note(0, 1, 60, 1000));
    const double nan = std::nan("");
    struct Case {
        std::function<void()> call;
        std::string error;
    };
    const Case cases[] = {
        {[&] { take.matcher.keyDown({128, 90, 1000}); }, "Key must be 0 to 127."},
        {[&] { take.matcher.keyDown({-1, 90, 1000}); }, "Key must be 0 to 127."},
        {[&] { take.matcher.keyDown({60, 0, 1000}); }, "Velocity must be 1 to 127."},
        {[&] { take.matcher.keyDown({60, 128, 1000}); }, "Velocity must be 1 to 127."},
        {[&] { take.matcher.keyDown({60, 90, nan}); }, "Key frame must be a finite number."},
        {[&] { take.matcher.keyDown({60, 90, INFINITY}); }, "Key frame must be a finite number."},
        {[&] { take.matcher.addNote(note(1, 1, 200, 0)); }, "Practice note key must be 0 to 127."},
        {[&] { take.matcher.addNote(note(1, 1, 60, 0, 300)); }, "Practice note velocity must be 0 to 127."},
        {[&] { take.matcher.addNote(note(1, 1, 60, nan)); }, "Practice note due frame must be a finite number."},
        {[&] { take.matcher.setWindowMs(0); }, "Timing window must be above 0 and at most 2000 ms."},
        {[&] { take.matcher.setWindowMs(nan); }, "Timing window must be above 0 and at most 2000 ms."},
        {[&] { take.matcher.setWindowMs(2001); }, "Timing window must be above 0 and at most 2000 ms."},
        {[] { TimingMatcher(0, 0, nullptr); }, "Timing needs a frame rate above 0."},
        {[] { TimingMatcher(INFINITY, 0, nullptr); }, "Timing needs a frame rate above 0."},
        {[] { TimingMatcher(RATE, -1, nullptr); }, "Output latency must be 0 frames or more."},
        {[] { TimingMatcher(RATE, 0, nullptr, -5); }, "Timing window must be above 0 and at most 2000 ms."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.error);
    EXPECT_EQ(take.matcher.windowMs(), TimingMatcher::DEFAULT_WINDOW_MS);
    take.matcher.keyDown({60, 90, 1000 + LATENCY});
    take.matcher.finish();
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Match}) << "a refused call changed what the matcher had";
    EXPECT_EQ(take.events[0].offsetMs, 0);
}

} // namespace
