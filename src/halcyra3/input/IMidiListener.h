#pragma once

namespace halcyra {

// Receives what a keyboard does: keys as MIDI key numbers (0..127, middle C = 60), velocities
// 1..127. A MIDI input calls it on its own thread, which may be a real-time one (a JACK
// process callback): implementations must not block, lock or allocate.
class IMidiListener {
public:
    virtual ~IMidiListener() = default;
    virtual void noteOn(int key, int velocity) = 0;
    virtual void noteOff(int key) = 0;
    virtual void pedal(bool down) = 0; // the sustain pedal
};

} // namespace halcyra
