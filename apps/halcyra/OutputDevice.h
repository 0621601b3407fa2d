#pragma once

#include "halcyra3/output/PortAudioOutput.h"
#include "halcyra3/utils/Error.h"

#include <memory>
#include <string>

namespace halcyra {

struct SharedOptions;

// The audio device a command sounds on, as --device chose it, and how the program speaks about
// it: what the sound systems (ALSA, JACK) report while they look for devices is shown only with
// --verbose, and a missing device is one line saying what to try.
class OutputDevice {
public:
    explicit OutputDevice(const SharedOptions& options) : _options(options) {}

    // An output on the chosen device with these settings (their device is replaced).
    std::shared_ptr<PortAudioOutput> open(PortAudioOutput::Settings settings = {}) const;
    // The chosen device's own rate where the engine can sound at it (22,050 to 96,000 Hz), so
    // that nothing converts the sound on its way; else, or when no device can be found (which
    // opening it then reports), 44,100 Hz.
    double rate() const;

    // Runs `sound` (which opens the device and plays on it), then shows the sound systems'
    // reports if asked to; a failure to find a device comes out as the line saying what to try.
    template <class Sound>
    auto run(Sound&& sound) const {
        try {
            auto result = sound();
            showReports();
            return result;
        } catch (const Error& e) {
            showReports();
            throwExplained(e);
        }
    }

    // With --verbose: what the sound systems reported, on standard error.
    void showReports() const;

private:
    [[noreturn]] static void throwExplained(const Error& e);

    const SharedOptions& _options;
};

} // namespace halcyra
