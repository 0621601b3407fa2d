#pragma once

#include "halcyra3/live/EventTime.h"

namespace halcyra {

/// Receives what a keyboard does: keys as MIDI key numbers (0..127, middle C = 60), velocities
/// 1..127, each with when to sound it and when it was played, as exactly as the input knows:
/// `when` is a moment of the program's steady clock (EventTime::clock, SteadyClock milliseconds)
/// or, for an input that follows the output stream, the output frame it is to sound at
/// (EventTime::frame); `played` is the moment in SteadyClock milliseconds (what a recording
/// keeps). A MIDI input calls it on its own thread, which may be a real-time one (a JACK process
/// callback): implementations must not block, lock or allocate.
class IMidiListener {
public:
    virtual ~IMidiListener() = default;
    /// A key struck.
    virtual void noteOn(int key, int velocity, EventTime when, double played) = 0;
    /// A key let go.
    virtual void noteOff(int key, EventTime when, double played) = 0;
    /// The sustain pedal down (true) or up.
    virtual void pedal(bool down, EventTime when, double played) = 0;
    /// The sustain pedal's controller value (0..127), for a listener that follows its depth
    /// (half pedal); others take it as down from 64 on.
    virtual void sustain(int value, EventTime when, double played) { pedal(value >= 64, when, played); }
    /// Any other control change (controller and value 0..127); a listener without a use for
    /// them need not take them.
    virtual void controlChange(int /*controller*/, int /*value*/, EventTime /*when*/, double /*played*/) {}
};

} // namespace halcyra
