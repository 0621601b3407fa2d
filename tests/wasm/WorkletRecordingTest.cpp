// The grand piano as the web page builds it: its document, then its recordings one by one, each
// decoded by the page's worker and handed to the worklet's engine in pieces, the zones' first and
// the dampers' release sounds after them.
#include "wasm/WorkletEngine.h"

#include "apps/MidiFileBuilder.h"
#include "capi/Handles.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/GrandPiano.h"
#include "instruments/SampledInstrument.h"
#include "support/Errors.h"
#include "wasm/ScoreMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

constexpr double QUANTUM = 128;
constexpr std::size_t PIECE = 65536; // values a piece, as the page hands them

std::vector<std::uint8_t> grandFile(const std::string& name) {
    const ByteArray bytes = GrandPiano().getWavSampleBytes(name);
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// The recording as the page's decoding worker hands it on: its frames at its own rate.
struct Decoded {
    double rate;
    int channels;
    std::vector<float> values;
};

Decoded decoded(const std::string& name) {
    const ByteArray file(grandFile(name));
    SoundFile sound(file);
    return {double(sound.rate()), int(sound.channels()), sound.readAll()};
}

void handIn(WorkletEngine& engine, const std::string& name, const Decoded& sound) {
    engine.beginRecording(name, sound.rate, sound.channels, double(sound.values.size() / sound.channels));
    for (std::size_t at = 0; at < sound.values.size(); at += PIECE) {
        engine.addRecordingValues(std::span(sound.values).subspan(at, std::min(PIECE, sound.values.size() - at)));
    }
    engine.finishRecording();
}

// Renders quanta for the seconds; returns the left channel.
std::vector<float> renderLeft(WorkletEngine& engine, double seconds) {
    std::vector<float> left;
    for (double done = 0; done < seconds * WorkletEngine::RATE; done += QUANTUM) {
        engine.render(QUANTUM);
        left.insert(left.end(), engine.channel(0), engine.channel(0) + static_cast<std::size_t>(QUANTUM));
    }
    return left;
}

WorkletEngine grandFromItsDocument() {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    return WorkletEngine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
}

} // namespace

TEST(WorkletRecording, TheGrandPianosZonesAndReleaseSoundsArriveDecodedPieceByPiece) {
    WorkletEngine engine = grandFromItsDocument();
    ASSERT_EQ(engine.recordingCount(), 30u + 23u);
    // The list the engine keeps tells each recording as the C interface does.
    for (std::size_t i = 0; i < engine.recordingCount(); ++i) {
        const char* name = nullptr;
        int lowest = -1, highest = -1;
        ASSERT_EQ(halcyra_instrument_recording_info(engine.instrument(), i, &name, &lowest, &highest, nullptr), HALCYRA_OK);
        const WorkletEngine::Recording& recording = engine.recording(i);
        EXPECT_EQ(recording.name, name) << i;
        EXPECT_EQ(recording.lowestKey, lowest) << i;
        EXPECT_EQ(recording.highestKey, highest) << i;
        EXPECT_EQ(engine.isReleaseSound(i), i >= 30) << i;
    }
    EXPECT_EQ(engine.recording(30).name, "release-A0.flac");
    EXPECT_EQ(engine.recording(30).lowestKey, 21);  // A0, the keys its zone serves
    EXPECT_EQ(engine.recording(30).highestKey, 22); // A#0
    EXPECT_THROW(engine.recording(53), Error);

    const Decoded c4 = decoded("C4.flac");
    EXPECT_EQ(c4.rate, 48000);
    EXPECT_EQ(c4.channels, 1);
    EXPECT_FALSE(engine.keyReady(60));
    handIn(engine, "C4.flac", c4);
    EXPECT_TRUE(engine.keyReady(60));
    EXPECT_FALSE(engine.keyReady(63));

    // A key-up before the damper's sound has come ends the note with its fade alone; once it
    // has, with the thump, at a level well below the note's. Handed in decoded or as the FLAC
    // files themselves, the piano sounds the same, value for value.
    WorkletEngine withRelease = grandFromItsDocument();
    WorkletEngine fromFiles = grandFromItsDocument();
    handIn(withRelease, "C4.flac", c4);
    handIn(withRelease, "release-C4.flac", decoded("release-C4.flac"));
    fromFiles.addRecording("release-C4.flac", grandFile("release-C4.flac")); // before its zone's recording
    fromFiles.addRecording("C4.flac", grandFile("C4.flac"));
    std::vector<std::vector<float>> heard;
    for (WorkletEngine* played : {&engine, &withRelease, &fromFiles}) {
        ASSERT_TRUE(played->noteOn(60, 100, 0));
        ASSERT_TRUE(played->noteOff(60, 0.5));
        heard.push_back(renderLeft(*played, 1.5));
    }
    const auto keyUp = static_cast<std::size_t>(0.5 * WorkletEngine::RATE + WorkletEngine::DEFAULT_EVENT_DELAY);
    EXPECT_TRUE(std::equal(heard[0].begin(), heard[0].begin() + keyUp, heard[1].begin()));
    EXPECT_EQ(heard[1], heard[2]);
    double note = 0, thump = 0;
    for (std::size_t i = keyUp; i < heard[0].size(); ++i) {
        note = std::max(note, std::fabs(double(heard[0][i])));
        thump = std::max(thump, std::fabs(double(heard[1][i]) - heard[0][i]));
    }
    const double level = 20 * std::log10(thump / note);
    EXPECT_GT(level, -40) << "the release sound is heard";
    EXPECT_LT(level, -6) << "below the note it ends";
}

// A handing-in that goes wrong fails with its reason, drops the recording begun, and leaves the
// zone silent; a later, sound one still comes in.
TEST(WorkletRecording, AFaultyHandingInIsRefusedAndChangesNothing) {
    const Decoded c4 = decoded("C4.flac");
    const double frames = double(c4.values.size());
    const std::span<const float> all(c4.values);
    struct Case {
        const char* what;
        std::function<void(WorkletEngine&)> steps;
        std::string error;
    };
    const std::vector<Case> cases{
        {"a name the document does not give", [&](WorkletEngine& e) { e.beginRecording("C9.flac", 48000, 1, frames); },
         "The instrument names no recording \"C9.flac\"."},
        {"three channels", [&](WorkletEngine& e) { e.beginRecording("C4.flac", 48000, 3, frames); },
         "A recording has one or two channels."},
        {"no frames", [&](WorkletEngine& e) { e.beginRecording("C4.flac", 48000, 1, 0); },
         "A recording has a whole number of frames, one at least."},
        {"a rate of no whole frames", [&](WorkletEngine& e) { e.beginRecording("C4.flac", 48000.5, 1, frames); },
         "A recording's rate is a whole number of frames a second."},
        {"more frames than the budget leaves",
         [&](WorkletEngine& e) { e.beginRecording("C4.flac", 48000, 2, SampledInstrument::MEMORY_BUDGET / 8 + 1); },
         "The sound's frames need more than the " + std::to_string(std::uint64_t(SampledInstrument::MEMORY_BUDGET)) +
             " bytes of sample memory that are left."},
        {"values past the frames begun",
         [&](WorkletEngine& e) {
             e.beginRecording("C4.flac", 48000, 1, frames - 1);
             e.addRecordingValues(all);
         },
         "The recording's values are not the whole frames it was begun with."},
        {"half a stereo frame",
         [&](WorkletEngine& e) {
             e.beginRecording("C4.flac", 48000, 2, frames);
             e.addRecordingValues(all.first(3));
         },
         "The recording's values are not the whole frames it was begun with."},
        {"a finish before every frame",
         [&](WorkletEngine& e) {
             e.beginRecording("C4.flac", 48000, 1, frames);
             e.addRecordingValues(all.first(PIECE));
             e.finishRecording();
         },
         "The recording's frames have not all come."},
        {"values with none begun", [&](WorkletEngine& e) { e.addRecordingValues(all.first(PIECE)); },
         "No recording is being handed in."},
    };
    for (const Case& c : cases) {
        WorkletEngine engine = grandFromItsDocument();
        EXPECT_EQ(errorOf([&] { c.steps(engine); }), c.error) << c.what;
        EXPECT_EQ(errorOf([&] { engine.finishRecording(); }), "No recording is being handed in.") << c.what;
        EXPECT_FALSE(engine.keyReady(60)) << c.what;
        handIn(engine, "C4.flac", c4);
        EXPECT_TRUE(engine.keyReady(60)) << c.what;
    }
}

namespace {

double rmsDecibels(const std::vector<float>& x, double from, double to) {
    double sum = 0;
    const auto first = static_cast<std::size_t>(from * WorkletEngine::RATE), last = static_cast<std::size_t>(to * WorkletEngine::RATE);
    for (std::size_t k = first; k < last; ++k) sum += double(x[k]) * x[k];
    return 10 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

} // namespace

// A score the page reads comes to the worklet with its pedal: held down under a C4, the strings
// ring with it, quietly, as in the program's renders.
TEST(WorkletRecording, AScoresPedalReachesTheGrandPianoThroughThePagesScoreMessage) {
    const Decoded c4 = decoded("C4.flac");
    const auto heard = [&](bool pedal) {
        test::TrackBuilder track;
        track.pedal(0, pedal).noteOn(0, 0, 60, 80).noteOff(960 * 3, 0, 60).pedal(0, false).endOfTrack(0);
        WorkletEngine engine = grandFromItsDocument();
        handIn(engine, "C4.flac", c4);
        engine.beginScore();
        engine.takeScore(ScoreMessage::encode(MidiFileReader::readMusical(test::midiFile(0, 480, {track}))));
        engine.playTakenScore();
        return renderLeft(engine, 2);
    };
    const std::vector<float> up = heard(false);
    const std::vector<float> down = heard(true);
    std::vector<float> added(up.size());
    for (std::size_t k = 0; k < up.size(); ++k) added[k] = down[k] - up[k];
    const double below = rmsDecibels(up, 1, 2) - rmsDecibels(added, 1, 2);
    EXPECT_GE(below, 20);
    EXPECT_LE(below, 40) << "the strings are not heard";
}

// The page's pedal at any depth, and its tuning setting.
TEST(WorkletRecording, TheLivePedalDampsPartlyBetweenItsEndsAndTheTuningIsSet) {
    const Decoded c4 = decoded("C4.flac");
    double previous = -1000;
    for (const double depth : {0.0, 0.5, 0.75, 1.0}) {
        WorkletEngine engine = grandFromItsDocument();
        handIn(engine, "C4.flac", c4);
        ASSERT_TRUE(engine.sustain(depth, 0));
        ASSERT_TRUE(engine.noteOn(60, 80, 0));
        ASSERT_TRUE(engine.noteOff(60, 0.3));
        const double level = rmsDecibels(renderLeft(engine, 1), 0.8, 0.81); // the damper's thump over
        EXPECT_GT(level, previous + 3) << "pedal at " << depth;
        previous = level;
    }
    WorkletEngine engine = grandFromItsDocument();
    for (const double bad : {-0.1, 1.5, std::nan("")}) {
        EXPECT_EQ(errorOf([&] { engine.sustain(bad, 0); }), "The sustain pedal's depth must be 0 to 1.");
    }
    engine.setTuning("stretched");
    EXPECT_EQ(engine.instrument()->instrument->tuning(), Tuning::STRETCHED);
    EXPECT_EQ(errorOf([&] { engine.setTuning("just"); }), "halcyra_instrument_set_tuning: a tuning is \"equal\" or \"stretched\"");
    EXPECT_EQ(engine.instrument()->instrument->tuning(), Tuning::STRETCHED);
}
