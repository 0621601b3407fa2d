#pragma once

#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/output/VirtualDynamicSound.h"

#include <memory>
#include <vector>

namespace halcyra {

// An audio output without a device, for runs that must be exactly repeatable: its sounds issue
// data requests only when the run tells them to, and report positions and peaks from what they
// consumed. Keeps every sound it made. Its sounds run at `rate` frames per second.
class VirtualAudioOutput : public IAudioOutput {
public:
    explicit VirtualAudioOutput(double rate = RATE) : _rate(rate) {}

    std::shared_ptr<IDynamicSound> createSound(SampleDataHandler handler) override {
        auto sound = std::make_shared<VirtualDynamicSound>(std::move(handler), _rate);
        _sounds.push_back(sound);
        return sound;
    }
    double rate() const override { return _rate; }

    const std::vector<std::shared_ptr<VirtualDynamicSound>>& sounds() const { return _sounds; }
    std::shared_ptr<VirtualDynamicSound> lastSound() const { return _sounds.empty() ? nullptr : _sounds.back(); }

private:
    double _rate;
    std::vector<std::shared_ptr<VirtualDynamicSound>> _sounds;
};

} // namespace halcyra
