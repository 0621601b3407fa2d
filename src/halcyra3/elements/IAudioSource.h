#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <memory>

namespace halcyra {

class Sample;

// A pull source. Positions and counts are whole numbers of frames held in doubles.
// getSample(count) returns a new block of exactly count frames that belongs to the caller
// (destroy it, or hand it on) and advances the position by count.
class IAudioSource {
public:
    virtual ~IAudioSource() = default;

    virtual AudioDescriptor descriptor() const = 0;
    virtual double frameCount() const = 0;
    virtual double position() const = 0;
    virtual void resetPosition() = 0;
    virtual std::unique_ptr<Sample> getSample(double count) = 0;
    // An independent source yielding the same frames from frame 0, with a position of its own.
    virtual std::shared_ptr<IAudioSource> clone() const = 0;
};

using AudioSourcePtr = std::shared_ptr<IAudioSource>;

} // namespace halcyra
