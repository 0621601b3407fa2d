#pragma once

#include "halcyra3/elements/IAudioSource.h"

namespace halcyra {

/// A source that wraps one upstream source. Installing a non-null source resets the filter.
class IAudioFilter : public IAudioSource {
public:
    /// The upstream source it reads from (none: nullptr).
    virtual AudioSourcePtr source() const = 0;
    /// Replaces the upstream source.
    virtual void setSource(AudioSourcePtr source) = 0;
};

} // namespace halcyra
