#pragma once

#include "halcyra/Score.h"
#include "halcyra3/transport/MusicalScore.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace halcyra {

/// Reads a Standard MIDI File (format 0 or 1, any division) into a Score.
///
/// How the notes come out:
/// - Time: the set-tempo events of all tracks form one tempo map (500,000 us a quarter until
///   the first); an SMPTE division gives fixed seconds per tick.
/// - Keys and channels: all 16 channels are piano; MIDI key k becomes pitch ordinal k - 12.
///   Note and pedal state is kept per channel across all tracks, as a receiving instrument
///   would see the merged stream (events at the same tick: earlier tracks first, then file order).
/// - Overlapping notes of one key on one channel: striking a key that is still sounding ends
///   the earlier note at that moment and starts a new one. Note-offs are matched to note-ons
///   oldest first, so the key is released only when every note-on has had its note-off: the
///   offs that belonged to notes already ended by a re-strike change nothing. A note-off with
///   no note-on is ignored. Note-on with velocity 0 is a note-off.
/// - Sustain pedal (controller 64, >= 64 down): a key released while its channel's pedal is
///   down sounds on until the pedal comes up or the key is struck again; the note keeps where
///   its key came up (ScoreNote::keyHeld, MusicalNote::keyEnd), and every change of the pedal is
///   kept with its value (Score::sustain; MusicalScore::sustain, the deepest of the channels'),
///   for an instrument whose dampers follow the pedal's depth.
/// - Soft pedal (controller 67, >= 64 down): notes struck while it is down are marked so
///   (ScoreNote::softPedal).
/// - A note still sounding when its track ends ends at the track's last event. Notes that
///   would last no time at all (struck and released, or struck twice, at one tick) are dropped.
///
/// Any malformed file fails with an Error starting "Invalid MIDI file: " that says what was
/// wrong and, where it helps, the byte offset. System common and real-time status bytes
/// (F1..F6, F8..FE) cannot occur in a file and are such errors; SysEx (F0, F7) and meta
/// events are skipped, and both cancel running status.
class MidiFileReader {
public:
    /// Upper bound on the note, pedal and tempo events one file may hold.
    static inline std::size_t MAX_EVENTS = 10'000'000;

    /// The score of the file's bytes.
    static Score read(std::span<const std::uint8_t> bytes);
    /// The same notes in musical time, for the transport: ticks, the tempo map, the time
    /// signatures (meta event 0x58; one that cannot be read is left out), the track of each note
    /// and its hand. Its seconds are those of read().
    static MusicalScore readMusical(std::span<const std::uint8_t> bytes);
};

} // namespace halcyra
