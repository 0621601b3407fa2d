/*
 * Checks how a TimingMatcher pairs the keys a player strikes with the notes of a score and reports
 * matches, misses and wrong keys. The tests feed notes and keys to the matcher inside a Take,
 * whose callback collects the events in the order they are decided. Notes are due on heard frames,
 * while keys and advanceTo count landing frames, LATENCY later, so the matcher takes the latency
 * off before it measures. A match comes out at once, but a miss or a wrong key needs advanceTo to
 * pass the window or finish to close the take. playWaited replays wait mode, where awaitNote
 * announces a chord at the stop and addNote starts it on the go-on frame.
 */
#include "halcyra3/practice/TimingMatcher.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// 48 frames to the millisecond: a whole number, so offsets in whole milliseconds give exact frames
// and can be compared with EXPECT_EQ.
constexpr double MS = RATE / 1000;

// The index identifies the note to the matcher, so two calls with the same index mean the same
// note. The due frame carries no latency.
PracticeNote note(std::size_t index, long bar, int key, double due, double velocity = 80) {
    return {index, bar, 1.0 + static_cast<double>(index % 4), key, velocity, due};
}

// A key pressed `offsetMs` from the note due at `due`, as it lands on the output clock.
PlayedKey pressed(int key, double due, double offsetMs, double velocity = 90) {
    // The latency is added here because the matcher takes it off again: a key 40 ms early for
    // frame 24000 is heard at 22080 and lands at 22336.
    return {key, velocity, due + offsetMs * MS + LATENCY};
}

// The events stand before the matcher so that they exist before its callback can run and outlive
// it. The callback holds this, so a Take must stay where it was built: a copy's matcher would
// still write into the first one's events.
struct Take {
    std::vector<TimingEvent> events;
    TimingMatcher matcher;

    explicit Take(double windowMs = TimingMatcher::DEFAULT_WINDOW_MS)
        : matcher(RATE, LATENCY, [this](const TimingEvent& e) { events.push_back(e); }, windowMs) {}

    // Reduces the events to their types in the order decided, so that one comparison checks both
    // the number and the order.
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
    // The keys 60, 61 and 62 differ, so a key can match just one of the notes, whatever its
    // offset.
    for (std::size_t i = 0; i < 3; ++i) take.matcher.addNote(note(i, 1, 60 + static_cast<int>(i), dues[i]));
    for (std::size_t i = 0; i < 3; ++i) take.matcher.keyDown(pressed(60 + static_cast<int>(i), dues[i], offsets[i], 70 + 10.0 * i));

    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Match, Type::Match}));
    for (std::size_t i = 0; i < 3; ++i) {
        const TimingEvent& e = take.events[i];
        EXPECT_EQ(e.note.index, i);
        EXPECT_EQ(e.note.dueFrame, dues[i]);
        // The played frame stays as it landed, latency included; the heard frame below has it
        // taken off. For the first note that is 22336 against 22080.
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
    // Heard at 48240, 5 ms after the first note, so its own window ends 5 ms after that note's.
    // The steps below tell the two endings apart.
    take.matcher.keyDown(pressed(62, 48000, 5)); // beside the note's key
    take.matcher.keyDown(pressed(5, 96000, 0));  // below the piano
    EXPECT_TRUE(take.events.empty()) << "decided before their windows had passed";

    // The first note's window ends 200 ms after it is due, heard; the clock counts landing frames.
    const double firstEnd = 48000 + 200 * MS + LATENCY;
    // 48000 + 9600 + 256 = 57856. The end of the window belongs to it, so the miss is due from
    // 57857 on.
    take.matcher.advanceTo(firstEnd);
    EXPECT_TRUE(take.events.empty()) << "a key may still land on the window's last frame";
    take.matcher.advanceTo(firstEnd + 1);
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Missed});
    EXPECT_EQ(take.events[0].note.index, 0u);
    // The wrong key's window ends at 48240 + 9600 + 256 = 58096, and one frame later it is
    // decided. It has to wait that long because a note handed in late could still claim it.
    take.matcher.advanceTo(firstEnd + 5 * MS + 1);
    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Missed, Type::Wrong}));
    EXPECT_EQ(take.events[1].played.key, 62);
    EXPECT_EQ(take.events[1].bar, 1) << "a wrong key counts in the bar of the note nearest in time";

    // The clock is still short of the second note's window, so it is finish that decides what is
    // left, the missed note before the wrong key.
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
    // This note is handed over before the two due at 150 ms: the matcher must choose by distance
    // in time, not by the order in which notes arrive.
    take.matcher.addNote(note(1, 1, 60, 300 * MS));
    take.matcher.addNote(note(2, 2, 64, 150 * MS));
    take.matcher.addNote(note(3, 2, 67, 150 * MS));
    // Both Cs lie within the 200 ms window, so the nearer one wins with 160 - 300 = -140 ms.
    // Taking the first in the list would give 160.
    take.matcher.keyDown(pressed(60, 0, 160));  // 160 ms after the first C, 140 before the second
    take.matcher.keyDown(pressed(60, 0, 10));   // the first C is the nearest unmatched one now
    take.matcher.keyDown(pressed(67, 0, 149));  // the chord's keys each take their own note
    take.matcher.keyDown(pressed(64, 0, 152));
    // It is 100 ms from the first C and 200 ms from the second, within reach of both, so nothing
    // but their being taken makes it wrong.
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
    // The limit itself still matches, at 200 ms as at 199.5, and 201 does not. The other windows
    // show that the setting counts on both sides of the due frame.
    for (const Case c : {Case{200, 199.5, true}, Case{200, 200, true}, Case{200, 201, false}, Case{300, 250, true},
                         Case{300, -301, false}, Case{50, -49, true}, Case{50, 60, false}}) {
        Take take(c.windowMs);
        take.matcher.addNote(note(0, 1, 60, 96000));
        take.matcher.keyDown(pressed(60, 96000, c.offsetMs));
        take.matcher.finish();
        // A match uses up the note and the key in one event; out of the window they come apart
        // into one missed note and one wrong key.
        ASSERT_EQ(take.events.size(), c.matched ? 1u : 2u) << c.windowMs << " ms window, " << c.offsetMs << " ms off";
        EXPECT_EQ(take.events[0].type == Type::Match, c.matched) << c.windowMs << " ms window, " << c.offsetMs << " ms off";
    }

    // A key that comes before its note is known waits for it.
    Take take;
    // Lands at 48000 - 1440 + 256 = 46816, and its window runs to 56416, so at frame 48000 it is
    // still undecided and free for a note to claim.
    take.matcher.keyDown(pressed(72, 48000, -30));
    take.matcher.advanceTo(48000);
    EXPECT_TRUE(take.events.empty());
    // The match is reported from within addNote, with no further key or clock step.
    take.matcher.addNote(note(0, 3, 72, 48000));
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Match});
    EXPECT_DOUBLE_EQ(take.events[0].offsetMs, -30);
    // A note handed in after the clock has passed its window is missed at once.
    take.matcher.advanceTo(200000);
    // Its window ended at 57856, long before the clock's 200000.
    take.matcher.addNote(note(1, 3, 74, 48000));
    EXPECT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Missed}));
    take.matcher.setWindowMs(500);
    EXPECT_EQ(take.matcher.windowMs(), 500);
}

TEST(TimingMatcher, SummarisesEachBarAndTheTake) {
    Take take;
    // Bar 1: offsets -40, 0, +35 ms; bar 2: +70 ms, a missed note and a wrong key.
    const double offsets[] = {-40, 0, 35, 70};
    // The notes lie 500 ms apart, more than twice the window, so although they share key 60 no key
    // can reach a neighbour's note.
    for (std::size_t i = 0; i < 4; ++i) {
        const double due = 24000.0 * static_cast<double>(i + 1);
        take.matcher.addNote(note(i, i < 3 ? 1 : 2, 60, due, 80));
        take.matcher.keyDown(pressed(60, due, offsets[i], 100 - 10.0 * static_cast<double>(i)));
    }
    take.matcher.addNote(note(4, 2, 62, 120000, 40));
    // Nearest in time is the missed note at 120000, so this wrong key is counted in bar 2.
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
    // The spread is the root of the mean square less the square of the mean: 2825 / 3 - 25 / 9 is
    // about 938.9, which gives about 30.6 ms.
    EXPECT_NEAR(first.spreadMs, std::sqrt((1600.0 + 0 + 1225) / 3 - 25.0 / 9), 1e-9);
    // Of -40, 0 and 35 just the 0 lies within 30 ms, while all three lie within 60.
    EXPECT_NEAR(first.within30, 1.0 / 3, 1e-12);
    EXPECT_NEAR(first.within60, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(first.meanVelocity, 90);
    EXPECT_DOUBLE_EQ(first.meanScoreVelocity, 80);

    const TimingFigures& second = summary.bars.at(2);
    // Notes are the played and the missed ones together; the wrong key is counted apart.
    EXPECT_EQ(second.notes, 2u);
    EXPECT_EQ(second.played, 1u);
    EXPECT_EQ(second.missed, 1u);
    EXPECT_EQ(second.wrong, 1u);
    EXPECT_DOUBLE_EQ(second.meanOffsetMs, 70);
    EXPECT_DOUBLE_EQ(second.spreadMs, 0);
    EXPECT_EQ(second.within60, 0);
    // The velocity of the one matched key: the wrong key's 90 has no part in the mean.
    EXPECT_DOUBLE_EQ(second.meanVelocity, 70);

    const TimingFigures& all = summary.take;
    EXPECT_EQ(all.notes, 5u);
    EXPECT_EQ(all.played, 4u);
    EXPECT_EQ(all.missed, 1u);
    EXPECT_EQ(all.wrong, 1u);
    // Taken over the four offsets themselves: 65 / 4 = 16.25. Averaging the two bars' means would
    // give about 34.2.
    EXPECT_NEAR(all.meanOffsetMs, 65.0 / 4, 1e-9);
    EXPECT_NEAR(all.spreadMs, std::sqrt((1600.0 + 0 + 1225 + 4900) / 4 - (65.0 / 4) * (65.0 / 4)), 1e-9);
    // One in four: the shares are of the notes played, not of the five notes in the score.
    EXPECT_DOUBLE_EQ(all.within30, 0.25);
    EXPECT_DOUBLE_EQ(all.within60, 0.75);
    EXPECT_DOUBLE_EQ(all.meanVelocity, 85);
}

// Wait mode: the score stops at STOP for the chord C4 E4 G4 (notes 0 to 2, bar 3) and goes on on
// the frame where the last of its keys lands; the next note, C5, is due half a second later.
constexpr double STOP = 96000;
const int CHORD[] = {60, 64, 67};
constexpr double AFTER_MS = 500; // C5 after the chord's start
constexpr double NOT_PLAYED = NAN;

// For a missed note the key is the note's, otherwise it is the key that was played. The offset is
// compared for matches alone.
struct Expected {
    Type type;
    int key;
    double offsetMs = 0; // Match
};

struct WaitedCase {
    const char* name;
    std::vector<std::pair<int, double>> keys; // key, and ms from the stop at which it was heard
    double nextMs;                            // C5's key from its due, or NOT_PLAYED
    std::vector<Expected> expected;           // in the order decided
};

// Tells the keys that can end the wait from those that cannot.
bool inChord(int key) { return std::find(std::begin(CHORD), std::end(CHORD), key) != std::end(CHORD); }

// Hands the matcher what the program does: the transport's Wait notes on the stop, the keys on
// the frames they land, the chord's starts on the go-on frame, the clock before each.
std::vector<TimingEvent> playWaited(const WaitedCase& c) {
    Take take;
    // The score goes on when the last chord key lands, not when it is heard. Three keys struck on
    // the beat give 96256, so offsets measured from there would make them about 5.3 ms early.
    double goOn = STOP;
    for (const auto& [key, ms] : c.keys) {
        if (inChord(key)) goOn = std::max(goOn, STOP + ms * MS + LATENCY);
    }
    const double next = goOn + AFTER_MS * MS;
    struct Step {
        double frame;
        std::function<void()> act;
    };
    // The chord is announced with the stop as its due frame; its start below comes with a later
    // one.
    std::vector<Step> steps{{STOP, [&] {
                                 for (std::size_t i = 0; i < 3; ++i) take.matcher.awaitNote(note(i, 3, CHORD[i], STOP));
                             }}};
    for (const auto& [key, ms] : c.keys) {
        // Key and ms are copied, as the step runs after this loop has moved on. What is captured
        // by reference lives until the steps have run.
        steps.push_back({STOP + ms * MS + LATENCY, [&, key = key, ms = ms] { take.matcher.keyDown(pressed(key, STOP, ms)); }});
    }
    // The same indices again, now due on the go-on frame. The matcher must know them for the
    // awaited notes and keep the stop as their due frame.
    steps.push_back({goOn, [&] {
                         for (std::size_t i = 0; i < 3; ++i) take.matcher.addNote(note(i, 3, CHORD[i], goOn));
                     }});
    steps.push_back({next, [&] { take.matcher.addNote(note(3, 3, 72, next)); }});
    if (!std::isnan(c.nextMs)) {
        // With -25 ms the key lands 944 frames before its note is handed over, so it has to wait
        // for it.
        steps.push_back({next + c.nextMs * MS + LATENCY, [&] { take.matcher.keyDown(pressed(72, next, c.nextMs)); }});
    }
    // The last chord key and the chord's start fall on the same frame. The stable sort keeps them
    // as they were pushed, key first.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
    for (const Step& step : steps) {
        take.matcher.advanceTo(step.frame);
        step.act();
    }
    // Twenty seconds on, the windows have passed, so misses and wrong keys are decided by the
    // clock before finish is called.
    take.matcher.advanceTo(next + 20 * RATE);
    take.matcher.finish();
    return take.events;
}

// The order in the cases follows from when each event is decided. With 61 at 800 ms and the second
// 60 at 900 ms, their windows end at 1000 and 1100 ms, so both are wrong before the 64 at 1200
// matches. In the last case the early 60 runs out of its window 300 ms before the stop, so the
// awaited note cannot claim it.
TEST(TimingMatcher, AChordTheScoreWaitedForIsDueWhereItStoppedAndItsKeysAreNeitherWrongNorMissed) {
    const WaitedCase cases[] = {
        {"struck with the beat: on time, not early by the latency",
         {{60, 0}, {64, 0}, {67, 0}},
         10,
         {{Type::Match, 60, 0}, {Type::Match, 64, 0}, {Type::Match, 67, 0}, {Type::Match, 72, 10}}},
        {"keys one by one over seconds: each as late as it came",
         {{64, 1500}, {60, 3000}, {67, 4200}},
         NOT_PLAYED,
         {{Type::Match, 64, 1500}, {Type::Match, 60, 3000}, {Type::Match, 67, 4200}, {Type::Missed, 72}}},
        {"a key before the stop, within the window, is early",
         {{60, -40}, {64, 0}, {67, 500}},
         -25,
         {{Type::Match, 60, -40}, {Type::Match, 64, 0}, {Type::Match, 67, 500}, {Type::Match, 72, -25}}},
        {"a wrong key and a key struck twice during the wait",
         {{60, 300}, {61, 800}, {60, 900}, {64, 1200}, {67, 2500}},
         NOT_PLAYED,
         {{Type::Match, 60, 300},
          {Type::Wrong, 61},
          {Type::Wrong, 60},
          {Type::Match, 64, 1200},
          {Type::Match, 67, 2500},
          {Type::Missed, 72}}},
        {"a key held from long before the stop: wrong, and its note missed once the score went on",
         {{60, -500}, {64, 100}, {67, 200}},
         0,
         {{Type::Wrong, 60}, {Type::Match, 64, 100}, {Type::Match, 67, 200}, {Type::Missed, 60}, {Type::Match, 72, 0}}},
    };
    for (const WaitedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TimingEvent> events = playWaited(c);
        // Must stop the test on a mismatch, as the loop below indexes both lists together.
        ASSERT_EQ(events.size(), c.expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            const TimingEvent& e = events[i];
            const Expected& x = c.expected[i];
            EXPECT_EQ(e.type, x.type);
            // A missed event has no played key to compare, so the note's own key is taken.
            EXPECT_EQ(e.type == Type::Missed ? e.note.key : e.played.key, x.key);
            if (e.type == Type::Match) {
                EXPECT_DOUBLE_EQ(e.offsetMs, x.offsetMs);
            }
            if (e.type != Type::Wrong) {
                EXPECT_EQ(e.bar, 3);
                // C5 is left out because it is due half a second after the go-on frame, which
                // differs from case to case.
                if (x.key != 72) {
                    EXPECT_EQ(e.note.dueFrame, STOP) << "a waited note is due where the score stopped";
                }
            }
        }
    }
}

TEST(TimingMatcher, AWaitedNoteIsNeverMissedWhileTheScoreWaitsAndIsJudgedOnce) {
    Take take;
    take.matcher.awaitNote(note(0, 1, 60, STOP));
    // Thirty seconds is far beyond the 200 ms window: the clock alone does not make an awaited
    // note missed.
    take.matcher.advanceTo(STOP + 30 * RATE);
    EXPECT_TRUE(take.events.empty()) << "missed while the score still waited";

    // A pause ended the wait; played again, the score stops anew and the note is due there.
    const double again = STOP + 40 * RATE;
    // Awaiting the same index again moves its due frame to the new stop; it does not add a second
    // note.
    take.matcher.awaitNote(note(0, 1, 60, again));
    take.matcher.advanceTo(again);
    take.matcher.keyDown(pressed(60, again, 100));
    take.matcher.addNote(note(0, 1, 60, again + 100 * MS + LATENCY)); // its start: the same note
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Match});
    EXPECT_EQ(take.events[0].note.dueFrame, again);
    EXPECT_DOUBLE_EQ(take.events[0].offsetMs, 100);

    // A seek ended the wait for E4 before it started; the score waits next for G4: E4 is not
    // judged, and its key is wrong.
    const double seek = again + 10 * RATE;
    take.matcher.awaitNote(note(1, 2, 64, seek));
    const double next = seek + 5 * RATE;
    // A note awaited on a later frame takes the place of E4, whereas notes awaited on one frame,
    // as in playWaited, stand together as a chord.
    take.matcher.awaitNote(note(2, 5, 67, next));
    take.matcher.advanceTo(next);
    take.matcher.keyDown(pressed(64, next, 50));
    take.matcher.keyDown(pressed(67, next, 50));
    // The take ends while the score waits for A4: it is missed.
    take.matcher.awaitNote(note(3, 6, 69, next + 5 * RATE));
    // The clock stands at the wait for G4, within the window of the wrong 64, so that key too is
    // decided here, after the missed A4.
    take.matcher.finish();
    ASSERT_EQ(take.types(), (std::vector<Type>{Type::Match, Type::Match, Type::Missed, Type::Wrong}));
    EXPECT_EQ(take.events[1].note.key, 67);
    EXPECT_EQ(take.events[2].note.key, 69);
    EXPECT_EQ(take.events[3].played.key, 64);
    // C4, G4 and A4: C4 counts once though it was awaited twice and started once, and the dropped
    // E4 does not count.
    EXPECT_EQ(take.matcher.summary().take.notes, 3u);
}

TEST(TimingMatcher, RefusesBadInputAndKeepsWhatItHad) {
    Take take;
    // The one valid note, which the last lines use to show that the refused calls left no trace.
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
        {[&] { take.matcher.awaitNote(note(1, 1, -3, 0)); }, "Practice note key must be 0 to 127."},
        {[&] { take.matcher.awaitNote(note(1, 1, 60, INFINITY)); }, "Practice note due frame must be a finite number."},
        {[&] { take.matcher.setWindowMs(0); }, "Timing window must be above 0 and at most 2000 ms."},
        {[&] { take.matcher.setWindowMs(nan); }, "Timing window must be above 0 and at most 2000 ms."},
        {[&] { take.matcher.setWindowMs(2001); }, "Timing window must be above 0 and at most 2000 ms."},
        {[] { TimingMatcher(0, 0, nullptr); }, "Timing needs a frame rate above 0."},
        {[] { TimingMatcher(INFINITY, 0, nullptr); }, "Timing needs a frame rate above 0."},
        {[] { TimingMatcher(RATE, -1, nullptr); }, "Output latency must be 0 frames or more."},
        {[] { TimingMatcher(RATE, 0, nullptr, -5); }, "Timing window must be above 0 and at most 2000 ms."},
    };
    // The calls on the take run one after another on the same matcher, so anything a refused call
    // left behind would still be there at the end.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.error);
    EXPECT_EQ(take.matcher.windowMs(), TimingMatcher::DEFAULT_WINDOW_MS);
    // Heard exactly at 1000. The refused keys of pitch 60 with bad velocities landed at 1000, so
    // had one been kept it would have taken the note about 5.3 ms early.
    take.matcher.keyDown({60, 90, 1000 + LATENCY});
    take.matcher.finish();
    ASSERT_EQ(take.types(), std::vector<Type>{Type::Match}) << "a refused call changed what the matcher had";
    EXPECT_EQ(take.events[0].offsetMs, 0);
}

} // namespace
