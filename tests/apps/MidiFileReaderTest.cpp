/*
 * Checks how MidiFileReader turns the bytes of a MIDI file into a Score, with every file built in
 * memory. A test writes its events with TrackBuilder, joins the tracks with midiFile, reads the
 * bytes through readMidi and compares the notes with seconds worked out by hand in expectNotes.
 * Expected pitches are 12 below the MIDI key, so key 60 is 48 and key 21 is 9. Damaged files go
 * through one parameterised test that compares error messages, byte offsets included. The event
 * limit is a static that one test lowers and must put back, since the other tests read it too.
 */
#include "MidiFileBuilder.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra3/utils/Error.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halcyra;
using namespace halcyra::test;

namespace {

// At the default tempo (500,000 us a quarter) and 480 ticks a quarter, 960 ticks are a second.
constexpr std::uint16_t PPQ = 480;

Score readMidi(const Bytes& bytes) { return MidiFileReader::read(bytes); }

// One note as the reader should return it: onset and duration in seconds, and pitch as the score's
// ordinal, the MIDI key less 12.
struct Expected {
    double onset;
    double duration;
    int pitch;
};

// Compares position by position, so it checks the order of the notes as well as their values. A
// wrong count ends this helper before the loop could index past the shorter list, but the calling
// test carries on after it.
void expectNotes(const Score& score, const std::vector<Expected>& expected) {
    ASSERT_EQ(score.notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Names the note in a failure, as the checks below report the same source lines for every
        // index.
        SCOPED_TRACE("note " + std::to_string(i));
        // Times come from scaling ticks, so they are compared to within a few units in the last
        // place, not bit by bit.
        EXPECT_DOUBLE_EQ(score.notes[i].onset, expected[i].onset);
        EXPECT_DOUBLE_EQ(score.notes[i].duration, expected[i].duration);
        EXPECT_EQ(score.notes[i].pitch, expected[i].pitch);
    }
}

} // namespace

// At 480 ticks to half a second, key 60 runs from tick 0 to 960 (0 to 1 s) and key 21 from 480 to
// 1920 (0.5 to 2 s). The track itself ends at tick 2400, so lastEventTime is 2.5 while endTime,
// taken from the notes, is 2.0.
TEST(MidiFileReader, ReadsAFormat0FileAtTheDefaultTempo) {
    TrackBuilder track;
    track.trackName(0, "piano").noteOn(0, 0, 60, 100).noteOn(480, 0, 21, 33).noteOff(480, 0, 60).noteOff(960, 0, 21)
        .endOfTrack(480);
    const Score score = readMidi(midiFile(0, PPQ, {track}));

    EXPECT_EQ(score.sourceFormat, "midi");
    EXPECT_EQ(score.midiFormat, 0);
    EXPECT_EQ(score.trackCount, 1);
    EXPECT_DOUBLE_EQ(score.lastEventTime, 2.5);
    expectNotes(score, {{0.0, 1.0, 48}, {0.5, 1.5, 9}});
    EXPECT_EQ(score.notes[0].velocity, 100);
    EXPECT_EQ(score.notes[1].velocity, 33);
    EXPECT_EQ(score.notes[0].articulation, "normal");
    EXPECT_EQ(score.notes[0].channel, 0);
    EXPECT_DOUBLE_EQ(score.endTime(), 2.0);
}

TEST(MidiFileReader, IntegratesATempoChangeInsideANote) {
    // One second a quarter, then from tick 960 (2 s) a quarter second a quarter.
    TrackBuilder track;
    // The first note starts at tick 480 (1 s) and ends at 1440. It gets 480 ticks at the old tempo
    // (1 s) and 480 at the new one (0.25 s), so 1.25 s. Scaling its whole length by either tempo
    // alone would give 2 s or 0.5 s. The next note starts at 2.25 s, where the first one ended.
    track.tempo(0, 1'000'000).noteOn(480, 0, 60, 90).tempo(480, 250'000).noteOff(480, 0, 60).noteOn(0, 0, 62, 90)
        .noteOff(960, 0, 62).endOfTrack(0);
    expectNotes(readMidi(midiFile(0, PPQ, {track})), {{1.0, 1.25, 48}, {2.25, 0.5, 50}});
}

// Tempo belongs to the whole file, so the events of all tracks have to be gathered before any tick
// becomes a time. The melody has no tempo event of its own, yet its note from tick 480 to 1440
// lasts 1.25 s because of the change at tick 960 in the first track.
TEST(MidiFileReader, TempoEventsOfTheFirstTrackTimeTheOtherTracks) {
    TrackBuilder tempoTrack;
    tempoTrack.tempo(0, 1'000'000).tempo(960, 250'000).endOfTrack(0);
    TrackBuilder melody;
    melody.noteOn(480, 0, 60, 90).noteOff(960, 0, 60).endOfTrack(0);
    TrackBuilder bass; // tempo changes placed in a later track apply to the earlier ones too
    bass.noteOn(1920, 1, 36, 90).tempo(0, 500'000).noteOff(480, 1, 36).endOfTrack(0);
    const Score score = readMidi(midiFile(1, PPQ, {tempoTrack, melody, bass}));
    EXPECT_EQ(score.midiFormat, 1);
    EXPECT_EQ(score.trackCount, 3);
    // Tick 1920 = 2 s + 960 ticks at 0.25 s a quarter = 2.5 s; then 480 ticks at 0.5 s.
    expectNotes(score, {{1.0, 1.25, 48}, {2.5, 0.5, 24}});
    EXPECT_EQ(score.notes[1].channel, 1);
}

// Both tracks set a tempo at tick 0 and the later track wins: 480 ticks last 1 s. Keeping the
// first event would give 2 s, so the order of tracks must survive when tempo events are sorted by
// tick.
TEST(MidiFileReader, KeepsTheLastOfTwoTempoEventsAtOneTick) {
    TrackBuilder first;
    first.tempo(0, 2'000'000).endOfTrack(0);
    TrackBuilder second;
    second.tempo(0, 1'000'000).noteOn(0, 0, 60, 90).noteOff(480, 0, 60).endOfTrack(0);
    expectNotes(readMidi(midiFile(1, PPQ, {first, second})), {{0.0, 1.0, 48}});
}

// A data byte where a status is expected reuses the last channel status. The note-off for key 64
// at tick 480 comes before that key is struck, so it yields no note; the strike after it runs from
// 0.5 s for 240 ticks, 0.25 s.
TEST(MidiFileReader, RunningStatusAndVelocityZeroNoteOffs) {
    TrackBuilder track;
    track.noteOn(0, 0, 60, 80)
        .event(0, {62, 81})   // running note-on
        .event(480, {60, 0})  // running note-on of velocity 0: a note-off
        .event(0, {62, 0})
        .event(0, {0x80 | 0, 64, 70}) // note-off status, then running note-offs
        .noteOn(0, 0, 64, 82)
        .event(240, {0x80, 64, 0})
        .endOfTrack(0);
    const Score score = readMidi(midiFile(0, PPQ, {track}));
    expectNotes(score, {{0.0, 0.5, 48}, {0.0, 0.5, 50}, {0.5, 0.25, 52}});
    EXPECT_EQ(score.notes[1].velocity, 81);
}

TEST(MidiFileReader, ReStrikingASoundingKeyEndsTheEarlierNote) {
    // Two note-ons of C4 then two note-offs: the second strike ends the first note, and the key
    // sounds until its last note-off. D4 on channel 1 is a separate key.
    TrackBuilder track;
    // Note-offs are matched to strikes by count, per channel and key. On channel 0 the second
    // strike at tick 480 cuts the first note at 0.5 s; the note-off at 960 leaves one strike open,
    // and the one at 1440 ends the second note, giving 0.5 s to 1.5 s. Ending it at the first
    // note-off would make it 0.5 s long instead of 1 s.
    track.noteOn(0, 0, 60, 90).noteOn(0, 1, 60, 90).noteOn(480, 0, 60, 91).noteOff(480, 0, 60).noteOff(0, 1, 60)
        .noteOff(480, 0, 60)
        .noteOff(0, 0, 60) // a stray note-off changes nothing
        .noteOn(0, 0, 60, 92).noteOff(480, 0, 60).endOfTrack(0);
    const Score score = readMidi(midiFile(0, PPQ, {track}));
    expectNotes(score, {{0.0, 0.5, 48}, {0.0, 1.0, 48}, {0.5, 1.0, 48}, {1.5, 0.5, 48}});
    EXPECT_EQ(score.notes[0].channel, 0);
    EXPECT_EQ(score.notes[1].channel, 1);
    EXPECT_EQ(score.notes[2].velocity, 91);
}

// A note ends when its key is up and the pedal is up, or when the same key is struck again. The C4
// released at tick 240 thus sounds on to its re-strike at 480 (0.5 s), and the second C4, released
// at 720, to the pedal's release at 960 (1 s). G4 starts at tick 240 and ends with its own key at
// 1200, so it lasts 1 s.
TEST(MidiFileReader, SustainPedalHoldsReleasedNotesUntilItComesUp) {
    TrackBuilder track;
    track.controller(0, 0, 64, 64)   // pedal down (64 is down)
        .noteOn(0, 0, 60, 90)
        .noteOff(240, 0, 60)         // released under the pedal
        .noteOn(0, 0, 67, 90)
        .noteOn(240, 0, 60, 90)      // re-struck under the pedal: ends the sustained C4
        .noteOff(240, 0, 60)
        .controller(240, 0, 64, 63)  // pedal up (63 is up): ends C4; G4 is still held
        .noteOff(240, 0, 67)         // G4 was held by its key past the pedal
        .noteOn(0, 0, 72, 90)
        .noteOff(480, 0, 72)         // no pedal: ends at once
        .endOfTrack(0);
    expectNotes(readMidi(midiFile(0, PPQ, {track})),
                {{0.0, 0.5, 48}, {0.25, 1.0, 55}, {0.5, 0.5, 48}, {1.25, 0.5, 60}});
}

// Pedal and note events have to be merged by tick across tracks before notes are ended. The
// channel 3 note is released at tick 240 but held to the pedal's release at 960, 1 s; the one on
// channel 4 has no pedal and ends at 0.25 s.
TEST(MidiFileReader, ThePedalActsOnItsOwnChannelInEveryTrack) {
    TrackBuilder pedalTrack; // format 1: the pedal in one track holds the notes of its channel in another
    pedalTrack.pedal(0, true, 3).pedal(960, false, 3).endOfTrack(0);
    TrackBuilder notes;
    notes.noteOn(0, 3, 60, 90).noteOn(0, 4, 62, 90).noteOff(240, 3, 60).noteOff(0, 4, 62).endOfTrack(0);
    expectNotes(readMidi(midiFile(1, PPQ, {pedalTrack, notes})), {{0.0, 1.0, 48}, {0.0, 0.25, 50}});
}

// Channels count from 0 here, so MIDI's channel ten, percussion in General MIDI, is 9. Its keys
// are still read as pitches, 38 as 26, and not dropped or remapped.
TEST(MidiFileReader, ChannelTenIsReadLikeAnyOther) {
    TrackBuilder track;
    track.noteOn(0, 9, 38, 100).noteOff(480, 9, 38).noteOn(0, 15, 108, 100).noteOff(480, 15, 108).endOfTrack(0);
    const Score score = readMidi(midiFile(0, PPQ, {track}));
    expectNotes(score, {{0.0, 0.5, 26}, {0.5, 0.5, 96}});
    EXPECT_EQ(score.notes[0].channel, 9);
    EXPECT_EQ(score.notes[1].channel, 15);
}

// The short track stops at tick 960, its controller event, and cuts at 1 s the held key 60, key 62
// which only the pedal still holds, and key 64 on another channel. The long track's note is not
// cut there: it runs to its own end of track at 1920, 2 s.
TEST(MidiFileReader, NotesOpenAtTheEndOfATrackEndWithThatTrack) {
    TrackBuilder shortTrack; // no end-of-track event: the last event ends it
    shortTrack.noteOn(0, 0, 60, 90).pedal(0, true).noteOn(480, 0, 62, 90).noteOff(0, 0, 62).noteOn(0, 1, 64, 90)
        .controller(480, 0, 7, 100);
    TrackBuilder longTrack;
    longTrack.noteOn(0, 2, 48, 90).endOfTrack(1920);
    expectNotes(readMidi(midiFile(1, PPQ, {shortTrack, longTrack})),
                {{0.0, 1.0, 48}, {0.0, 2.0, 36}, {0.5, 0.5, 50}, {0.5, 0.5, 52}});
}

// Key 60 goes on and off at one tick and leaves no note. Key 62 is struck twice at tick 0, so the
// re-strike ends the first note with a length of zero and only the second remains, hence velocity
// 91.
TEST(MidiFileReader, DropsNotesThatLastNoTime) {
    TrackBuilder track;
    track.noteOn(0, 0, 60, 90).noteOff(0, 0, 60).noteOn(0, 0, 62, 90).noteOn(0, 0, 62, 91).noteOff(480, 0, 62)
        .noteOff(0, 0, 62).endOfTrack(0);
    const Score score = readMidi(midiFile(0, PPQ, {track}));
    expectNotes(score, {{0.0, 0.5, 50}});
    EXPECT_EQ(score.notes[0].velocity, 91);
}

// Two notes start at 0.5 s: pitch 60 of the first track comes before pitch 38 of the second, so
// ties follow track order and not pitch. Pitch 36, from the second track, still leads because it
// starts at 0.
TEST(MidiFileReader, OrdersNotesOfAllTracksByOnsetAndEqualOnsetsByTrack) {
    TrackBuilder upper;
    upper.noteOn(480, 0, 72, 90).noteOff(480, 0, 72).noteOn(0, 0, 74, 90).noteOff(480, 0, 74).endOfTrack(0);
    TrackBuilder lower;
    lower.noteOn(0, 1, 48, 90).noteOn(480, 1, 50, 90).noteOff(960, 1, 48).noteOff(0, 1, 50).endOfTrack(0);
    expectNotes(readMidi(midiFile(1, PPQ, {upper, lower})),
                {{0.0, 1.5, 36}, {0.5, 0.5, 60}, {0.5, 1.0, 38}, {1.0, 0.5, 62}});
}

// Each skipped event must be passed over by exactly its own length, or the note after it would be
// read from the wrong byte. The meta length 0x81 0x00 is 1 * 128 + 0 = 128, matching the filler
// added by raw. The 0xF8 after the end of track would be refused as a status byte if it were read.
TEST(MidiFileReader, SkipsSysExMetaEventsExtraHeaderBytesAndUnknownChunks) {
    TrackBuilder track;
    track.event(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7})     // SysEx
        .event(0, {0xF7, 0x02, 0x01, 0x02})            // SysEx escape
        .event(0, {0xFF, 0x7F, 0x81, 0x00})            // sequencer-specific meta, length 128 as two bytes
        .raw(Bytes(128, 0x55))
        .event(0, {0xC0, 0x05})                        // program change: one data byte
        .event(0, {0xD0, 0x40})                        // channel pressure
        .event(0, {0xE0, 0x00, 0x40})                  // pitch bend
        .noteOn(0, 0, 60, 90).noteOff(960, 0, 60).endOfTrack(0)
        .raw({0x00, 0xF8, 0x12});                      // after the end of track: not read
    // The header declares 8 bytes, not 6; the reader must use the declared length to find the next
    // chunk.
    Bytes file = chunk("MThd", {0, 0, 0, 1, std::uint8_t(PPQ >> 8), std::uint8_t(PPQ & 0xFF), 0xAB, 0xCD});
    const Bytes unknown = chunk("XFIH", {1, 2, 3});
    const Bytes body = chunk("MTrk", track.bytes());
    file.insert(file.end(), unknown.begin(), unknown.end());
    file.insert(file.end(), body.begin(), body.end());
    expectNotes(readMidi(file), {{0.0, 1.0, 48}});
}

TEST(MidiFileReader, ReadsSmpteDivisions) {
    TrackBuilder track;
    // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40, so 25 * 40 = 1000
    // ticks make a second and the tempo event has no effect. The note starts at tick 1000, 1 s,
    // and lasts 500 ticks, 0.5 s.
    track.tempo(0, 1'000'000).noteOn(1000, 0, 60, 90).noteOff(500, 0, 60).endOfTrack(0);
    // -25 frames a second, 40 ticks a frame: a tick is a millisecond whatever the tempo says.
    expectNotes(readMidi(midiFile(0, 0xE728, {track})), {{1.0, 0.5, 48}});
    // -29 is 29.97 (30000/1001) frames a second.
    TrackBuilder drop;
    // 0xE3 is -29 and 0x64 is 100 ticks a frame: 3000 ticks are 30 frames, or 30 * 1001 / 30000 =
    // 1.001 s.
    drop.noteOn(0, 0, 60, 90).noteOff(3000, 0, 60).endOfTrack(0);
    expectNotes(readMidi(midiFile(0, 0xE364, {drop})), {{0.0, 3000.0 * 1001.0 / (30000.0 * 100.0), 48}});
}

// Four note-ons against a limit of 3. The end of track comes 10 ticks later so that, once the
// limit is back, all four open notes have a length and are kept.
TEST(MidiFileReader, RefusesMoreEventsThanTheLimit) {
    TrackBuilder track;
    for (int i = 0; i < 4; ++i) track.noteOn(1, 0, 60 + i, 90);
    track.endOfTrack(10);
    const Bytes file = midiFile(0, PPQ, {track});
    const std::size_t saved = MidiFileReader::MAX_EVENTS;
    MidiFileReader::MAX_EVENTS = 3;
    EXPECT_EQ(errorOf([&] { readMidi(file); }), "Invalid MIDI file: more than 3 note, pedal and tempo events");
    // Restored before the last read, which needs the usual limit. The check above is an EXPECT, as
    // a failed ASSERT would return and leave the limit at 3 for later tests.
    MidiFileReader::MAX_EVENTS = saved;
    EXPECT_EQ(readMidi(file).notes.size(), 4u);
}

TEST(MidiFileReader, RefusesANoteEndingPastTheLongestAScoreMayLast) {
    // The slowest tempo, one tick a quarter note and a note 2^28 ticks in: 142 years of silence.
    TrackBuilder track;
    // 0x0FFFFFFF is the largest delta time four bytes can hold, so with the note-off one tick
    // later the note ends at tick 2^28. At 16.777215 s a tick that is about 4.5036e9 s. The empty
    // track placed before this one shows that the message counts tracks from 1.
    track.tempo(0, 0xFFFFFF).noteOn(0x0FFFFFFF, 0, 60, 90).noteOff(1, 0, 60).endOfTrack(0);
    TrackBuilder second;
    second.endOfTrack(0);
    EXPECT_EQ(errorOf([&] { readMidi(midiFile(1, 1, {second, track})); }),
              "track 2: a note ends at 4.5036e+09 s, past the longest a score may last, 43200 s (12.0 hours)");
    // 12 hours at 120 bpm are 86,400 quarters: a note may end there, not a quarter later.
    TrackBuilder twelveHours;
    // With a division of 1, a tick is a quarter of 0.5 s. Ending at tick 86,400 gives exactly
    // 43200 s and is allowed; the longer track ends at 86,401, 43200.5 s, and is refused, though
    // both round to 12.0 hours in the message.
    twelveHours.noteOn(86'399, 0, 60, 90).noteOff(1, 0, 60).endOfTrack(0);
    EXPECT_EQ(readMidi(midiFile(0, 1, {twelveHours})).endTime(), 43200);
    TrackBuilder longer;
    longer.noteOn(86'399, 0, 60, 90).noteOff(2, 0, 60).endOfTrack(0);
    EXPECT_EQ(errorOf([&] { readMidi(midiFile(0, 1, {longer})); }),
              "track 1: a note ends at 43200.5 s (12.0 hours), past the longest a score may last, 43200 s (12.0 hours)");
}

// The tracks mix tempo, SysEx, running status, pedal and a three-byte delta time (0x4000), so the
// cuts fall inside many kinds of field. Every proper prefix, the empty one included, must throw
// Error rather than return a partial score.
TEST(MidiFileReader, EveryTruncationOfAGoodFileFailsCleanly) {
    TrackBuilder tempoTrack;
    tempoTrack.tempo(0, 600'000).event(0, {0xF0, 0x02, 0x01, 0xF7}).endOfTrack(10);
    TrackBuilder notes;
    notes.noteOn(0, 0, 60, 90).event(0, {64, 90}).pedal(100, true).noteOff(0x4000, 0, 60).event(0, {64, 0})
        .pedal(5, false).endOfTrack(0);
    const Bytes file = midiFile(1, PPQ, {tempoTrack, notes});
    // The whole file must read well first; otherwise the throws below could come from a fault in
    // the file itself and prove nothing about the cuts.
    ASSERT_EQ(readMidi(file).notes.size(), 2u);
    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(readMidi(cut), Error) << "cut at " << length;
    }
}

namespace {

struct MalformedFile {
    const char* name;
    Bytes bytes;
    const char* message; // the whole message, or a part of it when it ends in "..."
};

// gtest prints a parameter with this operator; without it a failure would show the struct as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const MalformedFile& file) { return out << file.name; }

// Computes the chunk's length from the body, so a case built with it is wrong only where its head
// or body is. Calls can be nested to add a second track.
Bytes withTrack(const Bytes& head, const Bytes& trackBody) {
    Bytes out = head;
    const Bytes body = chunk("MTrk", trackBody);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The header takes 14 bytes and the chunk's id and length 8, so the track body starts at offset
// 22. An offset in an expected message is 22 plus the index in the body: the stray 60 at index 1
// is reported at 23.
Bytes format0(const Bytes& trackBody) { return withTrack(header(0, 1, PPQ), trackBody); }

std::vector<MalformedFile> malformedFiles() {
    // Three events of 4 bytes each, 12 in all, which is the chunk length the truncated case
    // reports after losing 3 bytes.
    const Bytes goodTrack = TrackBuilder().noteOn(0, 0, 60, 90).noteOff(96, 0, 60).endOfTrack(0).bytes();
    Bytes truncatedHeader = header(1, 1, PPQ);
    // Leaves the id, the length and 3 of the 6 bytes that the length promises.
    truncatedHeader.resize(11);
    Bytes truncatedTrack = format0(goodTrack);
    truncatedTrack.resize(truncatedTrack.size() - 3);
    Bytes shortHeader = chunk("MThd", {0, 0, 0, 1, 0});
    Bytes shortHeaderFile = withTrack(shortHeader, goodTrack);
    Bytes riff = chunk("RIFF", goodTrack);
    Bytes trackLengthPastEnd = format0(goodTrack);
    // Offset 21 is 14 for the header, 4 for the id and 3 into the big-endian length, so 12 becomes
    // 255.
    trackLengthPastEnd[21] = 0xFF; // the low byte of the track's length
    Bytes truncatedChunkId = header(0, 1, PPQ);
    truncatedChunkId.insert(truncatedChunkId.end(), {'M', 'T'});
    // Errors about a quantity that is too long point at its first byte, while a track that stops
    // inside a channel message or delta time is reported at the track's end. In the running-status
    // cases a valid note-on comes first, so it is the meta or SysEx event that must clear the
    // status.
    return {
        {"EmptyFile", {}, "Invalid MIDI file: it does not start with an MThd header"},
        {"BadChunkIdAtStart", riff, "Invalid MIDI file: it does not start with an MThd header"},
        {"TruncatedHeader", truncatedHeader,
         "Invalid MIDI file: header length 6 runs past the end of the file at offset 8"},
        {"HeaderShorterThanSix", shortHeaderFile, "Invalid MIDI file: header length 5 is less than 6"},
        {"TruncatedChunkId", truncatedChunkId, "Invalid MIDI file: the file ends inside a chunk id at offset 14"},
        {"TruncatedTrack", truncatedTrack,
         "Invalid MIDI file: chunk length 12 runs past the end of the file (9 bytes remain) at offset 14"},
        {"TrackLengthPastEnd", trackLengthPastEnd,
         "Invalid MIDI file: chunk length 255 runs past the end of the file ..."},
        {"MissingTrack", withTrack(header(1, 2, PPQ), goodTrack),
         "Invalid MIDI file: the header declares 2 tracks but the file holds 1"},
        {"Format2", withTrack(header(2, 1, PPQ), goodTrack),
         "Invalid MIDI file: format 2 (independent sequences) is not supported"},
        {"UnknownFormat", withTrack(header(7, 1, PPQ), goodTrack), "Invalid MIDI file: unknown format 7"},
        {"ZeroTracks", header(1, 0, PPQ), "Invalid MIDI file: the header declares no tracks"},
        {"Format0WithTwoTracks", withTrack(withTrack(header(0, 2, PPQ), goodTrack), goodTrack),
         "Invalid MIDI file: format 0 with 2 tracks (it holds exactly one)"},
        {"DivisionZero", withTrack(header(0, 1, 0), goodTrack),
         "Invalid MIDI file: division of 0 ticks per quarter note"},
        {"SmpteFramesUnknown", withTrack(header(0, 1, 0xE928), goodTrack),
         "Invalid MIDI file: SMPTE division with 23 frames per second"},
        {"SmpteZeroTicksPerFrame", withTrack(header(0, 1, 0xE700), goodTrack),
         "Invalid MIDI file: SMPTE division with 0 ticks per frame"},
        {"VariableLengthTooLong", format0({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 90}),
         "Invalid MIDI file: a delta time is a variable-length quantity longer than 4 bytes in track 1 at offset 22"},
        {"MetaLengthTooLong", format0({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01}),
         "Invalid MIDI file: a meta event length is a variable-length quantity longer than 4 bytes in track 1 at offset 25"},
        {"TrackEndsInsideAnEvent", format0({0x00, 0x90, 60}),
         "Invalid MIDI file: track 1 ends inside a channel message at offset 25"},
        {"TrackEndsInsideADeltaTime", format0({0x00, 0x90, 60, 90, 0x81}),
         "Invalid MIDI file: track 1 ends inside a delta time at offset 27"},
        {"MetaPastTheTrackEnd", format0({0x00, 0xFF, 0x01, 0x10, 'a', 'b'}),
         "Invalid MIDI file: track 1 ends inside a meta event at offset 26"},
        {"SysExPastTheTrackEnd", format0({0x00, 0xF0, 0x7F, 0x01}),
         "Invalid MIDI file: track 1 ends inside a SysEx event at offset 25"},
        {"DataWithNoStatus", format0({0x00, 60, 90}),
         "Invalid MIDI file: data byte 0x3C with no running status in track 1 at offset 23"},
        {"RunningStatusAfterMeta", format0({0x00, 0x90, 60, 90, 0x00, 0xFF, 0x01, 0x00, 0x00, 62, 90}),
         "Invalid MIDI file: data byte 0x3E with no running status in track 1 at offset 31"},
        {"RunningStatusAfterSysEx", format0({0x00, 0x90, 60, 90, 0x00, 0xF0, 0x01, 0xF7, 0x00, 62, 90}),
         "Invalid MIDI file: data byte 0x3E with no running status in track 1 at offset 31"},
        {"DataByteWithTopBit", format0({0x00, 0x90, 60, 0x90}),
         "Invalid MIDI file: data byte 0x90 of a channel message in track 1 at offset 25"},
        {"SetTempoOfWrongLength", format0({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}),
         "Invalid MIDI file: set-tempo event of length 2 in track 1 at offset 26"},
        {"SetTempoOfZero", format0({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}),
         "Invalid MIDI file: set-tempo event of 0 microseconds in track 1 at offset 26"},
        {"SystemRealTimeByte", format0({0x00, 0xF8}),
         "Invalid MIDI file: status byte 0xF8 cannot occur in a MIDI file (track 1) at offset 23"},
        {"SystemCommonByte", format0({0x00, 0xF2, 0x00, 0x00}),
         "Invalid MIDI file: status byte 0xF2 cannot occur in a MIDI file (track 1) at offset 23"},
    };
}

class MidiFileReaderMalformed : public ::testing::TestWithParam<MalformedFile> {};

} // namespace

TEST_P(MidiFileReaderMalformed, FailsWithAClearError) {
    const MalformedFile& file = GetParam();
    const std::string message = errorOf([&] { readMidi(file.bytes); });
    const std::string expected = file.message;
    // A message ending in "..." is compared only up to there, and the full message is printed on
    // failure because the comparison shows just the shortened texts.
    if (expected.ends_with("..."))
        EXPECT_EQ(message.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3)) << message;
    else
        EXPECT_EQ(message, expected);
}

// The case name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, MidiFileReaderMalformed, ::testing::ValuesIn(malformedFiles()),
                         [](const ::testing::TestParamInfo<MalformedFile>& file) { return file.param.name; });
