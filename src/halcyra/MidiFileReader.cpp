/*
 * Turns the bytes of a MIDI file into notes, pedal changes and a tempo map. Both public readers go
 * through parse, which checks the header, has readTrack gather the tracks into one shared
 * TrackContents, builds the tempo map and passes the events to performNotes. That step plays the
 * merged events through a state per key to find where notes end, so it can run only once the last
 * track has been read. Times stay in whole ticks until read and readMusical turn them into
 * seconds.
 */
#include "halcyra/MidiFileReader.h"

#include "halcyra/MidiByteCursor.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/transport/MusicalScore.h"
#include "halcyra3/transport/TempoMap.h"
#include "halcyra3/utils/Error.h"
#include "music/Pitch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace halcyra {

namespace {

using detail::MidiByteCursor;

enum class EventKind : std::uint8_t { NoteOn, NoteOff, PedalDown, PedalUp, SoftPedal };

// The events that shape notes, kept from every track and then merged by tick.
struct ChannelEvent {
    std::uint64_t tick;
    std::uint32_t track;
    EventKind kind;
    std::uint8_t channel;
    std::uint8_t key;
    // For pedal events this holds the controller value and key is 0.
    std::uint8_t velocity;
};

// Shared by all tracks: readTrack appends to it, so events and tempos stand track by track here,
// not in tick order across the file.
struct TrackContents {
    std::vector<ChannelEvent> events;
    std::vector<TempoMap::TempoChange> tempos;
    std::vector<MeterMap::Change> meters;
    std::vector<std::uint64_t> endTicks; // per track: the tick of its last event
};

[[noreturn]] void failFile(const std::string& problem) { throw Error("Invalid MIDI file: " + problem); }

std::string hexByte(unsigned value) {
    // The mask keeps the number to two digits, so with the prefix and the terminator it takes five
    // of the eight characters.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Called before an element is added, so exactly MAX_EVENTS are still accepted and the next one
// fails.
void checkRoom(const TrackContents& contents) {
    if (contents.events.size() + contents.tempos.size() >= MidiFileReader::MAX_EVENTS)
        failFile("more than " + std::to_string(MidiFileReader::MAX_EVENTS) + " note, pedal and tempo events");
}

// Returns a value from 0 to 127. performNotes relies on that range when it uses a key as an index
// into its 128 states per channel.
std::uint8_t readDataByte(MidiByteCursor& track, const char* what) {
    // Taken before the read moves the cursor, so that the message points at the offending byte
    // itself.
    const std::size_t at = track.offset();
    const std::uint8_t value = track.readByte(what);
    if (value & 0x80u) track.failAt(at, "data byte " + hexByte(value) + " of a channel message in " + track.part());
    return value;
}

// Walks one track as pairs of delta time and event. The cursor is its own copy, and index counts
// from 0, while the track's name in messages counts from 1.
void readTrack(MidiByteCursor track, std::uint32_t index, TrackContents& contents) {
    // Seventeen delta times of the largest size, 0x0FFFFFFF, would already overflow 32 bits. In 64
    // bits the sum cannot overflow, as a chunk has fewer than 2^32 bytes.
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    while (!track.atEnd()) {
        tick += track.readVariableLength("a delta time");
        const std::size_t statusOffset = track.offset();
        const std::uint8_t first = track.readByte("an event");
        if (first < 0xF0) {
            // A channel message, with its status byte or under running status.
            std::uint8_t status = first;
            bool firstIsData = false;
            // Under running status the byte just read is already the first data byte. After 90 3C
            // 40, the bytes 00 3C 00 are a delta time of 0, then key 0x3C and velocity 0 under
            // status 0x90, which makes a note-off.
            if (first < 0x80) {
                // Zero can stand for no running status because a real status byte has its high bit
                // set.
                if (runningStatus == 0)
                    track.failAt(statusOffset, "data byte " + hexByte(first) + " with no running status in " + track.part());
                status = runningStatus;
                firstIsData = true;
            }
            runningStatus = status;
            const unsigned type = status & 0xF0u;
            const auto channel = static_cast<std::uint8_t>(status & 0x0Fu);
            const std::uint8_t data1 = firstIsData ? first : readDataByte(track, "a channel message");
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte. Messages of
            // no interest here must still be read to their exact length, or the next delta time
            // would be read from the wrong place.
            const bool twoDataBytes = type != 0xC0 && type != 0xD0;
            const std::uint8_t data2 = twoDataBytes ? readDataByte(track, "a channel message") : 0;
            if (type == 0x90 || type == 0x80) {
                checkRoom(contents);
                const bool on = type == 0x90 && data2 > 0;
                contents.events.push_back({tick, index, on ? EventKind::NoteOn : EventKind::NoteOff, channel, data1, data2});
            } else if (type == 0xB0 && data1 == 64) {
                checkRoom(contents);
                contents.events.push_back(
                    {tick, index, data2 >= 64 ? EventKind::PedalDown : EventKind::PedalUp, channel, 0, data2});
            } else if (type == 0xB0 && data1 == 67) {
                checkRoom(contents);
                contents.events.push_back({tick, index, EventKind::SoftPedal, channel, 0, data2});
            }
            // Skips the reset below, which would otherwise cancel the running status just stored.
            continue;
        }
        runningStatus = 0; // meta and SysEx events cancel running status
        if (first == 0xF0 || first == 0xF7) {
            track.readBytes(track.readVariableLength("a SysEx length"), "a SysEx event");
        } else if (first == 0xFF) {
            const std::uint8_t type = track.readByte("a meta event");
            const std::uint32_t length = track.readVariableLength("a meta event length");
            // Kept from before the data is read, so that tempo errors point at the data and not
            // past it.
            const std::size_t dataOffset = track.offset();
            const auto data = track.readBytes(length, "a meta event");
            if (type == 0x2F) break; // end of track: whatever follows in the chunk is not part of it
            if (type == 0x51) {
                if (length != 3)
                    track.failAt(dataOffset, "set-tempo event of length " + std::to_string(length) + " in " + track.part());
                // Three bytes, big-endian: 07 A1 20 gives 0x07A120, that is 500000 microseconds a
                // quarter, or 120 quarters a minute.
                const std::uint32_t tempo = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
                if (tempo == 0) track.failAt(dataOffset, "set-tempo event of 0 microseconds in " + track.part());
                checkRoom(contents);
                contents.tempos.push_back({tick, tempo});
            } else if (type == 0x58 && length >= 2 && data[0] > 0 && data[1] <= 6) {
                // A time signature: numerator, and the denominator as a power of two. One that
                // cannot be read is left out, as are the other meta events.
                checkRoom(contents);
                // The bytes 6 and 3 give 6/8, since 1 << 3 is 8. The limit of 6 on the exponent
                // keeps the denominator at 64 or below.
                contents.meters.push_back({static_cast<double>(tick), TimeSignature{data[0], 1 << data[1]}});
            }
        } else {
            track.failAt(statusOffset, "status byte " + hexByte(first) + " cannot occur in a MIDI file (" + track.part() + ")");
        }
    }
    // Reached by an end-of-track event or by the end of the chunk. The delta time before the
    // end-of-track event is included, so a track may end later than its last note event. One entry
    // is added per track, in order, which lets performNotes look it up by track index.
    contents.endTicks.push_back(tick);
}

// What one key of one channel is doing.
struct KeyState {
    // An index and not a pointer, because the vector of notes may move its elements as it grows.
    std::size_t sounding = NONE; // index of the note it sounds, NONE when silent
    std::uint32_t unmatchedOns = 0; // note-ons still waiting for their note-off
    bool sustained = false;         // released, held by the pedal

    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
};

// A note with its times still in ticks. performNotes opens it at the note-on and fills in the two
// later ticks as the key and the pedal come up.
struct PendingNote {
    std::uint64_t startTick;
    std::uint64_t endTick;
    std::uint64_t keyUpTick; // where its key came up, if the pedal held it on past that; else endTick
    std::uint32_t track;
    std::uint8_t channel;
    std::uint8_t key;
    std::uint8_t velocity;
    bool softPedal; // struck with the soft pedal down
};

// A change of a channel's sustain pedal: its controller value.
struct PendingPedal {
    std::uint64_t tick;
    std::uint8_t channel;
    std::uint8_t value;
};

struct PerformedNotes {
    std::vector<PendingNote> notes;
    std::vector<PendingPedal> pedals; // in tick order
};

// Plays the events in tick order as an instrument would, with the state of 16 channels of 128
// keys. The vector of events is sorted in place. Notes that last no time stay in the result, and
// the callers skip them.
PerformedNotes performNotes(std::vector<ChannelEvent>& events, const std::vector<std::uint64_t>& endTicks) {
    // The sort must be stable. If a note-on and its note-off at one tick changed places, the
    // note-off would be dropped as stray and the note would sound on to the end of its track.
    std::stable_sort(events.begin(), events.end(),
                     [](const ChannelEvent& a, const ChannelEvent& b) { return a.tick < b.tick; });
    PerformedNotes performed;
    std::vector<PendingNote>& notes = performed.notes;
    std::array<std::array<KeyState, 128>, 16> keys{};
    std::array<bool, 16> pedalDown{};
    std::array<bool, 16> softDown{};
    // Ends whatever the key sounds and leaves the key silent; on a silent key it only resets the
    // state. It leaves unmatchedOns alone, since the note-offs of the ended note are still to
    // come.
    auto end = [&](KeyState& key, std::uint64_t tick) {
        if (key.sounding != KeyState::NONE) {
            PendingNote& note = notes[key.sounding];
            note.endTick = tick;
            // For a sustained note the key came up earlier, and the note-off has already stored
            // that tick.
            if (!key.sustained) note.keyUpTick = tick;
        }
        key.sounding = KeyState::NONE;
        key.sustained = false;
    };
    for (const ChannelEvent& event : events) {
        auto& channelKeys = keys[event.channel];
        switch (event.kind) {
        case EventKind::NoteOn: {
            KeyState& key = channelKeys[event.key];
            // Must come before sounding is overwritten, or the earlier note would never get its
            // end.
            end(key, event.tick);
            key.sounding = notes.size();
            ++key.unmatchedOns;
            // All three ticks start out equal, so the note has no length until end sets the later
            // ones.
            notes.push_back({event.tick, event.tick, event.tick, event.track, event.channel, event.key, event.velocity,
                             softDown[event.channel]});
            break;
        }
        case EventKind::NoteOff: {
            KeyState& key = channelKeys[event.key];
            if (key.unmatchedOns == 0) break; // stray note-off
            // With note-ons at ticks 0 and 10 and note-offs at 20 and 30, the first note ends at
            // 10. The note-off at 20 lowers the count from 2 to 1 and changes nothing, and the one
            // at 30 ends the second note.
            if (--key.unmatchedOns > 0) break; // it matched a note that a re-strike ended
            if (pedalDown[event.channel] && key.sounding != KeyState::NONE) {
                // The note goes on sounding, and its end is set later by pedal up, a re-strike or
                // the end of its track.
                key.sustained = true;
                notes[key.sounding].keyUpTick = event.tick;
            } else {
                end(key, event.tick);
            }
            break;
        }
        case EventKind::PedalDown:
            pedalDown[event.channel] = true;
            // Recorded even if the pedal was down already, so a move from 70 to 90 is kept as a
            // change of depth.
            performed.pedals.push_back({event.tick, event.channel, event.velocity});
            break;
        case EventKind::PedalUp:
            pedalDown[event.channel] = false;
            performed.pedals.push_back({event.tick, event.channel, event.velocity});
            // Keys still held down are not marked sustained and sound on.
            for (KeyState& key : channelKeys)
                if (key.sustained) end(key, event.tick);
            break;
        case EventKind::SoftPedal:
            // Notes already sounding keep the mark they were struck with.
            softDown[event.channel] = event.velocity >= 64;
            break;
        }
    }
    // The end comes from the track that struck the note, not from the longest track of the file.
    for (auto& channelKeys : keys)
        for (KeyState& key : channelKeys)
            if (key.sounding != KeyState::NONE) end(key, endTicks[notes[key.sounding].track]);
    return performed;
}

TempoMap readDivision(std::uint16_t division, std::vector<TempoMap::TempoChange> tempos) {
    if (division & 0x8000u) {
        // The high byte is the frame rate as a negative number. For 0xE728, 0xE7 is -25, so 25
        // frames a second, and the low byte 0x28 gives 40 ticks a frame, which makes 1000 ticks a
        // second.
        const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const std::uint32_t ticksPerFrame = division & 0xFFu;
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            failFile("SMPTE division with " + std::to_string(framesPerSecond) + " frames per second");
        if (ticksPerFrame == 0) failFile("SMPTE division with 0 ticks per frame");
        return TempoMap::fromSmpte(framesPerSecond, ticksPerFrame);
    }
    if (division == 0) failFile("division of 0 ticks per quarter note");
    return TempoMap::fromTicksPerQuarter(division, std::move(tempos));
}

// What a file holds, before it becomes a score.
struct ParsedFile {
    std::uint16_t format = 0;
    std::uint16_t trackCount = 0;
    TempoMap tempoMap = TempoMap::constant(120, 1);
    std::vector<MeterMap::Change> meters;
    std::vector<PendingNote> notes;
    std::vector<PendingPedal> pedals;
    std::uint64_t lastTick = 0;
};

// Checks and reads the whole file in order: header, chunks, tempo map, notes. Problems in the
// header are reported before any track is read.
ParsedFile parse(std::span<const std::uint8_t> bytes) {
    MidiByteCursor file(bytes, "the file");
    // The size is tested first, so that a file shorter than four bytes is reported as lacking the
    // header and nothing past its end is compared.
    if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd"))
        failFile("it does not start with an MThd header");
    file.readBytes(4, "the header");
    const std::uint32_t headerLength = file.readUint32("the header length");
    // The three 16-bit fields read below take six bytes.
    if (headerLength < 6) failFile("header length " + std::to_string(headerLength) + " is less than 6");
    if (headerLength > file.remaining())
        file.fail("header length " + std::to_string(headerLength) + " runs past the end of the file");
    // A cursor of its own for the header: if it is longer than six bytes, the rest is skipped and
    // the chunks still start at the right place.
    MidiByteCursor header = file.readPart(headerLength, "the header", "the header");
    const std::uint16_t format = header.readUint16("the format");
    const std::uint16_t trackCount = header.readUint16("the track count");
    const std::uint16_t division = header.readUint16("the division");
    if (format == 2) failFile("format 2 (independent sequences) is not supported");
    if (format > 2) failFile("unknown format " + std::to_string(format));
    if (trackCount == 0) failFile("the header declares no tracks");
    if (format == 0 && trackCount != 1)
        failFile("format 0 with " + std::to_string(trackCount) + " tracks (it holds exactly one)");

    TrackContents contents;
    std::uint32_t tracksRead = 0;
    // Only MTrk chunks count towards the declared number, and reading stops at the last of them,
    // so bytes after it are not looked at.
    while (tracksRead < trackCount) {
        if (file.atEnd())
            failFile("the header declares " + std::to_string(trackCount) + " tracks but the file holds " +
                     std::to_string(tracksRead));
        // A chunk that is too long is reported at its start, not at the position after its id and
        // length.
        const std::size_t chunkOffset = file.offset();
        const auto id = file.readBytes(4, "a chunk id");
        const std::uint32_t length = file.readUint32("a chunk length");
        const std::string name(id.begin(), id.end());
        if (length > file.remaining())
            file.failAt(chunkOffset, "chunk length " + std::to_string(length) + " runs past the end of the file (" +
                                         std::to_string(file.remaining()) + " bytes remain)");
        if (name == "MTrk") {
            ++tracksRead;
            readTrack(file.readPart(length, "track " + std::to_string(tracksRead), "a track"), tracksRead - 1, contents);
        } else {
            file.readBytes(length, "a chunk"); // chunks of other kinds are skipped
        }
    }

    ParsedFile parsed;
    parsed.format = format;
    parsed.trackCount = trackCount;
    parsed.tempoMap = readDivision(division, std::move(contents.tempos));
    parsed.meters = std::move(contents.meters);
    PerformedNotes performed = performNotes(contents.events, contents.endTicks);
    parsed.notes = std::move(performed.notes);
    parsed.pedals = std::move(performed.pedals);
    // There is at least one entry, because a track count of 0 was refused and each track read adds
    // one.
    parsed.lastTick = *std::max_element(contents.endTicks.begin(), contents.endTicks.end());
    return parsed;
}

} // namespace


Score MidiFileReader::read(std::span<const std::uint8_t> bytes) {
    const ParsedFile file = parse(bytes);
    const TempoMap& tempoMap = file.tempoMap;
    Score score;
    score.sourceFormat = "midi";
    score.midiFormat = file.format;
    score.trackCount = file.trackCount;
    score.lastEventTime = tempoMap.seconds(static_cast<double>(file.lastTick));
    score.notes.reserve(file.notes.size());
    for (const PendingNote& note : file.notes) {
        if (note.endTick == note.startTick) continue;
        Score::checkNoteEnd(tempoMap.seconds(static_cast<double>(note.endTick)), "track " + std::to_string(note.track + 1));
        ScoreNote scoreNote;
        scoreNote.onset = tempoMap.seconds(static_cast<double>(note.startTick));
        // Taken as the difference of two absolute times, so a tempo change in the middle of the
        // note is accounted for.
        scoreNote.duration = tempoMap.seconds(static_cast<double>(note.endTick)) - scoreNote.onset;
        scoreNote.pitch = Pitch::fromMidiKey(note.key).ordinal();
        scoreNote.velocity = note.velocity;
        scoreNote.channel = note.channel;
        scoreNote.softPedal = note.softPedal;
        // Set only when the pedal carried the note past the release of its key; otherwise keyHeld
        // keeps its initial value.
        if (note.keyUpTick < note.endTick) {
            scoreNote.keyHeld = tempoMap.seconds(static_cast<double>(note.keyUpTick)) - scoreNote.onset;
        }
        score.notes.push_back(std::move(scoreNote));
    }
    for (const PendingPedal& pedal : file.pedals) {
        score.sustain.push_back({tempoMap.seconds(static_cast<double>(pedal.tick)), pedal.channel, pedal.value});
    }
    score.sortByOnset();
    return score;
}

// Goes through the same parse, skips the same notes and makes the same end check as read, but
// keeps ticks beside the seconds and the key as a MIDI key number.
MusicalScore MidiFileReader::readMusical(std::span<const std::uint8_t> bytes) {
    ParsedFile file = parse(bytes);
    MusicalScore score;
    score.tempo = file.tempoMap;
    // Must be read before the next line moves the meters out of file.
    score.hasTimeSignature = !file.meters.empty();
    score.meter = MeterMap(file.tempoMap.ticksPerQuarter(), std::move(file.meters));
    score.notes.reserve(file.notes.size());
    for (const PendingNote& pending : file.notes) {
        if (pending.endTick == pending.startTick) continue;
        Score::checkNoteEnd(file.tempoMap.seconds(static_cast<double>(pending.endTick)),
                            "track " + std::to_string(pending.track + 1));
        MusicalNote& note = score.notes.emplace_back();
        note.onsetTick = static_cast<double>(pending.startTick);
        note.endTick = static_cast<double>(pending.endTick);
        note.onset = file.tempoMap.seconds(note.onsetTick);
        note.duration = file.tempoMap.seconds(note.endTick) - note.onset;
        if (pending.keyUpTick < pending.endTick) note.keyEnd = file.tempoMap.seconds(static_cast<double>(pending.keyUpTick));
        note.key = pending.key;
        note.velocity = pending.velocity;
        note.softPedal = pending.softPedal;
        note.track = static_cast<int>(pending.track);
        note.channel = pending.channel;
    }
    // The latest pedal depth of each channel. The score has one pedal line for all channels, so
    // while channel 0 holds its pedal fully down, lifting that of channel 1 leaves the deepest
    // value as it was.
    std::array<double, 16> depths{};
    for (const PendingPedal& pedal : file.pedals) {
        depths[pedal.channel] = SustainPedal::depthOf(pedal.value);
        const double deepest = *std::max_element(depths.begin(), depths.end());
        const double seconds = file.tempoMap.seconds(static_cast<double>(pedal.tick));
        // Changes at the same moment leave one entry, the one that takes all of them into account.
        // Comparing with the last entry is enough, as the pedals come in tick order.
        if (!score.sustain.empty() && score.sustain.back().seconds == seconds) score.sustain.pop_back();
        score.sustain.push_back({seconds, deepest});
    }
    score.endSeconds = file.tempoMap.seconds(static_cast<double>(file.lastTick));
    score.finish();
    return score;
}

} // namespace halcyra
