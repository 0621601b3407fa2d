// Practising with the pianist on the web page's engine: the keys played live are judged against
// the score's notes of the practised hand, corrected for the page's event delay and the context's
// output latency, and wait mode holds the score at the hand's chord until its keys land.
#include "wasm/WorkletEngine.h"

#include "apps/MidiFileBuilder.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::midiFile;
using halcyra::test::TrackBuilder;

namespace {

constexpr double RATE = 44100;
constexpr double QUANTUM = 128;
constexpr double START = 0.5;        // context time of the engine's first quantum
constexpr double LATENCY = 0.02;     // the context's output latency, seconds
constexpr double EVENT_DELAY = 384;  // frames
constexpr double WARM_UP = 10;       // quanta rendered before the score starts

// Two tracks at 480 ticks a quarter, 120 a minute (960 ticks a second): the right hand's notes
// from 1 s on, one every half second (or, as a chord, all at 1 s), and the left hand's under the
// first, a quarter of a second each.
test::Bytes twoHands(const std::vector<int>& right, const std::vector<int>& left, bool chord = false) {
    TrackBuilder treble, bass;
    if (chord) {
        for (std::size_t i = 0; i < right.size(); ++i) treble.noteOn(i == 0 ? 960 : 0, 0, right[i], 80);
        for (std::size_t i = 0; i < right.size(); ++i) treble.noteOff(i == 0 ? 480 : 0, 0, right[i]);
    } else {
        for (std::size_t i = 0; i < right.size(); ++i) treble.noteOn(i == 0 ? 960 : 120, 0, right[i], 80).noteOff(360, 0, right[i]);
    }
    for (std::size_t i = 0; i < left.size(); ++i) bass.noteOn(i == 0 ? 960 : 0, 0, left[i], 70).noteOff(240, 0, left[i]);
    return midiFile(1, 480, {treble.endOfTrack(0), bass.endOfTrack(0)});
}

struct Practising {
    WorkletEngine engine{QUANTUM, START, RATE};
    double liveStart = 0;

    explicit Practising(bool wait) {
        engine.setEventDelay(EVENT_DELAY);
        for (int i = 0; i < WARM_UP; ++i) engine.render(QUANTUM);
        engine.setPractice(HALCYRA_HAND_RIGHT, wait, 0, 0, LATENCY);
    }
    void play(const test::Bytes& score) {
        engine.playScore(score);
        liveStart = WARM_UP * QUANTUM;
    }
    // The context time at which the score's second `seconds` sounds, at its own tempo.
    double due(double seconds) const { return (std::round(seconds * RATE) + liveStart) / RATE + START; }
    void renderUntil(double contextTime, std::vector<halcyra_transport_event>* events = nullptr) {
        while ((engine.transportStatus().frame + liveStart) / RATE + START < contextTime) {
            engine.render(QUANTUM);
            for (halcyra_transport_event e; engine.nextScoreEvent(e);) {
                if (events) events->push_back(e);
            }
        }
    }
    std::vector<halcyra_timing_event> judgements() {
        std::vector<halcyra_timing_event> all;
        for (halcyra_timing_event e; engine.practice().nextJudgement(e);) all.push_back(e);
        return all;
    }
};

} // namespace

TEST(WorkletEnginePractice, JudgesEachKeyOfThePractisedHandToTheFrameAsTheContextHeardIt) {
    Practising take(false);
    take.play(twoHands({60, 62, 64, 65}, {48}));
    // The pianist pressed each key when hearing its note offset by -40, 0 and +35 ms: what the
    // context rendered one output latency before its time then. A G#4 of no note; F4 left out.
    // E4's key reaches the engine 15 ms after its stamp, its frame already rendered: it sounds
    // late, and is judged from its stamp all the same.
    struct Press {
        double offsetMs;
        double arrivesMs; // after the key's stamp
    };
    const std::map<int, Press> presses{{60, {-40, -5}}, {62, {0, -5}}, {64, {35, 15}}};
    for (const auto& [key, press] : presses) {
        const double pressed = take.due(1.0 + 0.5 * (key == 60 ? 0 : key == 62 ? 1 : 2)) + press.offsetMs / 1000 + LATENCY;
        take.renderUntil(pressed + press.arrivesMs / 1000);
        ASSERT_TRUE(take.engine.noteOn(key, 90, pressed));
        ASSERT_TRUE(take.engine.noteOff(key, pressed + 0.1));
    }
    take.engine.noteOn(68, 50, take.due(2.2) + LATENCY);
    take.renderUntil(take.due(2.0));
    EXPECT_FALSE(take.engine.practice().takeEnded()) << "the take lasts as long as the piece";
    take.renderUntil(take.due(6));
    ASSERT_FALSE(take.engine.scorePlaying());

    std::map<int, halcyra_timing_event> played;
    std::vector<int> wrong, missed;
    for (const halcyra_timing_event& e : take.judgements()) {
        if (e.type == HALCYRA_TIMING_PLAYED) played[e.note.key] = e;
        if (e.type == HALCYRA_TIMING_WRONG) wrong.push_back(e.played_key);
        if (e.type == HALCYRA_TIMING_MISSED) missed.push_back(e.note.key);
    }
    ASSERT_EQ(played.size(), 3u);
    for (const auto& [key, press] : presses) {
        SCOPED_TRACE(key);
        EXPECT_NEAR(played[key].offset_ms, press.offsetMs, 1000 / RATE); // a frame's rounding of the stamp
        EXPECT_EQ(played[key].note.hand, HALCYRA_HAND_RIGHT);
        EXPECT_EQ(played[key].played_velocity, 90);
        EXPECT_EQ(played[key].note.velocity, 80);
    }
    EXPECT_NEAR(take.engine.contextTimeOfScoreFrame(played[60].note.due_frame), take.due(1.0), 1e-12);
    EXPECT_DOUBLE_EQ(played[62].note.beat, 4); // 1.5 s: bar 1 beat 4 at 120 a minute
    EXPECT_EQ(wrong, std::vector<int>{68});
    EXPECT_EQ(missed, std::vector<int>{65}); // the left hand's C3 is not judged
    EXPECT_TRUE(take.engine.practice().takeEnded());
    EXPECT_FALSE(take.engine.practice().takeEnded()) << "told once";

    halcyra_timing_figures figures;
    ASSERT_TRUE(take.engine.practice().figures(0, figures));
    EXPECT_EQ(figures.played, 3u);
    EXPECT_EQ(figures.missed, 1u);
    EXPECT_EQ(figures.wrong, 1u);
    EXPECT_NEAR(figures.mean_offset_ms, -5.0 / 3, 0.05);
    EXPECT_NEAR(figures.within_30_ms, 1.0 / 3, 1e-12);
    EXPECT_NEAR(figures.within_60_ms, 1.0, 1e-12);
    EXPECT_EQ(take.engine.practice().bars(), (std::set<long>{1, 2}));
    ASSERT_TRUE(take.engine.practice().figures(2, figures));
    EXPECT_EQ(figures.missed, 1u); // F4 at 2.5 s: bar 2
}

TEST(WorkletEnginePractice, WaitModeHoldsTheScoreAtTheHandsChordUntilItsLastKeyLandsAndTimesItsKeys) {
    Practising take(true);
    take.play(twoHands({60, 64, 67}, {48}, true)); // the chord C4 E4 G4 at 1 s, C3 under it
    std::vector<halcyra_transport_event> events;
    take.renderUntil(take.due(1.6), &events);
    bool waiting = false;
    std::array<unsigned char, 128> keys{};
    ASSERT_TRUE(take.engine.practice().awaitedChanged(waiting, keys));
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(keys[60] && keys[64] && keys[67] && !keys[48]);
    // Two keys and a wrong one: the score stays where it is.
    take.engine.noteOn(60, 80, take.due(1.6));
    take.engine.noteOn(64, 80, take.due(1.62));
    take.engine.noteOn(61, 80, take.due(1.63));
    take.renderUntil(take.due(1.9), &events);
    for (const halcyra_transport_event& e : events) EXPECT_NE(e.type, HALCYRA_EVENT_NOTE_ON) << "a note started while waiting";
    EXPECT_FALSE(take.engine.practice().awaitedChanged(waiting, keys));
    const double third = take.due(1.9) + 0.01;
    take.engine.noteOn(67, 80, third);
    take.renderUntil(third + 0.2, &events);
    ASSERT_TRUE(take.engine.practice().awaitedChanged(waiting, keys));
    EXPECT_FALSE(waiting);

    const double landed = std::round(third * RATE) - START * RATE + EVENT_DELAY - take.liveStart; // transport frame
    std::vector<double> goOn;
    std::map<int, double> started;
    for (const halcyra_transport_event& e : events) {
        if (e.type == HALCYRA_EVENT_GO_ON) goOn.push_back(e.frame);
        if (e.type == HALCYRA_EVENT_NOTE_ON) started[e.key] = e.frame;
    }
    EXPECT_EQ(goOn, std::vector<double>{landed});
    EXPECT_EQ(started[60], landed);
    EXPECT_EQ(started[48], landed) << "the other hand waits with it";
    // Each key is as late as it was heard after the frame the score stopped at (1 s), the one
    // that is none of the chord's wrong.
    std::map<int, double> offsets;
    std::vector<int> wrong;
    for (const halcyra_timing_event& e : take.judgements()) {
        if (e.type == HALCYRA_TIMING_PLAYED) offsets[e.played_key] = e.offset_ms;
        if (e.type == HALCYRA_TIMING_WRONG) wrong.push_back(e.played_key);
        EXPECT_NE(e.type, HALCYRA_TIMING_MISSED);
    }
    EXPECT_EQ(wrong, std::vector<int>{61});
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_NEAR(offsets[60], 600 - LATENCY * 1000, 1000 / RATE);
    EXPECT_NEAR(offsets[64], 620 - LATENCY * 1000, 1000 / RATE);
    EXPECT_NEAR(offsets[67], 910 - LATENCY * 1000, 1000 / RATE);
}

TEST(WorkletEnginePractice, RefusesBadSettingsAndKeepsItsOwn) {
    WorkletEngine engine(QUANTUM);
    engine.setPractice(HALCYRA_HAND_LEFT, false, 0, 150, 0.01);
    EXPECT_EQ(errorOf([&] { engine.setPractice(7, false, 0, 0, 0); }), "Practice hands must be right, left, both or off.");
    EXPECT_EQ(errorOf([&] { engine.setPractice(HALCYRA_HAND_RIGHT, false, 0, 5000, 0); }),
              "Timing window must be above 0 and at most 2000 ms.");
    EXPECT_EQ(errorOf([&] { engine.setPractice(HALCYRA_HAND_RIGHT, false, 0, 0, -1); }),
              "The output latency must be 0 to 10 seconds.");
    EXPECT_EQ(errorOf([&] { engine.setPractice(HALCYRA_HAND_RIGHT, true, 99, 0, 0); }), "Hint delay must be 0 to 60 s.");
    engine.playScore(twoHands({60}, {48})); // takes the settings kept
    EXPECT_EQ(errorOf([&] { engine.setPractice(HALCYRA_HAND_RIGHT, true, -1, 0, 0); }), "Hint delay must be 0 to 60 s.");
    const WorkletPractice::Settings& kept = engine.practice().settings();
    EXPECT_EQ(kept.hands, HALCYRA_HAND_LEFT);
    EXPECT_FALSE(kept.wait);
    EXPECT_EQ(kept.windowMs, 150);
    EXPECT_EQ(kept.latencyFrames, WorkletEngine::DEFAULT_EVENT_DELAY + 0.01 * WorkletEngine::RATE);
}
