#include "wasm/WorkletEngine.h"

#include "wasm/ScoreMessage.h"
#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/Piano.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "music/Pitch.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::midiFile;
using halcyra::test::TrackBuilder;

namespace {

constexpr double QUANTUM = 128;

// A short piece at 480 ticks a quarter, 120 a minute (960 ticks a second): a chord, a re-struck
// key, and notes held by the pedal.
test::Bytes piece() {
    TrackBuilder track;
    // The first argument counts ticks since the previous event: key 72 is struck at 480 and again
    // at 720, let go at 960 and held by the pedal until 1440. Key 48 ends at 2400 ticks, 2.5
    // seconds in.
    track.noteOn(0, 0, 60, 100).noteOn(0, 0, 64, 80).noteOn(0, 0, 67, 60)
        .noteOff(480, 0, 60).noteOff(0, 0, 64).noteOff(0, 0, 67)
        .pedal(0, true).noteOn(0, 0, 72, 110).noteOn(240, 0, 72, 50).noteOff(240, 0, 72)
        .pedal(480, false).noteOn(0, 0, 48, 90).noteOff(960, 0, 48).endOfTrack(0);
    return midiFile(0, 480, {track});
}

// Renders quanta for frames frames; returns the left channel.
std::vector<float> renderLeft(WorkletEngine& engine, double frames) {
    std::vector<float> left;
    // Rounds up to whole quanta: 132,300 frames take 1,034 of them and return 132,352.
    for (double done = 0; done < frames; done += QUANTUM) {
        engine.render(QUANTUM);
        left.insert(left.end(), engine.channel(0), engine.channel(0) + static_cast<std::size_t>(QUANTUM));
    }
    return left;
}

double peakOf(const std::vector<float>& values, std::size_t from, std::size_t to) {
    double peak = 0;
    // The end is cut to the buffer, and a range wholly past it gives 0. An upper-bound check would
    // accept that 0, so callers must render far enough.
    for (std::size_t i = from; i < std::min(to, values.size()); ++i) peak = std::max(peak, std::fabs(double(values[i])));
    return peak;
}

} // namespace

class WorkletEngineAtRate : public testing::TestWithParam<double> {};

TEST_P(WorkletEngineAtRate, PlaysAScoreInQuantaAsTheOfflineRenderPlaysIt) {
    const double rate = GetParam();
    const test::Bytes bytes = piece();
    auto piano = HalcyraInstrument::builtInPiano(rate);
    WorkletEngine engine(QUANTUM, 0, rate);
    const double seconds = engine.playScore(bytes);

    AudioPerformer offline(ScorePerformance::build(MidiFileReader::read(bytes), *piano, 1.0).performance,
                           AudioDescriptor(static_cast<std::uint32_t>(rate), 2));
    EXPECT_EQ(seconds, MidiFileReader::readMusical(bytes).endSeconds); // the piece's end, before its last release
    EXPECT_DOUBLE_EQ(seconds, 2.5);
    ASSERT_GT(offline.frameCount(), rate);
    std::unique_ptr<Sample> expected = offline.getSample(offline.frameCount());

    std::vector<float> left, right;
    EXPECT_TRUE(engine.scorePlaying());
    for (double done = 0; done < expected->frameCount(); done += QUANTUM) {
        engine.render(QUANTUM);
        left.insert(left.end(), engine.channel(0), engine.channel(0) + 128);
        right.insert(right.end(), engine.channel(1), engine.channel(1) + 128);
    }
    const std::vector<double> expectedLeft = expected->getChannelSlice(0, 0, expected->frameCount());
    const std::vector<double> expectedRight = expected->getChannelSlice(1, 0, expected->frameCount());
    double largest = 0;
    for (std::size_t i = 0; i < expectedLeft.size(); ++i) {
        largest = std::max({largest, std::fabs(left[i] - expectedLeft[i]), std::fabs(right[i] - expectedRight[i])});
    }
    EXPECT_LT(largest, 1e-6);
    EXPECT_GT(peakOf(left, 0, left.size()), 0.01);
    engine.render(QUANTUM);
    EXPECT_FALSE(engine.scorePlaying());
}

// An AudioContext at the rate the engine renders by default, and at a phone's.
INSTANTIATE_TEST_SUITE_P(Contexts, WorkletEngineAtRate, testing::Values(44100.0, 48000.0),
                         [](const testing::TestParamInfo<double>& param) {
                             return "At" + std::to_string(static_cast<int>(param.param)) + "Hz";
                         });

// Frames of silence a note of the piano opens with: its first frame that is not 0.
double leadingSilence(SampledInstrument& piano, int key, double velocity, double rate) {
    PerformableNote note;
    note.duration = 0.5;
    note.pitch = Pitch(key - 12);
    note.velocity = velocity;
    auto performance = std::make_shared<ListPerformance>();
    performance->addElement(piano.realize(note));
    AudioPerformer performer(performance, AudioDescriptor(static_cast<std::uint32_t>(rate), 2));
    const std::vector<double> left = performer.getSample(4096)->getChannelSlice(0, 0, 4096);
    return static_cast<double>(std::find_if(left.begin(), left.end(), [](double v) { return v != 0.0; }) - left.begin());
}

TEST(WorkletEngine, AKeySoundsAtItsContextTimePlusTheDelayUntilItIsReleased) {
    // On a context of the engine's default rate and on a phone's: the delay is frames at both.
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto piano = HalcyraInstrument::builtInPiano(rate);
        const double lead = leadingSilence(*piano, 69, 100, rate);
        ASSERT_LT(lead, 100);
        WorkletEngine engine(QUANTUM, 0, rate);
        engine.setEventDelay(384);
        // Pressed at 10 ms (frame 441 at 44,100 Hz) of the context's time line, let go at 0.5 s.
        ASSERT_TRUE(engine.noteOn(69, 100, 0.01));
        ASSERT_TRUE(engine.noteOff(69, 0.5));
        const std::vector<float> left = renderLeft(engine, 3 * rate);
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; }) - left.begin();
        EXPECT_EQ(static_cast<double>(first), std::round(0.01 * rate) + 384 + lead);
        const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
        EXPECT_GT(peakOf(left, at(0.5), at(0.5) + 2048), 1e-3); // held until the release
        EXPECT_LT(peakOf(left, at(2), at(3)), 1e-5);            // and silent after it
        EXPECT_EQ(engine.voices(), 0);
    }
}

// The context's quanta for the engine may start later than the time it was made for, or skip
// some: told the time of each quantum, the engine still sounds a key at its stamp plus the delay.
// A key that reaches it after that frame was rendered (its message more than the delay behind
// its stamp) sounds at the first frame of the next quantum, neither dropped nor later still.
TEST(WorkletEngine, AKeyKeepsItsContextTimeWhenTheContextsQuantaComeLaterThanTheEngineCounted) {
    const double rate = WorkletEngine::RATE;
    auto piano = HalcyraInstrument::builtInPiano(rate);
    const double lead = leadingSilence(*piano, 69, 100, rate);
    struct Case {
        const char* name;
        double firstQuantum; // context time of the engine's first quantum (made for 0.1 s)
        double skipped;      // quanta the context runs without the engine after its first
        double stamped;      // the key's stamp, in frames from the start of the next quantum
    };
    for (const Case c : {Case{"on time", 0.1, 0, 1000}, Case{"first quantum 0.5 s late", 0.6, 0, 1000},
                         Case{"quanta skipped", 0.1, 7, 1000}, Case{"frame already rendered", 0.1, 0, -384 - 200},
                         Case{"frame already rendered after a late first quantum", 0.6, 0, -384 - 1}}) {
        SCOPED_TRACE(c.name);
        WorkletEngine engine(QUANTUM, 0.1, rate);
        engine.setEventDelay(384);
        const double start = std::round(c.firstQuantum * rate);
        double contextFrame = start; // where the context's next quantum starts
        std::vector<float> left;     // what the context played from the engine's first quantum on
        const auto quantum = [&] {
            engine.keepTime(contextFrame / rate);
            engine.render(QUANTUM);
            left.resize(static_cast<std::size_t>(contextFrame - start)); // quanta run without it stay silent
            left.insert(left.end(), engine.channel(0), engine.channel(0) + static_cast<std::size_t>(QUANTUM));
            contextFrame += QUANTUM;
        };
        quantum();
        contextFrame += c.skipped * QUANTUM;
        quantum();
        const double pressed = contextFrame + c.stamped;
        const double lands = std::max(pressed + 384, contextFrame);
        ASSERT_TRUE(engine.noteOn(69, 100, pressed / rate));
        while (contextFrame < lands + lead + QUANTUM) quantum();
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; }) - left.begin();
        EXPECT_EQ(start + static_cast<double>(first), lands + lead);
    }
}

TEST(WorkletEngine, ThePedalHoldsAReleasedKeyUntilItLifts) {
    WorkletEngine engine(QUANTUM);
    ASSERT_TRUE(engine.sustain(true, 0));
    ASSERT_TRUE(engine.noteOn(60, 90, 0.05));
    ASSERT_TRUE(engine.noteOff(60, 0.1));
    ASSERT_TRUE(engine.sustain(false, 1.5));
    const std::vector<float> left = renderLeft(engine, 3 * 44100);
    // One second in lies between the key-up at 0.1 s and the pedal's lift at 1.5 s.
    EXPECT_GT(peakOf(left, 44100, 44100 + 4096), 1e-3); // after the key-up, held by the pedal
    // Leaves the note a full second to die away after the lift.
    EXPECT_LT(peakOf(left, std::size_t(2.5 * 44100), 3 * 44100), 1e-5);
}

TEST(WorkletEngine, RefusesBadRequestsAndKeepsWhatPlays) {
    WorkletEngine engine(QUANTUM);
    engine.playScore(piece());
    engine.render(QUANTUM);
    // Read after one quantum, so that a refused score which still rewound the old one would show.
    const double position = engine.scorePosition();
    // Searching backwards from position 0 can match only at the start, so this tests the message's
    // prefix.
    EXPECT_EQ(errorOf([&] { engine.playScore(test::Bytes{'M', 'T', 'h', 'd'}); }).rfind("Invalid MIDI file: ", 0), 0u);
    EXPECT_TRUE(engine.scorePlaying());
    EXPECT_EQ(engine.scorePosition(), position);
    EXPECT_EQ(errorOf([&] { engine.render(QUANTUM + 1); }), "WorkletEngine.render() of more frames than a quantum holds.");
    // Keys and velocities end at 127, so 128 is the first value out of range for each.
    EXPECT_NE(errorOf([&] { engine.noteOn(128, 100, 0); }), "(no error)");
    EXPECT_NE(errorOf([&] { engine.noteOn(60, 128, 0); }), "(no error)");
    EXPECT_EQ(errorOf([] { WorkletEngine(0); }),
              "WorkletEngine quanta must hold 1 to 65,536 frames.");
    engine.stopScore();
    EXPECT_FALSE(engine.scorePlaying());
}

// The piano's document with its recordings handed in one by one, as the web page downloads them.
TEST(WorkletEngine, AZoneOfADocumentsInstrumentSoundsFromTheArrivalOfItsRecordingOn) {
    const std::span<const std::uint8_t> text = Piano::specification();
    WorkletEngine arriving(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
    ASSERT_EQ(arriving.recordingCount(), 11u);
    const char* name = nullptr;
    int lowest = -1, highest = -1, arrived = -1;
    ASSERT_EQ(halcyra_instrument_recording_info(arriving.instrument(), 6, &name, &lowest, &highest, &arrived), HALCYRA_OK);
    EXPECT_STREQ(name, "C4.wav");
    EXPECT_EQ(lowest, 60);  // C4
    EXPECT_EQ(highest, 65); // F4
    EXPECT_EQ(arrived, 0);
    ASSERT_EQ(halcyra_instrument_recording_info(arriving.instrument(), 0, &name, &lowest, &highest, nullptr), HALCYRA_OK);
    EXPECT_STREQ(name, "C1.wav");
    EXPECT_EQ(lowest, 21); // A0
    EXPECT_NE(halcyra_instrument_recording_info(arriving.instrument(), 11, &name, nullptr, nullptr, nullptr), HALCYRA_OK);

    // Before its recording: silent, and not ready.
    EXPECT_FALSE(arriving.keyReady(62));
    ASSERT_TRUE(arriving.noteOn(62, 100, 0));
    ASSERT_TRUE(arriving.noteOff(62, 0.2));
    EXPECT_EQ(peakOf(renderLeft(arriving, 22050), 0, 22050), 0.0);

    // A damaged download and a name the document does not give change nothing.
    const std::uint8_t damaged[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_NE(errorOf([&] { arriving.addRecording("C4.wav", damaged); }), "(no error)");
    EXPECT_EQ(errorOf([&] { arriving.addRecording("C9.wav", Piano::C4); }), "The instrument names no recording \"C9.wav\".");
    EXPECT_FALSE(arriving.keyReady(62));

    arriving.addRecording("C4.wav", Piano::C4);
    arriving.addRecording("C4.wav", Piano::C4); // a second copy is no change
    for (const auto& [key, ready] : std::vector<std::pair<int, bool>>{{59, false}, {60, true}, {65, true}, {66, false}}) {
        EXPECT_EQ(arriving.keyReady(key), ready) << "key " << key;
    }
    ASSERT_EQ(halcyra_instrument_recording_info(arriving.instrument(), 6, nullptr, nullptr, nullptr, &arrived), HALCYRA_OK);
    EXPECT_EQ(arrived, 1);

    // From then on it sounds as the built-in piano does, value for value.
    WorkletEngine builtIn(QUANTUM, 0);
    for (WorkletEngine* engine : {&arriving, &builtIn}) {
        ASSERT_TRUE(engine->noteOn(62, 100, 0.6));
        ASSERT_TRUE(engine->noteOff(62, 1.0));
    }
    renderLeft(builtIn, 22050);
    const std::vector<float> heard = renderLeft(arriving, 2 * 44100);
    EXPECT_EQ(heard, renderLeft(builtIn, 2 * 44100));
    EXPECT_GT(peakOf(heard, 0, heard.size()), 0.01);
}

// The score under the keys is the lesson player's: its tempo, place, loop and hands change while
// it plays, its status tells bar, beat and tempo, and its notes are told as they start and end.
TEST(WorkletEngine, TheScoreTakesTheLessonPlayersControlsWhilePlaying) {
    WorkletEngine engine(QUANTUM);
    EXPECT_EQ(errorOf([&] { engine.control(WorkletEngine::Control::Tempo, 0.5, 0); }), "No score is playing.");
    engine.playScore(piece()); // 4/4 at 120: a bar is 2 s
    engine.control(WorkletEngine::Control::Tempo, 0.5, 0);
    EXPECT_EQ(errorOf([&] { engine.control(WorkletEngine::Control::Tempo, 0, 0); }), "Tempo factor must be 0.1 to 4.");
    EXPECT_EQ(errorOf([&] { engine.control(WorkletEngine::Control::LoopBars, 2, 1); }),
              "A loop's first bar (2) must not come after its last (1).");
    renderLeft(engine, 44100); // a second at half the tempo: half a second of score
    halcyra_transport_status status = engine.transportStatus();
    EXPECT_EQ(status.bar, 1);
    EXPECT_EQ(status.beat, 2);
    EXPECT_DOUBLE_EQ(status.quarters_per_minute, 60);
    EXPECT_NEAR(engine.scorePosition(), 0.5, 0.01);
    std::vector<int> on;
    for (halcyra_transport_event event; engine.nextScoreEvent(event);) {
        if (event.type == HALCYRA_EVENT_NOTE_ON) on.push_back(event.key);
    }
    EXPECT_EQ(on, (std::vector<int>{60, 64, 67, 72}));
    engine.control(WorkletEngine::Control::HandMuted, HALCYRA_HAND_RIGHT, 1);
    engine.control(WorkletEngine::Control::HandMuted, HALCYRA_HAND_LEFT, 1);
    const std::vector<float> muted = renderLeft(engine, 4096);
    EXPECT_EQ(peakOf(muted, 1024, muted.size()), 0);
    engine.control(WorkletEngine::Control::LoopBars, 1, 1);
    engine.control(WorkletEngine::Control::Metronome, 1, 0);
    renderLeft(engine, 128);
    status = engine.transportStatus();
    EXPECT_TRUE(status.looping);
    EXPECT_TRUE(status.metronome);
    EXPECT_GT(peakOf(renderLeft(engine, 3 * 44100), 0, 3 * 44100), 0.01); // the clicks sound, the hands do not
    engine.stopScore();
    EXPECT_FALSE(engine.scorePlaying());
}

// The page reads a score on its own thread and the audio thread takes it in runs of values.
TEST(WorkletEngine, AScoreTakenInRunsPlaysAsTheFileItselfAndAnotherPlaysUntilItHasCome) {
    const test::Bytes bytes = piece();
    const std::vector<double> message = ScoreMessage::encode(MidiFileReader::readMusical(bytes));
    WorkletEngine fromFile(QUANTUM), taken(QUANTUM);
    TrackBuilder held;
    held.noteOn(0, 0, 40, 100).noteOff(96000, 0, 40).endOfTrack(0);
    taken.playScore(midiFile(0, 480, {held})); // what plays while the next comes in
    renderLeft(taken, 4096);

    taken.beginScore();
    const std::size_t run = 50;
    for (std::size_t at = 0; at < message.size(); at += run) {
        taken.takeScore(std::span(message).subspan(at, std::min(run, message.size() - at)));
        EXPECT_GT(peakOf(renderLeft(taken, QUANTUM), 0, 128), 1e-3) << "the earlier score plays on";
    }
    EXPECT_EQ(taken.playTakenScore(), fromFile.playScore(bytes));
    const std::vector<float> heard = renderLeft(taken, 3 * 44100);
    // The held note fades within the lesson player's cut; from then on the two are the same.
    const std::vector<float> expected = renderLeft(fromFile, 3 * 44100);
    const std::size_t cut = 1024;
    EXPECT_EQ(std::vector<float>(heard.begin() + cut, heard.end()), std::vector<float>(expected.begin() + cut, expected.end()));
    EXPECT_GT(peakOf(heard, cut, heard.size()), 0.01);
}

// A key's first note makes its pitch's shared rendering; preparing a taken score makes them all
// before it starts, a few at a time, so that its first quantum makes none, and it sounds the same.
TEST(WorkletEngine, APreparedScoreMakesItsRenderingsBeforeItStartsAndSoundsTheSame) {
    const std::vector<double> message = ScoreMessage::encode(MidiFileReader::readMusical(piece()));
    std::vector<float> heard[2];
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        WorkletEngine engine(QUANTUM);
        engine.beginScore();
        engine.takeScore(message);
        const std::size_t before = Kernel::instance().bytesInUse();
        if (prepared) {
            // Six keys and velocities: 60/100, 64/80, 67/60, 72/110, 72/50, 48/90.
            EXPECT_EQ(engine.prepareTakenScore(4), 2u);
            EXPECT_EQ(engine.prepareTakenScore(4), 0u);
        }
        const std::size_t made = Kernel::instance().bytesInUse() - before;
        engine.playTakenScore();
        engine.render(QUANTUM); // the chord of three starts
        const std::size_t startMade = Kernel::instance().bytesInUse() - before - made;
        if (prepared) {
            EXPECT_GT(made, 3 * 65536 * sizeof(float)) << "the renderings, each of 65,536 frames";
            EXPECT_LT(startMade, 65536 * sizeof(float)) << "no rendering made as the chord starts";
        } else {
            EXPECT_GT(startMade, 3 * 65536 * sizeof(float));
        }
        heard[prepared ? 0 : 1] = renderLeft(engine, 3 * 44100);
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_GT(peakOf(heard[0], 0, heard[0].size()), 0.01);
}

TEST(WorkletEngine, AScoreBeingTakenIsDroppedByAStopAndARefusedOneLeavesWhatPlays) {
    const test::Bytes bytes = piece();
    const std::vector<double> message = ScoreMessage::encode(MidiFileReader::readMusical(bytes));
    WorkletEngine engine(QUANTUM);
    engine.beginScore();
    engine.takeScore(std::span(message).first(message.size() / 2));
    engine.stopScore();
    EXPECT_EQ(errorOf([&] { engine.playTakenScore(); }), "Invalid score message: it is not complete.");
    EXPECT_FALSE(engine.scorePlaying());

    engine.playScore(bytes);
    renderLeft(engine, 4096);
    const double position = engine.scorePosition();
    engine.beginScore();
    std::vector<double> bad = message;
    bad[4] = 0; // no tempo map
    EXPECT_EQ(errorOf([&] { engine.takeScore(bad); }), "Invalid score message: its header.");
    EXPECT_TRUE(engine.scorePlaying());
    EXPECT_EQ(engine.scorePosition(), position);
    renderLeft(engine, 4096);
    EXPECT_GT(engine.scorePosition(), position);
}

TEST(WorkletEngine, ADocumentsEngineMakesRoomInSampleMemoryBeforeItPlays) {
    const std::span<const std::uint8_t> text = Piano::specification();
    const WorkletEngine engine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
    EXPECT_GE(Kernel::instance().memorySize(), WorkletEngine::RESERVED_MEMORY);
}
