#pragma once

#include "halcyra3/modulation/Mod.h"
#include "halcyra3/modulation/ModulationKeyframe.h"

#include <cstdint>
#include <vector>

namespace halcyra {

/// A control value along a source's frames, described by keyframes.
/// Searches may sort the keyframes first, so they are not const.
class IModulationData {
public:
    virtual ~IModulationData() = default;

    /// Frames per second in which positions count.
    virtual std::uint32_t rate() const = 0;
    /// Adds a keyframe (a value at a frame, with the curve leading to it).
    virtual void addKeyframe(ModulationKeyframePtr keyframe) = 0;
    /// The control value at a frame.
    virtual double getValueAtPosition(double position) = 0;
    /// The keyframes with from <= position <= to, ascending; a `to` of -1 means to the end.
    virtual std::vector<ModulationKeyframePtr> getKeyframes(double from = 0, double to = -1) = 0;
    /// The control ramp from the value at `from` to the value at `to`.
    virtual Mod getModForRange(double from, double to) = 0;
};

} // namespace halcyra
