/*
 * Checks that a score survives the trip through ScoreMessage's flat array of doubles, and that
 * damaged arrays are refused. Small MIDI files built in memory are read into a MusicalScore,
 * encoded, then fed to a ScoreMessage::Reader in runs and compared field by field with the score
 * that went in. A reader takes values until it is complete, and only then may finish() be called.
 * The refusal test alters one value of a good message at a time, so its indices depend on how many
 * tempo pieces, metres and pedal changes twoHands() yields.
 */
#include "wasm/ScoreMessage.h"

#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
using halcyra::test::midiFile;
using halcyra::test::TrackBuilder;

namespace {

// The MIDI event stores the lower number as a power of two: (3, 2) is 3/4 and (6, 3) is 6/8. The
// casts are needed because an int does not narrow implicitly inside braces.
TrackBuilder& timeSignature(TrackBuilder& track, std::uint32_t delta, int numerator, int powerOfTwo) {
    return track.event(delta, {0xFF, 0x58, 0x04, std::uint8_t(numerator), std::uint8_t(powerOfTwo), 24, 8});
}

// Two hands on two tracks, with tempo changes, a change of metre and the pedals: C3 released under
// half pedal, G2 struck under the soft pedal.
test::Bytes twoHands() {
    // Deltas count from the previous event of the same track. The tempo changes at tick 480,
    // between the first two notes, and 6/8 begins at tick 960 with the third.
    TrackBuilder right;
    right.tempo(0, 600000);
    timeSignature(right, 0, 3, 2);
    right.noteOn(0, 0, 72, 100).noteOff(480, 0, 72).tempo(0, 400000).noteOn(0, 0, 76, 70).noteOff(240, 0, 76);
    timeSignature(right, 240, 6, 3);
    right.noteOn(0, 0, 79, 90).noteOff(720, 0, 79).endOfTrack(0);
    TrackBuilder left;
    // C3's key goes up at tick 120, but the sustain pedal stays at 80 until tick 1920, so key-up
    // and end of sound differ. The soft pedal goes down at tick 960 just ahead of G2; the order
    // matters, since both fall on the same tick.
    left.controller(0, 1, 64, 80).noteOn(0, 1, 48, 60).noteOff(120, 1, 48).controller(840, 1, 67, 127)
        .noteOn(0, 1, 43, 127).pedal(960, false, 1).noteOff(0, 1, 43).endOfTrack(0);
    return midiFile(1, 480, {right, left});
}

// One track, timed in SMPTE frames (25 a second, 40 ticks a frame): no tempo events at all.
test::Bytes smpte() {
    TrackBuilder track;
    track.noteOn(0, 0, 60, 80).noteOn(0, 0, 64, 80).noteOff(500, 0, 60).noteOff(0, 0, 64).endOfTrack(0);
    // The high byte is the frame rate negated in two's complement, whose set top bit marks SMPTE
    // timing: 0x100 - 25 is 0xE7, so the division is 0xE728. At 25 * 40 = 1000 ticks a second, the
    // notes' 500 ticks last half a second.
    return midiFile(0, static_cast<std::uint16_t>((0x100 - 25) << 8 | 40), {track});
}

// Times are compared with EXPECT_EQ, without tolerance, as doubles must pass through unchanged.
// Sizes are asserted before each loop so that no index runs past the shorter list; a failed
// assertion leaves this function only, and the caller carries on.
void expectSameScore(const MusicalScore& got, const MusicalScore& expected) {
    ASSERT_EQ(got.notes.size(), expected.notes.size());
    for (std::size_t i = 0; i < expected.notes.size(); ++i) {
        const MusicalNote& a = got.notes[i];
        const MusicalNote& b = expected.notes[i];
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(a.onsetTick, b.onsetTick);
        EXPECT_EQ(a.endTick, b.endTick);
        EXPECT_EQ(a.onset, b.onset);
        EXPECT_EQ(a.duration, b.duration);
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.velocity, b.velocity);
        EXPECT_EQ(a.track, b.track);
        EXPECT_EQ(a.channel, b.channel);
        EXPECT_EQ(a.hand, b.hand);
        EXPECT_EQ(a.articulation, b.articulation);
        EXPECT_EQ(a.keyEnd, b.keyEnd);
        EXPECT_EQ(a.softPedal, b.softPedal);
    }
    ASSERT_EQ(got.sustain.size(), expected.sustain.size());
    for (std::size_t i = 0; i < expected.sustain.size(); ++i) {
        EXPECT_EQ(got.sustain[i].seconds, expected.sustain[i].seconds);
        EXPECT_EQ(got.sustain[i].depth, expected.sustain[i].depth);
    }
    ASSERT_EQ(got.tempo.pieces().size(), expected.tempo.pieces().size());
    for (std::size_t i = 0; i < expected.tempo.pieces().size(); ++i) {
        const TempoMap::Piece& a = got.tempo.pieces()[i];
        const TempoMap::Piece& b = expected.tempo.pieces()[i];
        EXPECT_EQ(a.tick, b.tick);
        EXPECT_EQ(a.startSeconds, b.startSeconds); // computed again exactly as the reader did
        EXPECT_EQ(a.numerator, b.numerator);
        EXPECT_EQ(a.denominator, b.denominator);
    }
    EXPECT_EQ(got.tempo.ticksPerQuarter(), expected.tempo.ticksPerQuarter());
    EXPECT_EQ(got.meter.ticksPerQuarter(), expected.meter.ticksPerQuarter());
    const std::vector<MeterMap::Change> gotMeters = got.meter.changes(), expectedMeters = expected.meter.changes();
    ASSERT_EQ(gotMeters.size(), expectedMeters.size());
    for (std::size_t i = 0; i < expectedMeters.size(); ++i) {
        EXPECT_EQ(gotMeters[i].tick, expectedMeters[i].tick);
        EXPECT_EQ(gotMeters[i].signature, expectedMeters[i].signature);
    }
    EXPECT_EQ(got.hasTimeSignature, expected.hasTimeSignature);
    EXPECT_EQ(got.endSeconds, expected.endSeconds);
    EXPECT_EQ(got.lastBar(), expected.lastBar());
}

// Feeds the values in pieces of `run`, the last one shorter if they don't divide evenly: 23 values
// in runs of 10 go as 10, 10 and 3. `run` must be above 0 or the loop never advances. The checks
// are EXPECTs because ASSERT cannot be used in a function that returns a value.
MusicalScore takenInRuns(const std::vector<double>& values, std::size_t run) {
    ScoreMessage::Reader reader;
    for (std::size_t at = 0; at < values.size(); at += run) {
        // Completion must not be reported while values are still to come.
        EXPECT_FALSE(reader.complete());
        reader.take(std::span(values).subspan(at, std::min(run, values.size() - at)));
    }
    EXPECT_TRUE(reader.complete());
    return reader.finish();
}

} // namespace

TEST(ScoreMessage, CarriesAScoreWholeInRunsOfAnyLength) {
    for (const test::Bytes& file : {twoHands(), smpte()}) {
        const MusicalScore read = MidiFileReader::readMusical(file);
        ASSERT_GE(read.notes.size(), 2u);
        const std::vector<double> values = ScoreMessage::encode(read);
        // Short runs cut the header and the records at varying places, so the reader has to keep a
        // partly received record between calls; the last length hands over everything at once.
        for (std::size_t run : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{10}, values.size()}) {
            SCOPED_TRACE("runs of " + std::to_string(run));
            expectSameScore(takenInRuns(values, run), read);
        }
    }
    const MusicalScore read = MidiFileReader::readMusical(twoHands());
    // Comparing two scores would also pass if both lacked these changes, so their presence is
    // checked on its own. The refusal test's offsets count on the same twos.
    EXPECT_EQ(read.tempo.pieces().size(), 2u);
    EXPECT_EQ(read.meter.changes().size(), 2u);
    // The pedals reach the message: the sustain pedal's depths, C3's key-up before its end, G2's
    // soft pedal.
    ASSERT_EQ(read.sustain.size(), 2u);
    EXPECT_GT(read.sustain[0].depth, 0);
    EXPECT_LT(read.sustain[0].depth, 1);
    const auto c3 = std::find_if(read.notes.begin(), read.notes.end(), [](const MusicalNote& n) { return n.key == 48; });
    const auto g2 = std::find_if(read.notes.begin(), read.notes.end(), [](const MusicalNote& n) { return n.key == 43; });
    ASSERT_NE(c3, read.notes.end());
    ASSERT_NE(g2, read.notes.end());
    // The key goes up at tick 120, 0.15 s at 600000 microseconds a quarter, and the note must
    // sound on past it.
    EXPECT_GE(c3->keyEnd, 0);
    EXPECT_LT(c3->keyEnd, c3->end());
    EXPECT_TRUE(g2->softPedal);
}

// Each case spoils one value of an otherwise good message, so the error can only come from that
// value. Messages too short and too long follow.
TEST(ScoreMessage, RefusesValuesNoScoreCouldGiveAndTakesNothingAfterwards) {
    const std::vector<double> good = ScoreMessage::encode(MidiFileReader::readMusical(twoHands()));
    // Start of each section in the message: header, tempo pieces, metres, pedal changes, notes.
    // The factors of 2 are the counts in twoHands(); a change to that score's tempos, metres or
    // pedals moves every later index.
    const std::size_t pieces = ScoreMessage::HEADER_VALUES;
    const std::size_t meters = pieces + 2 * ScoreMessage::PIECE_VALUES;
    const std::size_t pedals = meters + 2 * ScoreMessage::METER_VALUES;
    const std::size_t notes = pedals + 2 * ScoreMessage::PEDAL_VALUES;
    const std::size_t second = notes + ScoreMessage::NOTE_VALUES;
    // NaN compares false with everything, so a plain "below 0" or "above 1" check would let it
    // through; hence its own cases.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::size_t index;
        double value;
        std::string error;
    };
    const std::vector<Case> cases{
        {0, 0, "its header"},                 // no ticks a quarter
        {4, 0, "its header"},                 // a tempo map of no pieces
        {6, -1, "its header"},                // a count below 0
        {6, 2.5, "its header"},               // or not whole
        {3, nan, "its header"},               // where it ends
        {7, 0.5, "its header"},               // pedal changes
        {pieces, 5, "its tempo map"},         // the first piece not at tick 0
        {pieces + 3, 0, "its tempo map"},     // a second at the first's tick
        {pieces + 4, -1, "its tempo map"},    // a tempo below 0
        {meters + 2, 3, "a time signature"},  // x/3
        {meters + 1, 0, "a time signature"},  // 0/x
        {pedals + 1, 1.5, "pedal change 1"},  // deeper than down
        {pedals + 1, nan, "pedal change 1"},
        {pedals, -1, "pedal change 1"},       // before the score
        {pedals + 2, -1, "pedal change 2"},   // before the change before it
        {notes + 4, 128, "note 1"},           // key
        {notes + 5, 200, "note 1"},           // velocity
        {notes + 7, 16, "note 1"},            // channel
        {notes + 6, 70000, "note 1"},         // track
        {notes + 8, 2, "note 1"},             // hand
        {notes + 3, 0, "note 1"},             // duration
        {notes + 3, nan, "note 1"},
        {notes + 1, -1, "note 1"},            // ends before its start
        {notes + 9, -0.5, "note 1"},          // a key-up before its start, not -1
        {notes + 9, nan, "note 1"},
        {notes + 10, 0.5, "note 1"},          // soft pedal
        {second + 2, -0.5, "note 2"},         // starts before the note before it
    };
    // A fresh reader for each case, since one that has refused a value stays refused. Indexing is
    // unchecked, so every case must lie within the good message.
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.index));
        std::vector<double> bad = good;
        bad[c.index] = c.value;
        ScoreMessage::Reader reader;
        EXPECT_EQ(errorOf([&] { reader.take(bad); }), "Invalid score message: " + c.error + ".");
        // The value offered here is a valid first one, so only the earlier refusal can explain the
        // error.
        EXPECT_EQ(errorOf([&] { reader.take(std::span(good).first(1)); }), "Invalid score message: an earlier value was refused.");
        EXPECT_FALSE(reader.complete());
    }

    ScoreMessage::Reader reader;
    // One value short: take() accepts the run, and it is finish() that objects.
    reader.take(std::span(good).first(good.size() - 1));
    EXPECT_EQ(errorOf([&] { reader.finish(); }), "Invalid score message: it is not complete.");
    ScoreMessage::Reader whole;
    std::vector<double> longer = good;
    // The header's counts fix the message's length, so even a harmless 0 after the last note is
    // refused.
    longer.push_back(0);
    EXPECT_EQ(errorOf([&] { whole.take(longer); }), "Invalid score message: more values than the score holds.");
}
