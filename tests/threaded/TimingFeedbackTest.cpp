/*
 * Checks how struck keys are judged against notes with due frames. Notes and keys go in from the
 * test's threads, the feedback takes the latency off each key's frame, and its verdicts reach a
 * Delivered on another thread. A note with no key is missed either when the clock function passes
 * its window or when finish() closes the take. The first test moves the clock by hand; the others
 * hold it at 0, so there finish() has to decide. Events may be read without the lock only once
 * finish() has returned.
 */
#include "halcyra3/practice/TimingFeedback.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/practice/PracticeListener.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace halcyra;

namespace {

constexpr double RATE = 44100;
// In frames, and taken off a key's frame before it is compared. For the note due at 4410, a key 10
// ms late comes in at 4410 + 441 + 256 = 5107 and is reported as 441 frames late.
constexpr double LATENCY = 256;

// Collects what the feedback delivers, and on which thread.
struct Delivered {
    // Guards both vectors, which the feedback's thread fills while a test may be reading them.
    std::mutex mutex;
    std::vector<TimingEvent> events;
    // Entry i is the thread that delivered events[i].
    std::vector<std::thread::id> threads;

    void operator()(const TimingEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(TimingFeedback, JudgesKeysFromOtherThreadsOnItsOwnAndMissesOnlyWhatTheClockHasPassed) {
    Delivered delivered;
    std::atomic<double> clock{0};
    // Delivered holds a mutex and can't be copied, so the callback refers to it. It is declared
    // before the feedback and so outlives it.
    TimingFeedback feedback(RATE, LATENCY, [&] { return clock.load(); }, [&](const TimingEvent& e) { delivered(e); });
    // 40 notes a tenth of a second apart, keys 40 to 79; the even ones played 10 ms late by one
    // thread, the odd ones but the last 5 ms early by another.
    for (int i = 0; i < 40; ++i) feedback.addNote({static_cast<std::size_t>(i), 1 + i / 4, 1, 40 + i, 64, 4410.0 * (i + 1)});
    const auto player = [&](int first, double offsetMs) {
        // Stopping at 39 leaves the note with index 39, key 79, without a key.
        for (int i = first; i < 39; i += 2) {
            EXPECT_TRUE(feedback.keyDown(40 + i, 90, EventTime::frame(4410.0 * (i + 1) + offsetMs * RATE / 1000 + LATENCY)));
        }
    };
    std::thread even(player, 0, 10.0), odd(player, 1, -5.0);
    even.join();
    odd.join();
    // A time on the clock instead of an output frame can't be compared with a due frame: the key
    // is refused and counted as dropped.
    EXPECT_FALSE(feedback.keyDown(60, 90, EventTime::clock(5))) << "a key with no frame was taken";
    EXPECT_EQ(feedback.dropped(), 1u);

    // The last note is missed once the clock passes its window, not before.
    const double lastWindowEnd = 4410.0 * 40 + 0.2 * RATE + LATENCY;
    // Exactly at the window's end, 176400 + 8820 + 256 = 185476, the note is still open.
    clock = lastWindowEnd;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(delivered.mutex);
        // 20 even and 19 odd keys, each a match by now.
        EXPECT_EQ(delivered.events.size(), 39u);
    }
    clock = lastWindowEnd + 1;
    // Gives the feedback's own thread up to a second to notice the clock, since finish() would
    // also close the note.
    for (int i = 0; i < 500 && feedback.summary().take.missed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    feedback.finish();

    ASSERT_EQ(delivered.events.size(), 40u);
    for (const TimingEvent& e : delivered.events) {
        EXPECT_NE(e.type, TimingEvent::Type::Wrong);
        // The event's place in the vector finds its thread, which must not be the test's.
        EXPECT_NE(delivered.threads[static_cast<std::size_t>(&e - delivered.events.data())], std::this_thread::get_id());
        if (e.type == TimingEvent::Type::Match) {
            // Keys are 40 + i, so an even key belongs to the thread that played late.
            EXPECT_NEAR(e.offsetMs, e.note.key % 2 == 0 ? 10 : -5, 1e-9);
        }
    }
    EXPECT_EQ(delivered.events.back().type, TimingEvent::Type::Missed);
    EXPECT_EQ(delivered.events.back().note.key, 79);
    const TimingSummary summary = feedback.summary();
    EXPECT_EQ(summary.take.played, 39u);
    EXPECT_EQ(summary.take.missed, 1u);
    // (200 - 95) / 39, about 2.69 ms; the missed note has no offset and stays out of the mean.
    EXPECT_NEAR(summary.take.meanOffsetMs, (20 * 10.0 - 19 * 5.0) / 39, 1e-9);
    // Notes carry bar 1 + i / 4, so 40 of them fill bars 1 to 10.
    EXPECT_EQ(summary.bars.size(), 10u);
}

TEST(TimingFeedback, FinishJudgesWhatIsLeftAndTakesNothingAfter) {
    Delivered delivered;
    TimingFeedback feedback(RATE, 0, [] { return 0.0; }, [&](const TimingEvent& e) { delivered(e); });
    feedback.addNote({0, 1, 1, 60, 64, 1000});
    // Right on the note's frame but with another key, so it does not match: the note ends up
    // missed and this key wrong.
    EXPECT_TRUE(feedback.keyDown(61, 70, EventTime::frame(1000)));
    EXPECT_TRUE(feedback.keyDown(61, 0, EventTime::frame(1000))) << "a key-up is no key, and no failure";
    // Bad arguments throw and leave nothing to judge, as the count of two events below shows.
    EXPECT_EQ(test::errorOf([&] { feedback.keyDown(128, 70, EventTime::frame(0)); }), "Key must be 0 to 127.");
    EXPECT_EQ(test::errorOf([&] { feedback.keyDown(60, 200, EventTime::frame(0)); }), "Velocity must be 1 to 127.");
    EXPECT_EQ(test::errorOf([&] { feedback.keyDown(60, 70, EventTime::frame(NAN)); }), "Key frame must be a finite number.");
    EXPECT_EQ(test::errorOf([&] { feedback.addNote({0, 1, 1, 60, 64, INFINITY}); }),
              "Practice note due frame must be a finite number.");
    feedback.finish();
    ASSERT_EQ(delivered.events.size(), 2u);
    EXPECT_EQ(delivered.events[0].type, TimingEvent::Type::Missed);
    EXPECT_EQ(delivered.events[1].type, TimingEvent::Type::Wrong);
    // This pair would match in an open take. After finish() neither call throws, but no event
    // comes of them, nor of a second finish().
    feedback.addNote({1, 1, 1, 62, 64, 2000});
    feedback.keyDown(62, 70, EventTime::frame(2000));
    feedback.finish();
    EXPECT_EQ(delivered.events.size(), 2u);
    EXPECT_EQ(test::errorOf([] { TimingFeedback(RATE, 0, nullptr, nullptr); }), "Timing feedback needs a clock.");
}

// The C interface lets any thread finish a take: two at once both return once it is judged.
TEST(TimingFeedback, FinishFromTwoThreadsAtOnce) {
    // Repeated because the order in which the two threads get in varies from round to round.
    for (int round = 0; round < 20; ++round) {
        Delivered delivered;
        TimingFeedback feedback(RATE, 0, [] { return 0.0; }, [&](const TimingEvent& e) { delivered(e); });
        feedback.addNote({0, 1, 1, 60, 64, 1000});
        std::thread first([&] { feedback.finish(); });
        std::thread second([&] { feedback.finish(); });
        first.join();
        second.join();
        std::lock_guard lock(delivered.mutex);
        // The one note is missed once, not once for each finish().
        EXPECT_EQ(delivered.events.size(), 1u);
    }
}

TEST(PracticeListener, SoundsEveryKeyAndJudgesTheStruckOnes) {
    Delivered delivered;
    auto live = std::make_shared<LivePerformance>(HalcyraInstrument::builtInPiano(), std::make_shared<ManualClock>());
    auto timing = std::make_shared<TimingFeedback>(RATE, 0, [] { return 0.0; }, [&](const TimingEvent& e) { delivered(e); });
    // Due at frame 100, where key 64 is struck below; key 67 has no note and must come out wrong.
    timing->addNote({0, 1, 1, 64, 64, 100});
    PracticeListener listener(live, timing);
    listener.noteOn(64, 80, EventTime::frame(100), 0);
    listener.noteOn(67, 80, EventTime::frame(120), 0);
    listener.noteOff(67, EventTime::frame(200), 0);
    listener.pedal(true, EventTime::frame(300), 0);
    // Renders past frame 300, the last of the events above, so the status shows them all applied.
    live->getSample(512)->destroy();
    const LiveStatus status = live->status();
    EXPECT_TRUE(status.heldKeys.test(64));
    EXPECT_FALSE(status.heldKeys.test(67));
    EXPECT_TRUE(status.pedal);
    // Key 67 was let go at frame 200, before the pedal went down, yet its voice still counts at
    // 512.
    EXPECT_EQ(status.voices, 2);
    timing->finish();
    // The key-up and the pedal reach the live performance but give the feedback nothing to judge.
    ASSERT_EQ(delivered.events.size(), 2u);
    EXPECT_EQ(delivered.events[0].type, TimingEvent::Type::Match);
    EXPECT_EQ(delivered.events[1].type, TimingEvent::Type::Wrong);
    EXPECT_EQ(delivered.events[1].played.key, 67);
}

} // namespace
