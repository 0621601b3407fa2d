#pragma once

#include "halcyra3/elements/IAudioSource.h"

namespace halcyra {

// A source that wraps one upstream source. Installing a non-null source resets the filter.
class IAudioFilter : public IAudioSource {
public:
    virtual AudioSourcePtr source() const = 0;
    virtual void setSource(AudioSourcePtr source) = 0;
};

} // namespace halcyra
