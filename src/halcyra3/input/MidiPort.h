#pragma once

#include <string>

namespace halcyra {

// One MIDI input port as an input lists it.
struct MidiPort {
    std::string name;     // as listed: what `--midi` matches a part of
    std::string api;      // the system that carries it: "ALSA", "JACK"
    bool hardware = false; // a device's port, rather than a program's or a through port
    unsigned number = 0;  // the port's number within its system
};

} // namespace halcyra
