#pragma once

#include <bitset>
#include <cstdint>

namespace halcyra {

/// What a live performance is doing, as of the last block it rendered.
struct LiveStatus {
    std::bitset<128> heldKeys;   ///< MIDI keys that are down
    bool pedal = false;          ///< the sustain pedal is down
    int voices = 0;              ///< voices sounding (held, held by the pedal, releasing, being stolen)
    std::uint64_t stolenVoices = 0;  ///< voices cut short by the polyphony limit, since the start
    std::uint64_t droppedEvents = 0; ///< events refused because the queue was full, since the start
    double frame = 0;            ///< frames rendered so far
    /// Percent of the time spent rendering over the last LivePerformance::LOAD_WINDOW milliseconds
    /// (0 until the first window has passed): the engine thread's load for the live part, steady
    /// even when small blocks are asked for in bursts.
    double load = 0;
};

} // namespace halcyra
