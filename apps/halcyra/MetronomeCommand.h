#pragma once

#include <atomic>
#include <string>

namespace CLI {
class App;
}

namespace halcyra {

class ScoreTransport;
struct SharedOptions;
struct TransportStatus;

// `halcyra metronome --bpm 96 --meter 3/4`: the metronome alone on the audio device, the
// downbeat accented; - and = change the tempo by 5 %, space pauses, q stops. --bars N stops
// after N bars, at the tempo they are played at.
class MetronomeCommand {
public:
    struct Options {
        double bpm = 96;
        std::string meter = "4/4";
        std::string accents; // X accented, x plain, . silent, a beat each
        int subdivisions = 1;
        long bars = 0; // 0: until stopped
    };

    static CLI::App* add(CLI::App& app, Options& options, SharedOptions& shared);
    static int run(const Options& options, const SharedOptions& shared, const std::atomic<bool>& interrupted);
    // The output frame (or the one before it) at which `bar` begins as the metronome's clock runs
    // as of `status`, its tempo changes so far included.
    static double barFrame(const ScoreTransport& metronome, const TransportStatus& status, long bar);
};

} // namespace halcyra
