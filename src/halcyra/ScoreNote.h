#pragma once

#include <string>

namespace halcyra {

// One note of a score as read from a file, before the program turns it into a
// PerformableNote: times in seconds from the start of the score, the pitch as an ordinal
// (C4 = 48; MIDI key k is ordinal k - 12).
struct ScoreNote {
    double onset = 0;          // seconds
    double duration = 0;       // seconds, > 0
    int pitch = 0;             // pitch ordinal
    double velocity = 100;     // 0..127
    std::string articulation = "normal";
    int channel = 0;           // MIDI channel 0..15 as stored in the file (the tenth is 9); 0 for note lists
    // Seconds the key is held where the sustain pedal holds the note on past its key-up (then
    // less than duration, which lasts until the pedal lets go); negative: the whole duration.
    double keyHeld = -1;
    bool softPedal = false;    // struck with the soft pedal (controller 67) down

    double keyDuration() const { return keyHeld < 0 ? duration : keyHeld; }
};

} // namespace halcyra
