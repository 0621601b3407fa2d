#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <cstdint>

namespace halcyra {

/// Frames a consumer can read in place in sample memory. getSamplePointer answers 0 for a
/// frame that cannot be read in place (yet); fill(end) makes every frame before end available
/// (-1: all); useSample(count) makes count frames available and advances the position.
class IDirectAccessSource {
public:
    virtual ~IDirectAccessSource() = default;

    /// The sample-memory address of a frame, relative to the position; 0 when it is not in memory.
    virtual std::uint32_t getSamplePointer(double frame = 0) const = 0;
    /// Makes count frames from the position available in place and advances the position by count.
    virtual void useSample(double count) = 0;
    /// Makes every frame before end available in place (-1: all of them).
    virtual void fill(double end = -1) = 0;
    /// Its length in frames.
    virtual double frameCount() const = 0;
    /// The rate and channel count of its frames.
    virtual AudioDescriptor descriptor() const = 0;
};

} // namespace halcyra
