#pragma once

#include "halcyra3/live/EventTime.h"

namespace halcyra {

// Receives what a keyboard does: keys as MIDI key numbers (0..127, middle C = 60), velocities
// 1..127, each with when it happened as exactly as the input knows it: a moment of the
// program's steady clock (EventTime::clock, SteadyClock milliseconds), or, for an input that
// follows the output stream, the frame of the output at which it is to sound (EventTime::frame). A MIDI input calls it on its own thread,
// which may be a real-time one (a JACK process callback): implementations must not block, lock
// or allocate.
class IMidiListener {
public:
    virtual ~IMidiListener() = default;
    virtual void noteOn(int key, int velocity, EventTime when) = 0;
    virtual void noteOff(int key, EventTime when) = 0;
    virtual void pedal(bool down, EventTime when) = 0; // the sustain pedal
};

} // namespace halcyra
