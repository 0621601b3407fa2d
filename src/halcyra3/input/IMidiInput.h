#pragma once

#include "halcyra3/input/MidiPort.h"

#include <vector>

namespace halcyra {

class IMidiListener;

// A source of MIDI messages from the ports of the machine's MIDI systems.
// Threads: call from one thread (the program's). The listener runs on the input's own thread.
class IMidiInput {
public:
    virtual ~IMidiInput() = default;
    // The input ports there are now, in a fixed order: the numbers `--midi` takes index it.
    virtual std::vector<MidiPort> ports() = 0;
    // Connects to a port from ports() and sends what it receives to the listener until
    // close(); the listener must outlive that. Fails with an Error when the port is gone.
    virtual void open(const MidiPort& port, IMidiListener& listener) = 0;
    // Disconnects; when it returns the listener is called no more.
    virtual void close() = 0;
};

} // namespace halcyra
