/*
 * Resolves the --device text to a PortAudio device index when an output is opened, and turns the
 * library's diagnostics and its missing-device error into messages for the command line.
 */
#include "halcyra/OutputDevice.h"

#include "halcyra/SharedOptions.h"
#include "halcyra3/output/PortAudioDevices.h"
#include "halcyra3/output/PortAudioLibrary.h"

#include <iostream>

namespace halcyra {

std::shared_ptr<PortAudioOutput> OutputDevice::open(PortAudioOutput::Settings settings) const {
    // An empty option becomes index -1, the default device, without any lookup.
    settings.device = _options.device.empty() ? -1 : PortAudioDevices::find(_options.device).index;
    return std::make_shared<PortAudioOutput>(settings);
}

void OutputDevice::showReports() const {
    if (!_options.verbose) return;
    const std::string reports = detail::PortAudioLibrary::diagnostics();
    if (!reports.empty()) std::cerr << "halcyra: the sound systems reported:\n" << reports;
}

// Called while `e` is being handled, so that any other error goes on as it was thrown.
void OutputDevice::throwExplained(const Error& e) {
    // Matched by exact text, so this string must stay equal to the message thrown for a missing
    // device.
    if (std::string(e.what()) == "Audio output: no output device.") {
        throw Error("no audio output device: try halcyra devices --verbose to see why, --device to choose one, or "
                    "halcyra render to write a file instead");
    }
    throw;
}

} // namespace halcyra
