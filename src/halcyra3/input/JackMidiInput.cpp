#include "halcyra3/input/JackMidiInput.h"

#include "halcyra3/utils/Deadline.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/SteadyClock.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <span>
#include <string>

namespace halcyra {
namespace {

void silent(const char*) {}

} // namespace

JackMidiInput::JackMidiInput() {
    // A server that is not there is no error here, just no ports: keep JACK from saying so.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    // A server that does not answer holds the open up for good: then there is no JACK here.
    try {
        _client = detail::Deadline::run(
            [] {
                jack_status_t status{};
                return jack_client_open("halcyra-midi", JackNoStartServer, &status);
            },
            [](jack_client_t* late) {
                if (late != nullptr) jack_client_close(late);
            },
            "the JACK server does not answer");
    } catch (const Error&) {
        _client = nullptr;
    }
    jack_set_info_function(nullptr);
    jack_set_error_function(nullptr);
    if (_client == nullptr) return;
    _input = jack_port_register(_client, "keyboard", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (_input == nullptr || jack_set_process_callback(_client, &JackMidiInput::process, this) != 0 ||
        jack_set_buffer_size_callback(_client, &JackMidiInput::periodChanged, this) != 0) {
        jack_client_close(_client);
        _client = nullptr;
    }
}

JackMidiInput::~JackMidiInput() {
    close();
    if (_client != nullptr) jack_client_close(_client);
}

std::vector<MidiPort> JackMidiInput::ports() {
    std::vector<MidiPort> found;
    if (_client == nullptr) return found;
    const char** names = jack_get_ports(_client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (unsigned i = 0; names != nullptr && names[i] != nullptr; ++i) {
        const jack_port_t* port = jack_port_by_name(_client, names[i]);
        if (port == nullptr || jack_port_is_mine(_client, port)) continue;
        found.push_back({names[i], "JACK", (jack_port_flags(port) & JackPortIsPhysical) != 0, i});
    }
    if (names != nullptr) jack_free(names);
    return found;
}

void JackMidiInput::open(const MidiPort& port, IMidiListener& listener) {
    close();
    if (_client == nullptr || port.api != "JACK" || jack_port_by_name(_client, port.name.c_str()) == nullptr) {
        throw Error("MIDI port \"" + port.name + "\" is gone");
    }
    // Follow the output only where it plays into this server from this process.
    if (_consumedFrames && ownOutputs().empty()) _consumedFrames = nullptr;
    _parser.emplace(listener); // before the process callback can run
    if (jack_activate(_client) != 0) {
        _parser.reset();
        throw Error("Cannot connect to MIDI port \"" + port.name + "\": the JACK client does not start");
    }
    _active = true;
    if (jack_connect(_client, port.name.c_str(), jack_port_name(_input)) != 0) {
        close();
        throw Error("Cannot connect to MIDI port \"" + port.name + "\"");
    }
    if (_consumedFrames) {
        for (const std::string& output : ownOutputs()) jack_connect(_client, output.c_str(), jack_port_name(_follow));
    }
}

void JackMidiInput::followOutput(const std::string& outputClient, std::function<std::uint64_t()> consumedFrames,
                                 std::function<std::uint64_t()> leadFrames,
                                 std::function<void(std::uint32_t)> expectPeriod) {
    if (_client == nullptr || _active) return;
    if (_follow == nullptr) _follow = jack_port_register(_client, "follow", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (_follow == nullptr) return;
    _outputClient = outputClient;
    _consumedFrames = std::move(consumedFrames);
    _leadFrames = std::move(leadFrames);
    _expectPeriod = std::move(expectPeriod);
}

std::vector<std::string> JackMidiInput::ownOutputs() const {
    std::vector<std::string> found;
    const char** names = jack_get_ports(_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (unsigned i = 0; names != nullptr && names[i] != nullptr; ++i) {
        const std::string name = names[i];
        if (name.compare(0, name.find(':'), _outputClient) == 0) found.push_back(name);
    }
    if (names != nullptr) jack_free(names);
    return found;
}

void JackMidiInput::close() {
    if (!_active) return;
    jack_deactivate(_client); // returns once the process callback has stopped for good
    _active = false;
    _parser.reset();
    _clockTied = false;
}

int JackMidiInput::periodChanged(unsigned frames, void* self) {
    auto& input = *static_cast<JackMidiInput*>(self);
    if (input._active && input._consumedFrames && input._expectPeriod) input._expectPeriod(frames);
    return 0;
}

int JackMidiInput::process(unsigned frames, void* self) {
    auto& input = *static_cast<JackMidiInput*>(self);
    void* buffer = jack_port_get_buffer(input._input, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0 || !input._parser) return 0;
    // When each event was played counts on JACK's frame clock, the clock of the sound that is
    // heard: frames since the first event, from where that one fell on the steady clock.
    const jack_nframes_t cycleStart = jack_last_frame_time(input._client);
    if (!input._clockTied) {
        input._clockTied = true;
        input._tieFrame = cycleStart;
        input._tieMilliseconds = SteadyClock().milliseconds();
    }
    const double rate = jack_get_sample_rate(input._client);
    // Following the output, which has handed out this cycle's frames already: the frame after
    // them sounds one cycle after this cycle's first frame.
    const double next =
        input._consumedFrames ? static_cast<double>(input._consumedFrames() + input._leadFrames()) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        const jack_nframes_t since = cycleStart + event.time - input._tieFrame; // wraps after a day, as frames do
        const double played = input._tieMilliseconds + since * 1000.0 / rate;
        const EventTime when = input._consumedFrames ? EventTime::frame(next + event.time) : EventTime::clock(played);
        input._parser->parse(std::span<const std::uint8_t>(event.buffer, event.size), when, played);
    }
    return 0;
}

} // namespace halcyra
