#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <cstdint>

namespace halcyra {

// Frames a consumer can read in place in sample memory. getSamplePointer answers 0 for a
// frame that cannot be read in place (yet); fill(end) makes every frame before end available
// (-1: all); useSample(count) makes count frames available and advances the position.
class IDirectAccessSource {
public:
    virtual ~IDirectAccessSource() = default;

    virtual std::uint32_t getSamplePointer(double frame = 0) const = 0;
    virtual void useSample(double count) = 0;
    virtual void fill(double end = -1) = 0;
    virtual double frameCount() const = 0;
    virtual AudioDescriptor descriptor() const = 0;
};

} // namespace halcyra
