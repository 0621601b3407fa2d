#pragma once

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/output/IAudioOutput.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace halcyra {

class IMidiListener;
class SampledInstrument;
struct SharedOptions;

// `halcyra live`: the built-in piano (or another instrument) played as it comes, from a MIDI
// keyboard and from the computer keyboard in the terminal, with a status line of what sounds;
// `halcyra play SCORE --live` plays a score under it.
class LiveCommand {
public:
    static constexpr int DEFAULT_BLOCK = 64; // frames the engine renders at a time unless --latency says otherwise

    struct Options {
        std::string midi;        // a port's number or a part of its name; empty: the first hardware port
        bool listMidi = false;
        double latency = 0;      // milliseconds kept ready ahead of the device; 0: one device buffer
        std::string record;      // a MIDI file to write the take to; empty: none
        int polyphony = 256;     // voices at once
        double gain = 0;         // decibels on the live output
        std::string limiter = "on";
    };

    // Adds the `live` command with its options (--midi, --list-midi and the play-along ones) and
    // the shared ones it takes (--instrument, --interpolation, --device, --verbose, -q, --json).
    static CLI::App* add(CLI::App& app, Options& options, SharedOptions& shared);
    // What a score played under the keys adds to the session (`practice`): keys of its own,
    // its part of the status line, and when it has played out.
    struct PlayAlong {
        std::function<bool(char typed)> key;  // true: the character was the score's, not a note's
        std::function<std::string()> status;  // shown after the keys' status
        std::function<bool()> finished;       // none: when the accompaniment's frames are all mixed
        std::string help;                     // its keys, shown with the keyboard's
        std::shared_ptr<IMidiListener> keys;  // also given every key and the pedal played (lock-free)
        // Once the device plays: the output latency in frames, the frames kept ready ahead of the
        // device and its own latency, and for the keys of an input that stamps them with the
        // clock (ALSA, the computer keyboard) the block the live performance delays them by: a
        // key pressed lands that much after the frame then heard.
        std::function<void(double latencyFrames)> started;
        // Every few milliseconds on the program's thread; screen: where to print (none: quiet).
        std::function<void(std::ostream* screen)> tick;
        // Once, after the device has stopped: what is left to show of the take.
        std::function<void(std::ostream* screen)> ended;
    };

    // The options every command that plays live takes (`live`, `play --live`, `practice`): --midi,
    // --latency, --record, --polyphony, --gain, --limiter.
    static void addPlayAlongOptions(CLI::App& command, Options& options);

    // Runs the command until q is typed, `interrupted` is set, (playing along) the score has
    // been played out and nothing sounds any more, or standard input ends with no MIDI port.
    // accompaniment: the score to play along with, or none; instrument: the one loaded for it,
    // else the shared options' (or the built-in piano) loaded at the device's own rate. The
    // device is opened at the instrument's rate. Returns the exit code: 0, or as for a
    // terminating signal (TerminationSignals::exitCode) when one stopped it; the take is written
    // either way.
    static int run(const Options& options, const SharedOptions& shared, const std::atomic<bool>& interrupted,
                   AudioSourcePtr accompaniment = nullptr, std::shared_ptr<SampledInstrument> instrument = nullptr,
                   const PlayAlong& playAlong = {});

    // The engine's block size for a latency in milliseconds: the largest power of two from 64
    // to 4096 frames of which the two blocks the engine keeps ready fit in it at `rate` frames
    // per second; DEFAULT_BLOCK for none (0), when the engine keeps one device buffer ready.
    static int blockFrames(double latencyMilliseconds, double rate = IAudioOutput::RATE);
};

} // namespace halcyra
