#pragma once

#include "halcyra3/practice/PracticeNote.h"

namespace halcyra {

/// A key the pianist pressed, and the output frame where it landed: the frame at which the engine
/// sounds it, one output latency after the frame the pianist was hearing when pressing it.
struct PlayedKey {
    int key = 60;          ///< MIDI key
    double velocity = 100; ///< MIDI velocity, 1 to 127
    double frame = 0;      ///< output frame where it landed
};

/// What the timing matcher made of a key or a note.
struct TimingEvent {
    /// Match: a key played for a score note; Wrong: a key with no note of its key within the
    /// window; Missed: a note the clock has passed, window and all, with no key.
    enum class Type { Match, Wrong, Missed };

    Type type = Type::Match; ///< what was decided
    PracticeNote note;       ///< Match, Missed: the score's note (Wrong: the nearest note in time, for its bar)
    PlayedKey played;        ///< Match, Wrong: the key
    double heardFrame = 0;   ///< Match, Wrong: the output frame the pianist heard as they pressed it
    double offsetMs = 0;     ///< Match: played minus due, in milliseconds (heardFrame - note.dueFrame)
    long bar = 0;            ///< the bar it counts in (a Wrong key: the bar of the note nearest in time; 0 with no notes)
};

} // namespace halcyra
