#pragma once

// A JACK client that is a keyboard and a listener at once: it plays a list of MIDI messages on
// its output port at their frames and records its two audio inputs, both in the server's
// cycles, so that a key and the sound it causes are on one frame clock. Frame 0 of the
// recording is the start of the cycle it started in. Frames count on the server's frame clock,
// so a cycle the server ran without the client (a late client under load) leaves a gap, holding
// `unrecordedValue`, rather than shifting everything after it; such cycles are counted (a
// change of period's skip is not) and their frames remembered.
//
// Used by the live tests and by the dropout benchmark (bench/live-load/); it needs JACK only.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halcyra::test {

// One MIDI message the keyboard sends, at a frame of its recording.
struct MidiMessage {
    std::uint64_t frame;
    std::uint8_t bytes[3];
};

class JackKeyboard {
public:
    // The client `clientName` on the JACK server named `server` (empty: the default server),
    // playing `messages` (in frame order) and recording `recordFrames` frames.
    JackKeyboard(const std::string& clientName, const std::string& server, std::vector<MidiMessage> messages,
                 std::size_t recordFrames, float unrecordedValue = 0)
        : _messages(std::move(messages)), _left(recordFrames, unrecordedValue), _right(recordFrames, unrecordedValue) {
        _unrecorded.reserve(UNRECORDED_RANGES);
        jack_status_t status{};
        _client = server.empty()
                      ? jack_client_open(clientName.c_str(), JackNoStartServer, &status)
                      : jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                         &status, server.c_str());
        if (_client == nullptr) return;
        _out = jack_port_register(_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        _inLeft = jack_port_register(_client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        _inRight = jack_port_register(_client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(_client, &JackKeyboard::process, this);
        if (jack_activate(_client) != 0) {
            jack_client_close(_client);
            _client = nullptr;
        }
    }
    ~JackKeyboard() {
        if (_client != nullptr) jack_client_close(_client);
    }
    JackKeyboard(const JackKeyboard&) = delete;
    JackKeyboard& operator=(const JackKeyboard&) = delete;

    bool ready() const { return _client != nullptr && _out && _inLeft && _inRight; }
    bool midiConnected() const { return jack_port_connected(_out) > 0; }
    // The ports of the given type and direction of other clients than the system's, this one's
    // and those named in `ignoredClients`, sorted by name.
    std::vector<std::string> portsOfOthers(const char* type, unsigned long flags,
                                           const std::vector<std::string>& ignoredClients = {}) const {
        std::vector<std::string> ignored = ignoredClients;
        ignored.push_back("system");
        ignored.push_back(jack_get_client_name(_client));
        std::vector<std::string> found;
        const char** ports = jack_get_ports(_client, nullptr, type, flags);
        for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
            const std::string name = ports[i];
            const std::string client = name.substr(0, name.find(':'));
            if (std::find(ignored.begin(), ignored.end(), client) == ignored.end()) found.push_back(name);
        }
        if (ports != nullptr) jack_free(ports);
        std::sort(found.begin(), found.end());
        return found;
    }
    // Connects the first two audio outputs of other clients (the program's) to the inputs;
    // how many there were.
    int listenToOthers(const std::vector<std::string>& ignoredClients = {}) {
        const std::vector<std::string> found = portsOfOthers(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, ignoredClients);
        if (found.size() >= 2) {
            jack_connect(_client, found[0].c_str(), jack_port_name(_inLeft));
            jack_connect(_client, found[1].c_str(), jack_port_name(_inRight));
        }
        return static_cast<int>(found.size());
    }
    // Plays into that MIDI input port.
    bool playInto(const std::string& port) { return jack_connect(_client, jack_port_name(_out), port.c_str()) == 0; }

    void start() { _armed.store(true, std::memory_order_release); }
    bool finished() const { return _recorded.load(std::memory_order_acquire) >= _left.size(); }
    std::uint32_t periodFrames() const { return jack_get_buffer_size(_client); }
    // The server's period from now on (what jack_bufsize does).
    bool setPeriod(std::uint32_t frames) { return jack_set_buffer_size(_client, frames) == 0; }
    std::uint64_t recordedFrames() const { return _recorded.load(std::memory_order_acquire); }
    // Cycles the server ran without the keyboard: gaps in the recording.
    std::uint64_t skippedCycles() const { return _skipped.load(std::memory_order_relaxed); }
    // After finished(): whether the frame fell in a gap of the recording (skipped, or a change of period's).
    bool unrecorded(std::size_t frame) const {
        return std::any_of(_unrecorded.begin(), _unrecorded.end(),
                           [frame](const auto& gap) { return frame >= gap.first && frame < gap.second; });
    }

    // After finished(): the recording.
    const std::vector<float>& left() const { return _left; }
    const std::vector<float>& right() const { return _right; }

private:
    static int process(jack_nframes_t frames, void* self) { return static_cast<JackKeyboard*>(self)->cycle(frames); }

    int cycle(jack_nframes_t frames) {
        void* midi = jack_port_get_buffer(_out, frames);
        jack_midi_clear_buffer(midi);
        if (!_armed.load(std::memory_order_acquire)) return 0;
        const jack_nframes_t now = jack_last_frame_time(_client);
        if (!_started) {
            _started = true;
            _origin = now;
        }
        const std::uint64_t start = static_cast<jack_nframes_t>(now - _origin);
        const std::uint64_t recorded = _recorded.load(std::memory_order_relaxed);
        if (start != recorded && start < _left.size()) {
            if (frames == _lastFrames || _lastFrames == 0) _skipped.fetch_add(1, std::memory_order_relaxed);
            if (_unrecorded.size() < UNRECORDED_RANGES) _unrecorded.emplace_back(recorded, start);
        }
        _lastFrames = frames;
        if (start >= _left.size()) {
            _recorded.store(_left.size(), std::memory_order_release);
            return 0;
        }
        for (; _next < _messages.size() && _messages[_next].frame < start + frames; ++_next) {
            if (_messages[_next].frame < start) continue; // its cycle was skipped: it is lost
            const auto offset = static_cast<jack_nframes_t>(_messages[_next].frame - start);
            jack_midi_event_write(midi, offset, _messages[_next].bytes, 3);
        }
        const auto* left = static_cast<const float*>(jack_port_get_buffer(_inLeft, frames));
        const auto* right = static_cast<const float*>(jack_port_get_buffer(_inRight, frames));
        const std::size_t count = std::min<std::size_t>(frames, _left.size() - start);
        std::copy(left, left + count, _left.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(right, right + count, _right.begin() + static_cast<std::ptrdiff_t>(start));
        _recorded.store(start + count, std::memory_order_release);
        return 0;
    }

    static constexpr std::size_t UNRECORDED_RANGES = 64;

    std::vector<MidiMessage> _messages;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> _unrecorded; // [from, to) frames of the recording's gaps
    jack_nframes_t _lastFrames = 0;
    std::size_t _next = 0;
    bool _started = false;
    jack_nframes_t _origin = 0;
    std::vector<float> _left, _right;
    jack_client_t* _client = nullptr;
    jack_port_t* _out = nullptr;
    jack_port_t* _inLeft = nullptr;
    jack_port_t* _inRight = nullptr;
    std::atomic<bool> _armed{false};
    std::atomic<std::uint64_t> _recorded{0};
    std::atomic<std::uint64_t> _skipped{0};
};

} // namespace halcyra::test
