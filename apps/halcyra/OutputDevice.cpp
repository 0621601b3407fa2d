#include "halcyra/OutputDevice.h"

#include "halcyra/SharedOptions.h"
#include "halcyra3/output/PortAudioDevices.h"
#include "halcyra3/output/PortAudioLibrary.h"

#include "instruments/SampledInstrument.h"

#include <cmath>
#include <iostream>

namespace halcyra {

std::shared_ptr<PortAudioOutput> OutputDevice::open(PortAudioOutput::Settings settings) const {
    // An empty option becomes index -1, the default device, without any lookup.
    settings.device = _options.device.empty() ? -1 : PortAudioDevices::find(_options.device).index;
    return std::make_shared<PortAudioOutput>(settings);
}

double OutputDevice::rate() const {
    double rate = 0;
    try {
        if (!_options.device.empty()) {
            rate = PortAudioDevices::find(_options.device).defaultRate;
        } else {
            for (const PortAudioDevices::Device& device : PortAudioDevices::list()) {
                if (device.isDefault) rate = device.defaultRate;
            }
        }
    } catch (const Error&) {
        // No device to be had: open() says so, in the words run() gives it.
    }
    const bool engineRate = rate >= SampledInstrument::MIN_RATE && rate <= SampledInstrument::MAX_RATE && rate == std::floor(rate);
    return engineRate ? rate : IAudioOutput::RATE;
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
