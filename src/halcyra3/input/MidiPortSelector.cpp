/*
 * Resolves the user's text to one entry of the list by trying three readings in a fixed order:
 * empty, a position, part of a name. The empty reading is the only one that can end with no port
 * and no exception.
 */
#include "halcyra3/input/MidiPortSelector.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cctype>

namespace halcyra {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<MidiPort> MidiPortSelector::choose(const std::vector<MidiPort>& ports, const std::string& selector) {
    if (selector.empty()) {
        const auto hardware = std::find_if(ports.begin(), ports.end(), [](const MidiPort& p) { return p.hardware; });
        if (hardware == ports.end()) return std::nullopt;
        return *hardware;
    }
    // Nine digits keep the value below 10^9, so stoul cannot overflow. A longer run of digits is
    // looked up as a name instead.
    const bool number = selector.size() <= 9 && std::all_of(selector.begin(), selector.end(), [](unsigned char c) {
                            return std::isdigit(c) != 0;
                        });
    if (number) {
        // The position counts from 0 in the list passed in, not MidiPort::number, which counts
        // within one system.
        const std::size_t index = std::stoul(selector);
        if (index >= ports.size()) {
            throw Error("No MIDI input port " + selector + ": there " +
                        (ports.size() == 1 ? "is 1 port" : "are " + std::to_string(ports.size()) + " ports") +
                        " (--list-midi lists them)");
        }
        return ports[index];
    }
    const std::string wanted = lowered(selector);
    for (const MidiPort& port : ports) {
        if (lowered(port.name).find(wanted) != std::string::npos) return port;
    }
    throw Error("No MIDI input port matches \"" + selector + "\" (--list-midi lists them)");
}

} // namespace halcyra
