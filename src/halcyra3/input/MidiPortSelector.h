#pragma once

#include "halcyra3/input/MidiPort.h"

#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// Picks the port a user asked for from a list of ports.
class MidiPortSelector {
public:
    // selector empty: the first hardware port, or none when there is none.
    // selector all digits: the port of that number in the list.
    // anything else: the first port whose name holds it, ignoring case.
    // A number or a name that matches nothing fails with an Error saying so.
    static std::optional<MidiPort> choose(const std::vector<MidiPort>& ports, const std::string& selector);
};

} // namespace halcyra
