#include "TransportFixtures.h"

#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/RealizingPerformance.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/practice/TimingMatcher.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using test::largestStep;
using test::noteList;
using test::piano;
using test::render;
using test::Rendered;
using Type = TransportEvent::Type;

constexpr double RATE = 44100;

// Eight quarter notes a bar apart... in 4/4 at 120: a note every half second, 0.4 s long.
std::string quarters(int count, double step = 0.5, double length = 0.4) {
    std::string text = "tempo 120 4/4\n";
    for (int i = 0; i < count; ++i) text += std::to_string(i * step) + " " + std::to_string(length) + " " + std::to_string(48 + i % 12) + "\n";
    return text;
}

// Every MIDI file of the examples (and the stress score the benchmarks play, its first 20 s), played
// through the transport untouched, is the planned render: the same notes at the same frames.
TEST(ScoreTransport, UntouchedPlaysWhatThePlannedRenderPlays) {
    const std::filesystem::path root = HALCYRA_SOURCE_DIR;
    for (const auto& [file, seconds] : std::vector<std::pair<std::string, double>>{
             {"examples/minuet_in_g.mid", 0}, {"examples/gymnopedie_1.mid", 0}, {"examples/maple_leaf_rag.mid", 0},
             {"examples/prelude_c_major.txt", 0}, {"bench/scores/stress-lanes64-seed7.mid", 20}}) {
        SCOPED_TRACE(file);
        const Score score = ScoreReader::read(root / file);
        auto performance = std::make_shared<RealizingPerformance>(piano(), ScorePerformance::notesOf(score, 1));
        AudioPerformer planned(performance, AudioDescriptor());
        const double frames = seconds > 0 ? seconds * RATE : planned.frameCount();
        const Rendered expected = render(planned, frames);

        ScoreTransport transport(piano(), ScoreReader::readMusical(root / file));
        transport.play(0);
        const Rendered played = render(transport, frames);

        std::size_t onsets = 0;
        for (const TransportEvent& event : played.events) {
            if (event.type != Type::NoteOn) continue;
            ASSERT_EQ(event.frame, std::floor(transport.score().notes[static_cast<std::size_t>(event.note)].onset * RATE));
            ++onsets;
        }
        EXPECT_GT(onsets, 0u);
        float worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < expected.left.size(); ++i) {
            const float difference = std::max(std::fabs(expected.left[i] - played.left[i]),
                                              std::fabs(expected.right[i] - played.right[i]));
            if (difference > worst) {
                worst = difference;
                at = i;
            }
        }
        EXPECT_LT(worst, 1e-5f) << "at frame " << at;
    }
}

// A tempo change at frame F: later onsets land where the new pace puts them, and notes sounding
// across F are released where it puts their ends.
TEST(ScoreTransport, TempoChangeMovesEveryLaterOnsetAndEndToTheFrameTheClockGives) {
    ScoreTransport transport(piano(), noteList(quarters(8)));
    transport.play(0);
    const double change = 33333; // inside the second note (0.5 s .. 0.9 s)
    transport.setTempoFactor(0.7, change);
    const Rendered out = render(transport, 7 * RATE);

    const double at = change / RATE; // score seconds at the change
    const auto frameOf = [&](double seconds) {
        return seconds < at ? std::floor(seconds * RATE) : change + std::floor((seconds - at) * RATE / 0.7);
    };
    const std::vector<double> ons = out.framesOf(Type::NoteOn);
    const std::vector<double> offs = out.framesOf(Type::NoteOff);
    ASSERT_EQ(ons.size(), 8u);
    ASSERT_EQ(offs.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ons[static_cast<std::size_t>(i)], frameOf(i * 0.5)) << "note " << i;
        const double end = i * 0.5 + 0.4;
        const double expectedOff = end < at ? std::floor(0.4 * RATE) + frameOf(i * 0.5) : frameOf(end);
        EXPECT_EQ(offs[static_cast<std::size_t>(i)], expectedOff) << "note " << i;
    }
    EXPECT_DOUBLE_EQ(transport.status().tempoFactor, 0.7);
    EXPECT_DOUBLE_EQ(transport.status().quartersPerMinute, 120 * 0.7);
}

// Bars 2 to 3 looped: each pass starts the frame after the last one ends, its first onset at
// start + k x length; nothing goes silent at the seam and it does not click.
TEST(ScoreTransport, LoopPassesFollowEachOtherWithNoGapAndNoClick) {
    for (const double factor : {1.0, 0.8}) {
        SCOPED_TRACE(factor);
        // Notes every quarter over four bars at 120 (2 s a bar), each ringing into the next.
        ScoreTransport transport(piano(), noteList(quarters(16, 0.5, 0.6)));
        transport.setLoopBars(2, 3);
        transport.seekBar(2);
        transport.setTempoFactor(factor);
        transport.play();
        const double length = std::ceil(4.0 * RATE / factor);
        const Rendered out = render(transport, 3 * length + RATE);

        const std::vector<double> wraps = out.framesOf(Type::LoopWrap);
        ASSERT_GE(wraps.size(), 3u);
        const std::vector<double> firstKey = out.framesOf(Type::NoteOn, 60 + 4); // bar 2's first note
        ASSERT_GE(firstKey.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(firstKey[k], firstKey[0] + static_cast<double>(k) * length) << "pass " << k;
            if (k > 0) {
                EXPECT_EQ(wraps[k - 1], firstKey[k]);
            }
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const auto seam = static_cast<std::size_t>(wraps[k]);
            const auto passStart = static_cast<std::size_t>(firstKey[k]);
            EXPECT_LE(largestStep(out.left, seam - 64, seam + 64), largestStep(out.left, passStart + 64, seam - 64))
                << "pass " << k;
            EXPECT_GT(test::peak(out.left, seam, seam + 256), 1e-3f) << "silence at the seam of pass " << k;
        }
    }
}

// A tempo change in the middle of a pass: the next pass still starts on the frame after it.
TEST(ScoreTransport, LoopWithATempoChangeInAPassStillWrapsWithoutAGap) {
    ScoreTransport transport(piano(), noteList(quarters(16, 0.5, 0.6)));
    transport.setLoopBars(2, 3);
    transport.seekBar(2);
    transport.play(0);
    transport.setTempoFactor(1.5, 50000);
    const Rendered out = render(transport, 6 * RATE);
    const std::vector<double> wraps = out.framesOf(Type::LoopWrap);
    ASSERT_GE(wraps.size(), 1u);
    // Two seconds in 50,000 frames at 1, then the rest of the pass at 1.5.
    const double expected = 50000 + std::ceil((4.0 - 50000 / RATE) * RATE / 1.5);
    EXPECT_EQ(wraps[0], expected);
    const std::vector<double> firstKey = out.framesOf(Type::NoteOn, 60 + 4);
    ASSERT_GE(firstKey.size(), 2u);
    EXPECT_EQ(firstKey[1], wraps[0]);
}

// A seek while notes sound: they are silent CUT_FADE later, the notes at the target sound once,
// and from then on the output is that of a transport that started at the target.
TEST(ScoreTransport, SeekFadesWhatSoundsWithinTenMillisecondsAndStartsTheTargetsNotesOnce) {
    const MusicalScore score = noteList(quarters(8, 0.5, 1.5));
    ScoreTransport jumped(piano(), score);
    jumped.play(0);
    const double seekFrame = 30000;
    jumped.seekSeconds(2.0, seekFrame);
    const Rendered out = render(jumped, 3 * RATE);

    ScoreTransport fresh(piano(), score);
    fresh.seekSeconds(2.0);
    fresh.play(seekFrame);
    const Rendered reference = render(fresh, 3 * RATE);

    const auto quiet = static_cast<std::size_t>(seekFrame + std::floor(ScoreTransport::CUT_FADE * RATE));
    for (std::size_t i = quiet; i < out.left.size(); ++i) {
        ASSERT_NEAR(out.left[i], reference.left[i], 1e-6f) << "frame " << i;
    }
    EXPECT_EQ(out.framesOf(Type::NoteOn, 60 + 4), std::vector<double>{seekFrame});
    // The fade does not click: no step at the seek larger than those of the notes before it.
    const auto seek = static_cast<std::size_t>(seekFrame);
    EXPECT_LE(largestStep(out.left, seek, quiet), largestStep(out.left, 1000, seek) * 1.05f);
}

// Muting a hand ramps its notes down over at least GAIN_RAMP, with no step larger than the
// notes' own; unmuting brings them back the same way.
TEST(ScoreTransport, MuteAndGainRampWithoutAClick) {
    ScoreTransport transport(piano(), noteList("0 3 C3\n0 3 C5\n"));
    transport.play(0);
    const double muteFrame = 40000, unmuteFrame = 80000;
    transport.setHandMuted(Hand::Left, true, muteFrame);
    transport.setHandMuted(Hand::Left, false, unmuteFrame);
    transport.setHandMuted(Hand::Right, true, muteFrame);
    const Rendered out = render(transport, 100000);
    const auto ramp = static_cast<std::size_t>(std::ceil(ScoreTransport::GAIN_RAMP * RATE));
    const auto mute = static_cast<std::size_t>(muteFrame);
    const auto unmute = static_cast<std::size_t>(unmuteFrame);
    EXPECT_GT(std::fabs(out.left[mute + ramp - 2]), 0.0f); // still on its way down
    for (std::size_t i = mute + ramp; i < unmute; ++i) ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
    EXPECT_GT(test::peak(out.left, unmute + ramp, unmute + 2 * ramp), 1e-3f);
    const float steady = largestStep(out.left, mute - 2000, mute);
    EXPECT_LE(largestStep(out.left, mute, mute + ramp), steady);
    EXPECT_LE(largestStep(out.left, unmute, unmute + ramp), largestStep(out.left, unmute + ramp, unmute + 3000));
}

// Transposition takes the notes that start after it; the hand of a track can be changed.
TEST(ScoreTransport, TranspositionAndHandsApplyToNotesThatStartAfterThem) {
    ScoreTransport transport(piano(), noteList(quarters(4)));
    transport.play(0);
    transport.setTranspose(-3, 30000);
    const Rendered out = render(transport, 2 * RATE);
    const std::vector<double> ons = out.framesOf(Type::NoteOn);
    std::vector<int> keys;
    for (const TransportEvent& event : out.events) if (event.type == Type::NoteOn) keys.push_back(event.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 61, 62 - 3, 63 - 3}));

    // Timing judges the keys that sound: a pianist playing along transposed plays no wrong note.
    std::vector<TimingEvent> judged;
    TimingMatcher timing(RATE, 0, [&](const TimingEvent& e) { judged.push_back(e); });
    for (const TransportEvent& event : out.events) {
        if (event.type != Type::NoteOn) continue;
        timing.addNote(PracticeNote::of(transport.score(), static_cast<std::size_t>(event.note), event.frame, event.key));
        timing.keyDown({event.key, 80, event.frame});
    }
    timing.finish();
    ASSERT_EQ(judged.size(), 4u);
    for (const TimingEvent& e : judged) EXPECT_EQ(e.type, TimingEvent::Type::Match) << "key " << e.played.key;
}

// A track's hand can be changed: the second staff given to the right hand falls silent with it.
TEST(ScoreTransport, ATracksHandCanBeSet) {
    test::TrackBuilder upper, lower;
    upper.noteOn(0, 0, 72, 90).noteOff(960, 0, 72).endOfTrack(0);
    lower.noteOn(0, 0, 48, 90).noteOff(960, 0, 48).endOfTrack(0);
    const MusicalScore score = MidiFileReader::readMusical(test::midiFile(1, 480, {upper, lower}));
    for (const bool moved : {false, true}) {
        ScoreTransport transport(piano(), score);
        if (moved) transport.setTrackHand(1, Hand::Right);
        transport.setHandMuted(Hand::Right, true);
        transport.play(0);
        const Rendered out = render(transport, 0.5 * RATE);
        EXPECT_EQ(test::peak(out.left, 0, out.left.size()) == 0, moved) << "second staff in the right hand: " << moved;
    }
}

// Bad requests fail at the call, with a message that says what is wrong, and change nothing.
TEST(ScoreTransport, BadRequestsFailAtTheCallAndChangeNothing) {
    ScoreTransport transport(piano(), noteList(quarters(8))); // 4 s: two bars
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { transport.setTempoFactor(0); }, "Tempo factor must be 0.1 to 4."},
        {[&] { transport.setTempoFactor(-1); }, "Tempo factor must be 0.1 to 4."},
        {[&] { transport.setTempoFactor(std::nan("")); }, "Tempo factor must be 0.1 to 4."},
        {[&] { transport.setTempoFactor(1e9); }, "Tempo factor must be 0.1 to 4."},
        {[&] { transport.setLoopSeconds(2, 2); }, "A loop must start at 0 s or later and before its end (2 to 2 s)."},
        {[&] { transport.setLoopSeconds(3, 1); }, "A loop must start at 0 s or later and before its end (3 to 1 s)."},
        {[&] { transport.setLoopSeconds(1, 9); }, "A loop to 9 s runs past the piece's end (3.9 s)."},
        {[&] { transport.setLoopBars(2, 1); }, "A loop's first bar (2) must not come after its last (1)."},
        {[&] { transport.setLoopBars(2, 5); }, "Bar 5 is not in the piece (bars 1 to 2)."},
        {[&] { transport.seekSeconds(4.5); }, "Seek to 4.5 s is outside the piece (0 to 3.9 s)."},
        {[&] { transport.seekSeconds(-0.1); }, "Seek to -0.1 s is outside the piece (0 to 3.9 s)."},
        {[&] { transport.seekBeats(-1); }, "Seek to beat -1 is outside the piece (0 to 7.8 quarter beats)."},
        {[&] { transport.seekBar(0); }, "Bar 0 is not in the piece (bars 1 to 2)."},
        {[&] { transport.seekBar(1, 5); }, "Beat 5 is not in bar 1 (it has 4 beats)."},
        {[&] { transport.setTrackGain(1, 0); }, "Track 1 is not in the score (tracks 0 to 0)."},
        {[&] { transport.setChannelMuted(16, true); }, "A MIDI channel is 0 to 15."},
        {[&] { transport.setHandGain(Hand::Left, std::nan("")); }, "Gain must be -100 to 20 dB."},
        {[&] { transport.setTranspose(49); }, "Transposition must be -48 to 48 semitones."},
        {[&] { transport.setCountIn(17); }, "A count-in must be 0 to 16 bars."},
        {[&] { transport.setSubdivisions(0); }, "Subdivisions must be 1 to 8 clicks a beat."},
        {[&] { transport.setAccentPattern("Xy"); }, "Accent pattern must hold only X, x and . (at most 64)."},
        {[&] { transport.setBeatsPerMinute(90); },
         "Only a metronome alone takes beats a minute; a score takes a tempo factor."},
    };
    for (const auto& [call, message] : cases) {
        try {
            call();
            ADD_FAILURE() << "no error for: " << message;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), message.c_str());
        }
    }
    transport.play(0);
    const Rendered out = render(transport, RATE);
    const TransportStatus status = transport.status();
    EXPECT_EQ(status.tempoFactor, 1);
    EXPECT_FALSE(status.looping);
    EXPECT_EQ(status.transpose, 0);
    EXPECT_EQ(out.framesOf(Type::NoteOn), (std::vector<double>{0, 22050}));
}

// Position for a cursor: bar, beat, seconds, the tempo in force, and the end of the piece.
TEST(ScoreTransport, PublishesItsPlaceAndTellsOfBarsAndTheEnd) {
    ScoreTransport transport(piano(), noteList(quarters(8)));
    transport.play(0);
    Rendered out = render(transport, 2.6 * RATE);
    TransportStatus status = transport.status();
    EXPECT_EQ(status.bar, 2);
    EXPECT_EQ(status.beat, 2);
    EXPECT_NEAR(status.seconds, 2.6, 1e-9);
    EXPECT_EQ(status.frame, 2.6 * RATE);
    EXPECT_TRUE(status.playing);
    EXPECT_EQ(out.framesOf(Type::BarStart), (std::vector<double>{0, 2 * RATE}));
    EXPECT_FALSE(transport.finished());
    const Rendered rest = render(transport, 3 * RATE);
    EXPECT_EQ(rest.framesOf(Type::End), std::vector<double>{std::ceil(3.9 * RATE)});
    EXPECT_TRUE(transport.status().ended);
    EXPECT_TRUE(transport.finished());
}

} // namespace
} // namespace halcyra
