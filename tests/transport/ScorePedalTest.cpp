// A score's pedals (controller 64 at any depth, 67): what the MIDI reader keeps of them, the
// notes the planned render gives each instrument, and the lesson player sounding the grand
// piano's pedal as the planned render does.

#include "TransportFixtures.h"

#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/RealizingPerformance.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace halcyra {
namespace {

using test::midiFile;
using test::render;
using test::Rendered;
using test::TrackBuilder;

constexpr double RATE = 44100;

const std::shared_ptr<SampledInstrument>& grand() {
    static const auto instrument = [] {
        auto built = HalcyraInstrument::builtInGrandPiano();
        built->spliceLongNotes = true;
        return built;
    }();
    return instrument;
}

// The grand piano without its sympathetic strings.
const std::shared_ptr<SampledInstrument>& stringless() {
    static const auto instrument = [] {
        auto built = HalcyraInstrument::builtInGrandPiano();
        built->spliceLongNotes = true;
        built->pedalResonance.reset();
        return built;
    }();
    return instrument;
}

// The largest difference between two renders, and its frame.
struct Difference {
    float worst = 0;
    std::size_t at = 0;
};
Difference differenceOf(const Rendered& a, const Rendered& b) {
    Difference d;
    for (std::size_t i = 0; i < a.left.size() && i < b.left.size(); ++i) {
        const float step = std::max(std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i]));
        if (step > d.worst) d = {step, i};
    }
    return d;
}

float peakOf(const std::vector<float>& samples, double from, double to) {
    float peak = 0;
    for (auto i = static_cast<std::size_t>(from * RATE); i < static_cast<std::size_t>(to * RATE); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// At 480 ticks a quarter and 120 a minute, 960 ticks a second. C4 held 0.5 s under half pedal,
// lifted at 1 s; E4 struck under the soft pedal at 1.5 s and released with the pedal up at 2 s;
// the pedal pressed again 25 ms later catches it; G4 on channel 1, whose channel has no pedal.
test::Bytes pedalledFile() {
    TrackBuilder track;
    track.controller(0, 0, 64, 64)
        .noteOn(0, 0, 60, 90)
        .noteOff(480, 0, 60)
        .controller(480, 0, 64, 0)
        .controller(240, 0, 67, 127)
        .noteOn(240, 0, 64, 80)
        .noteOff(480, 0, 64)
        .controller(24, 0, 64, 127)
        .noteOn(0, 1, 67, 70)
        .noteOff(480, 1, 67)
        .controller(960, 0, 64, 0)
        .endOfTrack(480);
    return midiFile(0, 480, {track});
}

TEST(ScorePedal, TheReaderKeepsTheKeyUpsThePedalsDepthAndTheSoftPedal) {
    const Score score = MidiFileReader::read(pedalledFile());
    ASSERT_EQ(score.notes.size(), 3u);
    // C4: its key came up at 0.5 s, the pedal (64: down, as before) holds it on to 1 s.
    EXPECT_DOUBLE_EQ(score.notes[0].duration, 1.0);
    EXPECT_DOUBLE_EQ(score.notes[0].keyDuration(), 0.5);
    EXPECT_FALSE(score.notes[0].softPedal);
    // E4: under the soft pedal, released with the pedal up, ended where the pedal goes up again.
    EXPECT_TRUE(score.notes[1].softPedal);
    EXPECT_DOUBLE_EQ(score.notes[1].duration, 0.5);
    EXPECT_DOUBLE_EQ(score.notes[1].keyDuration(), 0.5);
    // G4 on channel 1: no pedal there.
    EXPECT_EQ(score.notes[2].channel, 1);
    EXPECT_DOUBLE_EQ(score.notes[2].keyDuration(), score.notes[2].duration);
    const std::vector<std::pair<double, int>> expected = {{0, 64}, {1, 0}, {2.025, 127}, {3.525, 0}};
    ASSERT_EQ(score.sustain.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(score.sustain[i].seconds, expected[i].first, 1e-12) << i;
        EXPECT_EQ(score.sustain[i].value, expected[i].second) << i;
    }
    const MusicalScore musical = MidiFileReader::readMusical(pedalledFile());
    EXPECT_DOUBLE_EQ(musical.notes[0].keyUp(), 0.5);
    EXPECT_DOUBLE_EQ(musical.notes[0].end(), 1.0);
    ASSERT_EQ(musical.sustain.size(), 4u);
    EXPECT_DOUBLE_EQ(musical.sustain[0].depth, 0.5);
    EXPECT_DOUBLE_EQ(musical.sustain[2].depth, 1);
}

TEST(ScorePedal, AnInstrumentWhoseDampersFollowThePedalGetsKeyUpsAndThePedalTheOthersTheHeldDurations) {
    const Score score = MidiFileReader::read(pedalledFile());
    const std::vector<PerformableNote> grandNotes = ScorePerformance::notesOf(score, 2, *grand());
    EXPECT_DOUBLE_EQ(grandNotes[0].duration, 0.25); // at twice the speed
    ASSERT_TRUE(grandNotes[0].sustainPedal);
    EXPECT_DOUBLE_EQ(grandNotes[0].sustainPedal->depthAt(0), 0.5);
    EXPECT_DOUBLE_EQ(grandNotes[0].sustainPedal->depthAt(std::floor(0.5 * RATE)), 0); // lifted at 1 s of the score
    // One piano, one pedal: channel 1's note is held by channel 0's pedal too.
    EXPECT_EQ(grandNotes[2].sustainPedal, grandNotes[0].sustainPedal);
    // The soft pedal strikes as the live performance does, for every instrument.
    const std::vector<PerformableNote> pianoNotes = ScorePerformance::notesOf(score, 1, *test::piano());
    for (const auto* notes : {&grandNotes, &pianoNotes}) {
        EXPECT_TRUE((*notes)[1].softPedal);
        EXPECT_DOUBLE_EQ((*notes)[1].velocity, 80 * PerformableNote::SOFT_PEDAL_VELOCITY);
    }
    EXPECT_DOUBLE_EQ(pianoNotes[0].duration, 1.0);
    EXPECT_FALSE(pianoNotes[0].sustainPedal);
}

// The lesson player plays the pedalled file as the planned render does: half pedal, the catch,
// the soft pedal and the sympathetic strings, on the same frames.
TEST(ScorePedal, TheLessonPlayerSoundsThePedalAsThePlannedRender) {
    const Score score = MidiFileReader::read(pedalledFile());
    auto performance = std::make_shared<RealizingPerformance>(grand(), ScorePerformance::notesOf(score, 1, *grand()));
    const auto planned = grand()->addPedalResonance(std::make_shared<AudioPerformer>(performance, AudioDescriptor()),
                                                    ScorePerformance::pedalOf(score, 1, RATE, -1));
    const double frames = 4.5 * RATE;
    const Rendered expected = render(*planned, frames);

    ScoreTransport transport(grand(), MidiFileReader::readMusical(pedalledFile()));
    transport.play(0);
    const Rendered played = render(transport, frames);
    float worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < expected.left.size(); ++i) {
        const float difference = std::max(std::fabs(expected.left[i] - played.left[i]), std::fabs(expected.right[i] - played.right[i]));
        if (difference > worst) {
            worst = difference;
            at = i;
        }
    }
    EXPECT_LT(worst, 1e-5f) << "at frame " << at;
    // The caught E4 still sounds a second after its key-up: the pedal has it.
    float late = 0;
    for (std::size_t i = static_cast<std::size_t>(3.0 * RATE); i < static_cast<std::size_t>(3.1 * RATE); ++i) {
        late = std::max(late, std::fabs(played.left[i]));
    }
    EXPECT_GT(late, 1e-3f);
}

// A key above the dampers rings on after its key-up until its own sound has died away, in the
// lesson player as in the planned render (the live performance's keys do too).
TEST(ScorePedal, TheLessonPlayerLetsAKeyAboveTheDampersRingOnAfterItsKeyUp) {
    TrackBuilder track;
    track.noteOn(0, 0, 96, 90).noteOff(240, 0, 96).endOfTrack(960); // C7, key up at 0.25 s
    const test::Bytes file = midiFile(0, 480, {track});
    const Score score = MidiFileReader::read(file);
    ASSERT_FALSE(grand()->hasDamper(Pitch::fromMidiKey(96)));
    auto performance = std::make_shared<RealizingPerformance>(grand(), ScorePerformance::notesOf(score, 1, *grand()));
    AudioPerformer planned(performance, AudioDescriptor());
    const double frames = 2 * RATE;
    const Rendered expected = render(planned, frames);

    ScoreTransport transport(grand(), MidiFileReader::readMusical(file));
    transport.play(0);
    const Rendered played = render(transport, frames);
    const Difference d = differenceOf(expected, played);
    EXPECT_LT(d.worst, 1e-5f) << "at frame " << d.at;
    // A damped key's release is over within 0.25 s of its key-up; this one still sounds at 1.5 s,
    // 33 dB down.
    EXPECT_GT(peakOf(played.left, 1.5, 1.6), 0.01f * peakOf(played.left, 0, 0.25));
}

// The metronome is no sound of the piano: with the pedal down, its clicks leave the strings still,
// whether the lesson player plays them alone or under the live keys. The score's only note comes
// after the render.
TEST(ScorePedal, TheMetronomesClicksDoNotSetTheStringsRinging) {
    TrackBuilder track;
    track.pedal(0, true).noteOn(960 * 10, 0, 60, 90).noteOff(480, 0, 60).endOfTrack(0);
    const test::Bytes file = midiFile(0, 480, {track});
    const double frames = 2 * RATE;
    const auto clicks = [&](const std::shared_ptr<SampledInstrument>& instrument) {
        auto transport = std::make_shared<ScoreTransport>(instrument, MidiFileReader::readMusical(file));
        transport->setMetronome(true);
        transport->play(0);
        return transport;
    };
    const Rendered dry = render(*clicks(stringless()), frames);
    ASSERT_GT(peakOf(dry.left, 0, 2), 0.01f) << "the clicks sound";
    const Rendered alone = render(*clicks(grand()), frames);
    EXPECT_EQ(alone.left, dry.left);
    EXPECT_EQ(alone.right, dry.right);

    for (const auto& instrument : {grand(), stringless()}) {
        LivePerformance live(instrument);
        live.setAccompaniment(clicks(instrument));
        live.control(LivePerformance::SUSTAIN_CONTROLLER, 127, EventTime::frame(0));
        const Rendered underKeys = render(live, frames);
        EXPECT_EQ(underKeys.left, dry.left) << (instrument == grand() ? "with strings" : "without");
        EXPECT_EQ(underKeys.right, dry.right);
    }
}

} // namespace
} // namespace halcyra
