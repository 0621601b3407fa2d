#include "halcyra3/practice/WaitMode.h"

#include "transport/TransportFixtures.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using test::noteList;
using test::peak;
using test::piano;
using test::render;
using test::Rendered;
using Type = TransportEvent::Type;

// At 60 quarters a minute in 4/4 (a note list's own): score seconds are beats, a bar is 4 s.
// The right hand's chord C4 E4 G4 at 1 s (G4 10 ms after the others: the same chord), the left
// hand's C3 under it and G2 half a second later, then the right hand's D4 at 2 s.
const std::string PIECE = "1.0 1.0 C4 80\n1.0 1.0 E4 80\n1.01 1.0 G4 80\n1.0 2.0 C3 70\n1.5 0.5 G2 70\n2.0 0.5 D4 80\n";

struct Practice {
    std::shared_ptr<ScoreTransport> transport;
    std::shared_ptr<WaitMode> wait;
    double rate;

    explicit Practice(const std::string& notes, PracticeHands hands = PracticeHands::Right)
        : transport(std::make_shared<ScoreTransport>(piano(), noteList(notes))),
          wait(std::make_shared<WaitMode>(transport->score(), hands)), rate(transport->descriptor().rate()) {
        transport->setGate(wait);
        transport->play(0);
    }
    double frameOf(double seconds) const { return std::floor(seconds * rate); }
};

double firstAtOrAfter(const std::vector<double>& frames, double frame) {
    const auto found = std::lower_bound(frames.begin(), frames.end(), frame);
    return found == frames.end() ? INFINITY : *found;
}

TEST(WaitMode, TheScoreStopsAtTheChordAndGoesOnOnTheFrameItsLastKeyLands) {
    Practice practice(PIECE);
    practice.transport->setMetronome(true);
    const double due = practice.frameOf(1.0);
    const double third = practice.frameOf(1.7) + 37; // the chord's last key, anywhere in a block
    practice.wait->keyDown(60, 80, EventTime::frame(practice.frameOf(1.2)));
    practice.wait->keyDown(64, 80, EventTime::frame(practice.frameOf(1.4)));
    practice.wait->keyDown(67, 80, EventTime::frame(third));
    TransportStatus whileTwoHeld;
    const Rendered out = render(*practice.transport, practice.frameOf(3.0), 128, [&](double at) {
        if (at <= practice.frameOf(1.5) && at + 128 > practice.frameOf(1.5)) whileTwoHeld = practice.transport->status();
    });

    // Stopped where the chord is due: its three notes awaited, and the clock stood still.
    std::vector<int> awaited;
    for (const TransportEvent& e : out.events) {
        if (e.type == Type::Wait && e.frame < third) {
            EXPECT_EQ(e.frame, due);
            awaited.push_back(e.key);
        }
    }
    EXPECT_EQ(awaited, (std::vector<int>{60, 64, 67}));
    EXPECT_TRUE(whileTwoHeld.waiting);
    EXPECT_TRUE(whileTwoHeld.awaits(60) && whileTwoHeld.awaits(64) && whileTwoHeld.awaits(67));
    EXPECT_FALSE(whileTwoHeld.awaits(48)) << "the other hand's note is not awaited";
    EXPECT_DOUBLE_EQ(whileTwoHeld.seconds, due / practice.rate);
    EXPECT_EQ(out.framesOf(Type::GoOn), std::vector<double>{third});
    // Silent of new notes and clicks while it waits (the last click, on beat 0, is long gone).
    EXPECT_EQ(firstAtOrAfter(out.framesOf(Type::NoteOn), due), third);
    EXPECT_EQ(peak(out.left, static_cast<std::size_t>(due), static_cast<std::size_t>(third)), 0.0f);
    // From the third key on, the chord and the other hand where the tempo puts them from there.
    EXPECT_EQ(out.framesOf(Type::NoteOn, 60), std::vector<double>{third});
    EXPECT_EQ(out.framesOf(Type::NoteOn, 64), std::vector<double>{third});
    EXPECT_EQ(out.framesOf(Type::NoteOn, 67), std::vector<double>{third + std::floor(0.01 * practice.rate)});
    EXPECT_EQ(out.framesOf(Type::NoteOn, 48), std::vector<double>{third});
    EXPECT_EQ(out.framesOf(Type::NoteOn, 43), std::vector<double>{third + 0.5 * practice.rate});
    EXPECT_GT(peak(out.left, static_cast<std::size_t>(third), static_cast<std::size_t>(third + 2048)), 0.01f);
    // And it waits again at the D4, a second of score later; what sounds keeps sounding.
    const double next = third + practice.rate;
    const std::vector<double> waits = out.framesOf(Type::Wait);
    EXPECT_EQ(waits.back(), next);
    EXPECT_TRUE(practice.transport->status().waiting);
    EXPECT_TRUE(out.framesOf(Type::NoteOff, 48).empty()) << "the held C3 was cut off while the score waited";
    EXPECT_GT(peak(out.left, static_cast<std::size_t>(practice.frameOf(2.9)), static_cast<std::size_t>(practice.frameOf(3.0))),
              test::SILENCE);
}

TEST(WaitMode, KeysHeldBeforeTheChordIsDueLetItPlayOnTimeAndWrongKeysDoNotAdvance) {
    {
        Practice practice(PIECE);
        for (const int key : {60, 64, 67}) practice.wait->keyDown(key, 80, EventTime::frame(practice.frameOf(0.9)));
        const Rendered out = render(*practice.transport, practice.frameOf(1.6), 256);
        EXPECT_EQ(out.framesOf(Type::NoteOn, 60), std::vector<double>{practice.frameOf(1.0)});
        EXPECT_EQ(out.framesOf(Type::NoteOn, 43), std::vector<double>{practice.frameOf(1.5)});
    }
    {
        // Two keys of the chord and every other key there is, including those beside the piano:
        // it still waits. A key lifted before the last one comes down does not count.
        Practice practice(PIECE);
        practice.wait->keyDown(60, 80, EventTime::frame(100));
        practice.wait->keyDown(67, 80, EventTime::frame(200));
        for (int key = 0; key < 128; ++key) {
            if (key != 64) practice.wait->keyDown(key, 1, EventTime::frame(practice.frameOf(1.2) + key));
        }
        practice.wait->keyUp(60, EventTime::frame(practice.frameOf(1.3)));
        practice.wait->keyDown(64, 80, EventTime::frame(practice.frameOf(1.4)));
        const double again = practice.frameOf(1.5) + 3;
        practice.wait->keyDown(60, 0, EventTime::frame(again - 1)); // a note-on of velocity 0 lifts it, too
        practice.wait->keyDown(60, 90, EventTime::frame(again));
        const Rendered out = render(*practice.transport, practice.frameOf(1.6), 256);
        EXPECT_EQ(out.framesOf(Type::GoOn), std::vector<double>{again});
        EXPECT_EQ(out.framesOf(Type::NoteOn, 64), std::vector<double>{again});
        EXPECT_EQ(test::errorOf([&] { practice.wait->keyDown(128, 80); }), "Key must be 0 to 127.");
        EXPECT_EQ(test::errorOf([&] { practice.wait->keyUp(-1); }), "Key must be 0 to 127.");
    }
}

TEST(WaitMode, ChordsAreTheHandsPractisedAndKeysOutsideThePianoAreNotAwaited) {
    // C#8 (key 109) lies above the piano: no keyboard may have it.
    const std::string notes = PIECE + "3.0 0.5 C#8 80\n3.0 0.5 A2 80\n";
    const MusicalScore score = noteList(notes);
    EXPECT_EQ(WaitMode(score, PracticeHands::Right).chordStarts(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(WaitMode(score, PracticeHands::Left).chordStarts(), (std::vector<double>{1.0, 1.5, 3.0}));
    EXPECT_EQ(WaitMode(score, PracticeHands::Both).chordStarts(), (std::vector<double>{1.0, 1.5, 2.0, 3.0}));

    // Practising the left hand: the right hand's chord sounds when the left's C3 is held.
    Practice practice(notes, PracticeHands::Left);
    const double c3 = practice.frameOf(1.25);
    practice.wait->keyDown(48, 80, EventTime::frame(c3));
    practice.wait->keyDown(43, 80, EventTime::frame(c3 + 5)); // early for the G2: it plays on time
    const Rendered out = render(*practice.transport, practice.frameOf(2.0), 512);
    EXPECT_EQ(out.framesOf(Type::NoteOn, 64), std::vector<double>{c3});
    EXPECT_EQ(out.framesOf(Type::NoteOn, 43), std::vector<double>{c3 + 0.5 * practice.rate});
}

TEST(WaitMode, AChordNeverCompletedWaitsUntilStopWhichSilencesEverythingAndLoopsWaitOnEveryPass) {
    {
        Practice practice(PIECE);
        practice.wait->keyDown(60, 80, EventTime::frame(10));
        const double stopAt = practice.frameOf(4.0);
        const Rendered out = render(*practice.transport, practice.frameOf(5.0), 512, [&](double at) {
            if (at + 512 > stopAt && at < stopAt) practice.transport->stop(stopAt);
        });
        EXPECT_TRUE(out.framesOf(Type::NoteOn).empty());
        EXPECT_EQ(out.framesOf(Type::GoOn), std::vector<double>{stopAt});
        const TransportStatus status = practice.transport->status();
        EXPECT_FALSE(status.waiting);
        EXPECT_FALSE(status.playing);
        EXPECT_EQ(status.awaitedKeys[0] | status.awaitedKeys[1], 0u);
        EXPECT_EQ(status.seconds, 0);
    }
    {
        // The loop from 0.5 s to 2.5 s: its chord at 1 s and the D4 at 2 s awaited on each pass;
        // every note still sounding at the wrap released there, none left hanging at the stop.
        Practice practice(PIECE);
        practice.transport->setLoopSeconds(0.5, 2.5, 0);
        double frame = practice.frameOf(0.1);
        std::vector<double> completions;
        for (int pass = 0; pass < 2; ++pass) {
            for (const int key : {60, 64, 67, 62}) practice.wait->keyUp(key, EventTime::frame(frame));
            frame += practice.rate; // well after the chord is due
            for (const int key : {60, 64, 67}) practice.wait->keyDown(key, 80, EventTime::frame(frame + key));
            completions.push_back(frame + 67);
            frame += 1.2 * practice.rate;
            practice.wait->keyDown(62, 80, EventTime::frame(frame));
            completions.push_back(frame);
            frame += 0.9 * practice.rate;
        }
        const double stopAt = frame;
        const Rendered out = render(*practice.transport, stopAt + practice.rate, 512, [&](double at) {
            if (at + 512 > stopAt && at <= stopAt) practice.transport->stop(stopAt);
        });
        std::vector<double> goOns = out.framesOf(Type::GoOn);
        ASSERT_GE(goOns.size(), 4u);
        goOns.resize(4);
        EXPECT_EQ(goOns, completions);
        EXPECT_EQ(out.framesOf(Type::LoopWrap).size(), 2u);
        EXPECT_LT(peak(out.left, static_cast<std::size_t>(stopAt + 0.02 * practice.rate), out.left.size()), test::SILENCE);
    }
}

TEST(WaitMode, AfterItsDelayAQuietHintSoundsTheAwaitedNotesUntilTheWaitEnds) {
    Practice practice("1.0 1.0 C4 80\n1.0 1.0 E4 80\n1.0 1.0 G4 80\n");
    practice.transport->setWaitHint(true, 0.25, -20, 0);
    const double due = practice.frameOf(1.0);
    const double hint = due + std::ceil(0.25 * practice.rate);
    const double third = practice.frameOf(1.8);
    for (const int key : {60, 64, 67}) practice.wait->keyDown(key, 80, EventTime::frame(third));
    const Rendered out = render(*practice.transport, practice.frameOf(2.0), 256);

    // Nothing before the hint; then the chord, quietly, though no note of the score started.
    EXPECT_EQ(peak(out.left, static_cast<std::size_t>(due), static_cast<std::size_t>(hint)), 0.0f);
    const float quiet = peak(out.left, static_cast<std::size_t>(hint), static_cast<std::size_t>(hint + 0.2 * practice.rate));
    EXPECT_GT(quiet, 0.0f);
    EXPECT_EQ(firstAtOrAfter(out.framesOf(Type::NoteOn), due), third);
    // The chord itself from the third key on: the hint was a tenth of its level (-20 dB), and
    // ends with the wait, fading as a key-up does.
    const float loud = peak(out.left, static_cast<std::size_t>(third), static_cast<std::size_t>(third + 0.2 * practice.rate));
    EXPECT_NEAR(quiet / loud, 0.1, 0.03);
    EXPECT_EQ(test::errorOf([&] { practice.transport->setWaitHint(true, -1); }), "Hint delay must be 0 to 60 s.");
    EXPECT_EQ(test::errorOf([&] { practice.transport->setWaitHint(true, 61); }), "Hint delay must be 0 to 60 s.");
    EXPECT_EQ(test::errorOf([&] { practice.transport->setWaitHint(true, 1, 3); }), "Hint gain must be -60 to 0 dB.");
    EXPECT_EQ(test::errorOf([&] { practice.transport->setWaitHint(true, NAN); }), "Hint delay must be 0 to 60 s.");
}

TEST(WaitMode, ASeekWhileWaitingEndsTheWaitAndALoopSetThereWaitsAtItsChordOnEachPass) {
    Practice practice(PIECE);
    const double due = practice.frameOf(1.0);
    const double seekAt = practice.frameOf(1.5);
    const double completed = practice.frameOf(2.2);
    for (const int key : {60, 64, 67}) practice.wait->keyDown(key, 80, EventTime::frame(completed));
    const Rendered out = render(*practice.transport, practice.frameOf(4.1), 512, [&](double at) {
        if (at + 512 > seekAt && at <= seekAt) {
            // Back to half a second: the chord at 1 s is awaited again; a loop round it.
            practice.transport->seekSeconds(0.5, seekAt);
            practice.transport->setLoopSeconds(0.5, 1.4, seekAt);
        }
    });
    const std::vector<double> waits = out.framesOf(Type::Wait); // three a stop: one for each note
    const std::vector<double> goOns = out.framesOf(Type::GoOn);
    ASSERT_GE(waits.size(), 9u);
    ASSERT_EQ(goOns.size() * 3, waits.size());
    EXPECT_EQ(waits[0], due);
    EXPECT_EQ(goOns[0], seekAt) << "the seek ended the wait";
    EXPECT_EQ(waits[3], seekAt + practice.frameOf(0.5)) << "the chord after the seek is awaited";
    EXPECT_EQ(goOns[1], completed);
    // From the completion the loop runs to its end (0.4 s of score later) and wraps; at each pass
    // the chord is awaited again, and as its keys are still held, it goes on at once.
    const std::vector<double> wraps = out.framesOf(Type::LoopWrap);
    ASSERT_EQ(wraps.size(), goOns.size() - 2);
    EXPECT_NEAR(wraps[0], completed + 0.4 * practice.rate, 1);
    for (std::size_t pass = 0; pass < wraps.size(); ++pass) {
        EXPECT_EQ(waits[3 * (pass + 2)], goOns[pass + 2]);
        EXPECT_EQ(goOns[pass + 2], wraps[pass] + std::floor(0.5 * practice.rate)) << "pass " << pass + 2;
    }
    EXPECT_FALSE(practice.transport->status().waiting);
}

} // namespace
} // namespace halcyra
