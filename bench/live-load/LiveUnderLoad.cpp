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
#include "support/JackKeyboard.h"

#include <jack/jack.h>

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

// The program's own MIDI client, when it connects itself, shows a MIDI port of its own.
const std::vector<std::string> NOT_THE_PROGRAM{"halcyra-midi"};

// Note-ons and note-offs in frame order, a note's pitch 48 + its index (two octaves around).
std::vector<halcyra::test::MidiMessage> messagesOf(const std::vector<Note>& notes) {
    std::vector<halcyra::test::MidiMessage> messages;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto pitch = static_cast<std::uint8_t>(48 + i % 24);
        messages.push_back({notes[i].on, {0x90, pitch, 100}});
        messages.push_back({notes[i].off, {0x80, pitch, 100}});
    }
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return messages;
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
    // Frames the recorder missed (cycles the server ran without it) stay NaN: not silence.
    halcyra::test::JackKeyboard recorder("load-keyboard", "", messagesOf(notes), static_cast<std::size_t>((seconds + 1) * RATE),
                                         NAN);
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
        const auto outputs = recorder.portsOfOthers(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, NOT_THE_PROGRAM);
        if (outputs.size() < 2) continue;
        if (!recorder.midiConnected()) {
            const auto inputs = recorder.portsOfOthers(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, NOT_THE_PROGRAM);
            if (inputs.empty()) continue;
            recorder.playInto(inputs.front());
        }
        recorder.listenToOthers(NOT_THE_PROGRAM);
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
                argv[first + 1], recorder.periodFrames(), noteCount, noteCount - sounded, withGaps,
                static_cast<unsigned long long>(silentFrames), static_cast<unsigned long long>(recorder.skippedCycles()));
    return 0;
}
