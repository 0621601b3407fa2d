// One run of a live synthesizer played over JACK, counted for dropouts: a JACK client of its
// own sends NOTES note-ons at a steady pace on a MIDI port and records the synthesizer's two
// audio outputs, and at the end it counts, per note, whether the recording has a run of exact
// silence inside it (a gap: an underrun's zeros). Cycles the server ran without the recorder
// are not counted as silence, and are reported on their own. The program
// under test is started from the command line given after "--" and connected by port names:
// the recorder's MIDI port to its first MIDI input (unless it connects itself, as `halcyra live
// --midi load-keyboard` does) and its first two audio outputs to the recorder.
//
//     live_under_load [--notes 100] [--seconds 10] -- PROGRAM ARGS...
//
// Prints one line: program, period, notes, notes with gaps, silent frames inside notes, the
// recorder's skipped cycles. Run it through tools/bench-live-load, which starts the server and
// the busy loops around it.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Note {
    std::uint64_t on, off;
};

class Recorder {
public:
    // Frames the recorder missed (cycles the server ran without it) stay NaN: not silence.
    Recorder(std::vector<Note> notes, std::size_t frames)
        : _notes(std::move(notes)), _left(frames, NAN), _right(frames, NAN) {
        _client = jack_client_open("load-keyboard", JackNoStartServer, nullptr);
        if (_client == nullptr) return;
        _midi = jack_port_register(_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        _inLeft = jack_port_register(_client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        _inRight = jack_port_register(_client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(_client, &Recorder::process, this);
        jack_activate(_client);
    }
    ~Recorder() {
        if (_client != nullptr) jack_client_close(_client);
    }
    bool ready() const { return _client != nullptr && _midi && _inLeft && _inRight; }
    jack_client_t* client() const { return _client; }
    const char* midiPort() const { return jack_port_name(_midi); }
    const char* leftPort() const { return jack_port_name(_inLeft); }
    const char* rightPort() const { return jack_port_name(_inRight); }
    void start() { _armed = true; }
    bool finished() const { return _recorded.load() >= _left.size(); }
    std::uint64_t skipped() const { return _skipped.load(); }
    const std::vector<float>& left() const { return _left; }
    const std::vector<float>& right() const { return _right; }

private:
    static int process(jack_nframes_t frames, void* self) { return static_cast<Recorder*>(self)->cycle(frames); }
    int cycle(jack_nframes_t frames) {
        void* midi = jack_port_get_buffer(_midi, frames);
        jack_midi_clear_buffer(midi);
        if (!_armed.load()) return 0;
        const jack_nframes_t now = jack_last_frame_time(_client);
        if (!_started) {
            _started = true;
            _origin = now;
        }
        const std::uint64_t start = static_cast<jack_nframes_t>(now - _origin);
        if (start >= _left.size()) {
            _recorded = _left.size();
            return 0;
        }
        if (start != _recorded.load()) ++_skipped;
        for (; _next < 2 * _notes.size(); ++_next) {
            const Note& n = _notes[_next / 2];
            const std::uint64_t at = _next % 2 == 0 ? n.on : n.off;
            if (at >= start + frames) break;
            if (at < start) continue;
            const std::uint8_t message[3] = {static_cast<std::uint8_t>(_next % 2 == 0 ? 0x90 : 0x80),
                                             static_cast<std::uint8_t>(48 + (_next / 2) % 24), 100};
            jack_midi_event_write(midi, static_cast<jack_nframes_t>(at - start), message, 3);
        }
        const auto* l = static_cast<const float*>(jack_port_get_buffer(_inLeft, frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(_inRight, frames));
        const std::size_t count = std::min<std::size_t>(frames, _left.size() - start);
        std::copy(l, l + count, _left.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(r, r + count, _right.begin() + static_cast<std::ptrdiff_t>(start));
        _recorded = start + count;
        return 0;
    }

    std::vector<Note> _notes;
    std::size_t _next = 0;
    bool _started = false;
    jack_nframes_t _origin = 0;
    std::vector<float> _left, _right;
    jack_client_t* _client = nullptr;
    jack_port_t* _midi = nullptr;
    jack_port_t* _inLeft = nullptr;
    jack_port_t* _inRight = nullptr;
    std::atomic<bool> _armed{false};
    std::atomic<std::uint64_t> _recorded{0};
    std::atomic<std::uint64_t> _skipped{0};
};

std::vector<std::string> portsOfOthers(jack_client_t* client, const char* type, unsigned long flags) {
    std::vector<std::string> found;
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        const std::string name = ports[i];
        if (name.rfind("system:", 0) != 0 && name.rfind("load-keyboard:", 0) != 0 && name.rfind("halcyra-midi:", 0) != 0) {
            found.push_back(name);
        }
    }
    if (ports != nullptr) jack_free(ports);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

int main(int argc, char** argv) {
    int noteCount = 100;
    double seconds = 10;
    int first = 1;
    for (; first < argc && std::string(argv[first]) != "--"; ++first) {
        const std::string option = argv[first];
        if (option == "--notes" && first + 1 < argc) noteCount = std::atoi(argv[++first]);
        if (option == "--seconds" && first + 1 < argc) seconds = std::atof(argv[++first]);
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: live_under_load [--notes N] [--seconds S] -- PROGRAM ARGS...\n");
        return 2;
    }
    constexpr std::uint64_t RATE = 44100;
    std::vector<Note> notes;
    const double spacing = seconds / noteCount;
    for (int i = 0; i < noteCount; ++i) {
        const auto on = static_cast<std::uint64_t>((0.5 + i * spacing) * RATE) + static_cast<std::uint64_t>(i * 13 % 64);
        notes.push_back({on, on + static_cast<std::uint64_t>(0.6 * spacing * RATE)});
    }
    Recorder recorder(notes, static_cast<std::size_t>((seconds + 1) * RATE));
    if (!recorder.ready()) {
        std::fprintf(stderr, "live_under_load: no JACK server\n");
        return 1;
    }

    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[first + 1], nullptr, nullptr, argv + first + 1, environ) != 0) {
        std::fprintf(stderr, "live_under_load: cannot start %s\n", argv[first + 1]);
        return 1;
    }
    // Its ports: two audio outputs, and a MIDI input that it has connected to ours or we connect.
    bool connected = false;
    for (int i = 0; i < 400 && !connected; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto outputs = portsOfOthers(recorder.client(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (outputs.size() < 2) continue;
        const char** midiPeers = jack_port_get_all_connections(recorder.client(), jack_port_by_name(recorder.client(), recorder.midiPort()));
        const bool midiConnected = midiPeers != nullptr;
        if (midiPeers != nullptr) jack_free(midiPeers);
        if (!midiConnected) {
            const auto inputs = portsOfOthers(recorder.client(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
            if (inputs.empty()) continue;
            jack_connect(recorder.client(), recorder.midiPort(), inputs.front().c_str());
        }
        jack_connect(recorder.client(), outputs[0].c_str(), recorder.leftPort());
        jack_connect(recorder.client(), outputs[1].c_str(), recorder.rightPort());
        connected = true;
    }
    if (!connected) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "live_under_load: %s showed no ports\n", argv[first + 1]);
        return 1;
    }
    std::this_thread::sleep_for(500ms);
    recorder.start();
    while (!recorder.finished()) std::this_thread::sleep_for(20ms);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    // Per note: from its first sound to its note-off, the longest run of exact silence.
    int withGaps = 0;
    std::uint64_t silentFrames = 0;
    const auto& left = recorder.left();
    const auto& right = recorder.right();
    int sounded = 0;
    for (const Note& n : notes) {
        std::size_t f = n.on;
        while (f < n.off && !(std::fabs(left[f]) > 0 || std::fabs(right[f]) > 0)) ++f;
        if (f >= n.off) continue; // never sounded within its time: counted as a gap below
        ++sounded;
        std::size_t run = 0, longest = 0;
        for (; f < n.off; ++f) {
            run = left[f] == 0 && right[f] == 0 ? run + 1 : 0;
            if (run == 4) silentFrames += 4;
            if (run > 4) ++silentFrames;
            longest = std::max(longest, run);
        }
        if (longest >= 4) ++withGaps;
    }
    std::printf("%-12s period %4u: %d notes, %d silent throughout, %d with gaps, %llu silent frames inside notes, "
                "%llu cycles the recorder missed\n",
                argv[first + 1], jack_get_buffer_size(recorder.client()), noteCount, noteCount - sounded, withGaps,
                static_cast<unsigned long long>(silentFrames), static_cast<unsigned long long>(recorder.skipped()));
    return 0;
}
