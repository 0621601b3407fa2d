#pragma once

#include "halcyra/LiveCommand.h"
#include "halcyra/PracticeOptions.h"

#include <atomic>
#include <string>

namespace CLI {
class App;
}

namespace halcyra {

class ScoreTransport;
struct SharedOptions;
struct TransportStatus;

// `halcyra practice SCORE`: the score through the lesson player on the audio device, with the
// keyboards taken as `live` takes them, and keys of its own in the terminal:
//   - and =   tempo down and up by 5 % (of the score's tempo)
//   m         metronome on and off
//   [ ]       mark the loop's first bar, then its last (the bar playing); \ ends the loop
//   , .       back and on by a bar
//   Enter     pause and resume
// The status line shows bar:beat, the tempo, the loop and the hands that sound, and the keys the
// score waits for. --wait HAND stops the score at each chord of that hand until its keys are held;
// --report FILE judges every key against the score's notes (of the --wait hands, else of the hands
// --hand leaves silent, else of both), shows each judgement as it comes and writes the take's
// timing as JSON when the session ends.
class PracticeCommand {
public:
    struct Options {
        std::string score;
        PracticeOptions practice;
        std::string wait;          // "left", "right", "both": the hands the score waits for; empty: none
        double hint = 0;           // seconds of waiting before the awaited notes sound quietly (0: no hint)
        std::string report;        // where the take's timing goes as JSON; empty: nowhere
        double window = 200;       // milliseconds: the largest offset of a key from its note
    };

    static CLI::App* add(CLI::App& app, Options& options, LiveCommand::Options& live, SharedOptions& shared);
    static int run(const Options& options, const LiveCommand::Options& live, const SharedOptions& shared,
                   const std::atomic<bool>& interrupted);

    // What a typed character does to the transport; false when it is not a practice key.
    // loopMark: the bar marked by '[' (0: none).
    static bool key(ScoreTransport& transport, char typed, long& loopMark);
    // The status line's part for the transport.
    static std::string statusLine(const ScoreTransport& transport, const TransportStatus& status);
    static const char* help();
};

} // namespace halcyra
