#pragma once

#include <cstdint>

namespace halcyra {

/// Where a transport stands, as of the last block it rendered: for a notation cursor and a
/// status line. During a count-in the bar counts up to the first (-2, then -1, for two bars).
struct TransportStatus {
    long bar = 1;               ///< bar number, from 1 (count-in: below 0)
    int beat = 1;               ///< beat of the bar, from 1
    double tick = 0;            ///< the score's musical time
    double seconds = 0;         ///< score seconds (at the score's own tempo)
    double frame = 0;           ///< output frames rendered so far
    double quartersPerMinute = 0; ///< the tempo in force: the score's tempo times the factor
    double tempoFactor = 1;     ///< as set (setTempoFactor)
    bool playing = false;       ///< playing or counting in
    bool countingIn = false;    ///< the count-in's clicks sound
    bool ended = false;         ///< the piece played to its end
    bool looping = false;       ///< a loop is set
    double loopStart = 0;       ///< score seconds, when looping
    double loopEnd = 0;         ///< score seconds where the loop wraps
    std::uint64_t passes = 0;   ///< loop wraps so far
    bool metronome = false;     ///< the metronome clicks
    int transpose = 0;          ///< semitones
    bool rightMuted = false;    ///< the right hand is muted
    bool leftMuted = false;     ///< the left hand is muted
    std::uint64_t droppedEvents = 0; ///< events not delivered because nobody took them in time
    bool waiting = false;       ///< the score stands at a place its gate (wait mode) holds it
    /// The MIDI keys it waits for, while waiting: key k is bit k % 64 of word k / 64.
    std::uint64_t awaitedKeys[2] = {0, 0};
    /// Whether the transport waits for MIDI key `key`.
    bool awaits(int key) const { return key >= 0 && key < 128 && ((awaitedKeys[key / 64] >> (key % 64)) & 1) != 0; }
};

/// Something that happened on the transport's time line, handed out by pollEvent().
struct TransportEvent {
    /// Wait: the score stops at a place its gate holds it, one event for each note awaited there;
    /// GoOn: the wait ends there (the score goes on, or a pause, a stop or a seek ended it).
    enum class Type : std::uint8_t { BarStart, LoopWrap, End, NoteOn, NoteOff, Wait, GoOn };

    Type type = Type::BarStart; ///< what happened
    long bar = 0;        ///< BarStart: the bar; LoopWrap: the bar it wraps to; Wait: the bar it waits in
    int key = 0;         ///< NoteOn, NoteOff, Wait: the MIDI key that sounds (after transposition)
    std::int64_t note = -1; ///< NoteOn, NoteOff, Wait: the note's index in the score
    double frame = 0;    ///< the output frame where it happened
};

} // namespace halcyra
