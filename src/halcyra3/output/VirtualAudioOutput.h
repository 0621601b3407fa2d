#pragma once

#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/output/VirtualDynamicSound.h"

#include <memory>
#include <vector>

namespace halcyra {

// An audio output without a device, for runs that must be exactly repeatable: its sounds issue
// data requests only when the run tells them to, and report positions and peaks from what they
// consumed. Keeps every sound it made.
class VirtualAudioOutput : public IAudioOutput {
public:
    std::shared_ptr<IDynamicSound> createSound(SampleDataHandler handler) override {
        auto sound = std::make_shared<VirtualDynamicSound>(std::move(handler));
        _sounds.push_back(sound);
        return sound;
    }

    const std::vector<std::shared_ptr<VirtualDynamicSound>>& sounds() const { return _sounds; }
    std::shared_ptr<VirtualDynamicSound> lastSound() const { return _sounds.empty() ? nullptr : _sounds.back(); }

private:
    std::vector<std::shared_ptr<VirtualDynamicSound>> _sounds;
};

} // namespace halcyra
