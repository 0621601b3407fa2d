#pragma once

#include "halcyra3/output/IDynamicSound.h"
#include "halcyra3/output/SampleDataRequest.h"

#include <memory>

namespace halcyra {

/// The pull-mode audio output: 44,100 frames per second, stereo, 32-bit floats. Data requests
/// of its sounds are always issued while the engine lock is held (utils/EngineLock.h).
class IAudioOutput {
public:
    static constexpr double RATE = 44100; ///< frames per second of every sound

    virtual ~IAudioOutput() = default;
    /// A new sound, stopped, whose data requests `handler` answers once it plays.
    virtual std::shared_ptr<IDynamicSound> createSound(SampleDataHandler handler) = 0;
};

} // namespace halcyra
