#pragma once

#include <cstdint>

namespace halcyra::detail {

// One event of a live performance as it travels through the queue: what happened, and when,
// either on the clock (milliseconds of arrival) or as an output frame.
struct LiveEvent {
    enum class Type : std::uint8_t {
        NoteOn,
        NoteOff,
        PedalDown,
        PedalUp,
        Sostenuto,        // value >= 64: down
        SoftPedal,        // value >= 64: down
        Volume,           // value 0..127
        Expression,       // value 0..127
        AllNotesOff,
        AllSoundOff,
        ResetControllers,
    };

    Type type = Type::NoteOn;
    bool atFrame = false;  // `time` is an output frame, else clock milliseconds
    std::uint8_t key = 0;  // MIDI key
    float velocity = 0;    // MIDI velocity of a NoteOn; a controller's value
    std::uint64_t sequence = 0; // number of the call that made it (LiveLatestValues)
    double time = 0;
};

} // namespace halcyra::detail
