// A score's pedals (controller 64 at any depth, 67): what the MIDI reader keeps of them, the
// notes the planned render gives each instrument, and the lesson player sounding the grand
// piano's pedal as the planned render does.

#include "TransportFixtures.h"

#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/RealizingPerformance.h"
#include "halcyra/ScorePerformance.h"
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

} // namespace
} // namespace halcyra
