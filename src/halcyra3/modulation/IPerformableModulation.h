#pragma once

#include "halcyra3/modulation/IModulationData.h"

namespace halcyra {

/// The point where a concrete modulation of a note plugs in: it writes its keyframes into the
/// line it is given (with addKeyframe).
class IPerformableModulation {
public:
    virtual ~IPerformableModulation() = default;
    /// Writes this modulation's keyframes into `data`.
    virtual void realize(IModulationData& data) = 0;
};

} // namespace halcyra
