#include "halcyra3/input/RtMidiInput.h"

#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/SteadyClock.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace halcyra {
namespace {

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

// While it lives, the complaints of MIDI systems that are not there (no sequencer device, no
// JACK server) go nowhere instead of onto the user's terminal. RtMidi writes its warnings to
// std::cerr, ALSA and JACK to their own handlers. Used on the program's thread only, while it
// probes and connects.
class QuietSystems {
public:
    QuietSystems() : _cerr(std::cerr.rdbuf(_discard.rdbuf())) {
        snd_lib_error_set_handler(silentAlsa);
        jack_set_error_function(silentJack);
        jack_set_info_function(silentJack);
    }
    ~QuietSystems() {
        jack_set_info_function(nullptr);
        jack_set_error_function(nullptr);
        snd_lib_error_set_handler(nullptr);
        std::cerr.rdbuf(_cerr);
    }
    QuietSystems(const QuietSystems&) = delete;
    QuietSystems& operator=(const QuietSystems&) = delete;

private:
    std::ostringstream _discard;
    std::streambuf* _cerr;
};

// ALSA lists a port as "client:port client-number:port-number".
bool alsaHardware(const std::string& name) {
    const std::size_t space = name.rfind(' ');
    const std::size_t colon = name.rfind(':');
    if (space == std::string::npos || colon == std::string::npos || colon < space) return false;
    try {
        const int client = std::stoi(name.substr(space + 1, colon - space - 1));
        return client >= 16 && client < 128;
    } catch (const std::exception&) {
        return false;
    }
}

std::string systemName(RtMidi::Api api) {
    switch (api) {
    case RtMidi::LINUX_ALSA: return "ALSA";
    case RtMidi::UNIX_JACK: return "JACK";
    default: return RtMidi::getApiName(api);
    }
}

bool hardware(RtMidi::Api api, const std::string& name) {
    if (api == RtMidi::LINUX_ALSA) return alsaHardware(name);
    if (api == RtMidi::UNIX_JACK) return name.rfind("system:", 0) == 0;
    return false;
}

} // namespace

struct RtMidiInput::System {
    RtMidi::Api api;
    std::unique_ptr<RtMidiIn> input;
};

RtMidiInput::RtMidiInput(const std::vector<std::string>& systems) {
    QuietSystems quiet;
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (const RtMidi::Api api : apis) {
        if (!systems.empty() && std::find(systems.begin(), systems.end(), systemName(api)) == systems.end()) continue;
        try {
            _systems.push_back(std::make_unique<System>(System{api, std::make_unique<RtMidiIn>(api, "halcyra")}));
        } catch (const RtMidiError&) {
            // This system is not there (no sequencer device): its ports are none.
        }
    }
}

RtMidiInput::~RtMidiInput() { close(); }

std::vector<MidiPort> RtMidiInput::ports() {
    QuietSystems quiet;
    std::vector<MidiPort> found;
    for (const auto& system : _systems) {
        try {
            const unsigned count = system->input->getPortCount();
            for (unsigned number = 0; number < count; ++number) {
                const std::string name = system->input->getPortName(number);
                if (name.empty()) continue; // gone while we listed
                found.push_back({name, systemName(system->api), hardware(system->api, name), number});
            }
        } catch (const RtMidiError&) {
            // A system that fails to list has no ports to offer.
        }
    }
    return found;
}

void RtMidiInput::open(const MidiPort& port, IMidiListener& listener) {
    close();
    QuietSystems quiet;
    for (const auto& system : _systems) {
        if (systemName(system->api) != port.api) continue;
        RtMidiIn& input = *system->input;
        // The list may have changed since it was shown: find the port by its name.
        unsigned number = port.number;
        const unsigned count = input.getPortCount();
        if (number >= count || input.getPortName(number) != port.name) {
            for (number = 0; number < count && input.getPortName(number) != port.name; ++number) {
            }
        }
        if (number >= count) break;
        _parser.emplace(listener);
        input.setCallback(&RtMidiInput::receive, this);
        try {
            input.openPort(number, "keyboard");
        } catch (const RtMidiError& e) {
            input.cancelCallback();
            _parser.reset();
            throw Error("Cannot connect to MIDI port \"" + port.name + "\": " + e.getMessage());
        }
        if (!input.isPortOpen()) {
            input.cancelCallback();
            _parser.reset();
            throw Error("Cannot connect to MIDI port \"" + port.name + "\"");
        }
        _open = system.get();
        return;
    }
    throw Error("MIDI port \"" + port.name + "\" is gone");
}

void RtMidiInput::close() {
    if (_open == nullptr) return;
    _open->input->closePort();
    _open->input->cancelCallback();
    _open = nullptr;
    _parser.reset();
}

void RtMidiInput::receive(double, std::vector<unsigned char>* message, void* self) {
    auto& input = *static_cast<RtMidiInput*>(self);
    // RtMidi tells no more than that the message is here now.
    if (message == nullptr || !input._parser) return;
    const double now = SteadyClock().milliseconds();
    input._parser->parse(*message, EventTime::clock(now), now);
}

} // namespace halcyra
