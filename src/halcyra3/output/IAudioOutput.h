#pragma once

#include "halcyra3/output/IDynamicSound.h"
#include "halcyra3/output/SampleDataRequest.h"

#include <memory>

namespace halcyra {

/// The pull-mode audio output: stereo, 32-bit floats, at 44,100 frames per second unless the
/// output is made at another rate (rate()). Data requests of its sounds are always issued while
/// the engine lock is held (utils/EngineLock.h).
class IAudioOutput {
public:
    static constexpr double RATE = 44100; ///< frames per second of an output's sounds, by default

    /// Frames per second of every sound of this output; a player plays sources of this rate.
    virtual double rate() const { return RATE; }

    virtual ~IAudioOutput() = default;
    /// A new sound, stopped, whose data requests `handler` answers once it plays.
    virtual std::shared_ptr<IDynamicSound> createSound(SampleDataHandler handler) = 0;
};

} // namespace halcyra
