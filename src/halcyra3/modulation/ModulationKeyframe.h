#pragma once

#include <memory>

namespace halcyra {

// One point of a modulation line: a frame position and the control value there.
// Lines hold keyframes by reference, so a keyframe added to a line is the very object it keeps.
class ModulationKeyframe {
public:
    double position;
    double value;

    explicit ModulationKeyframe(double position_, double value_ = 0) : position(position_), value(value_) {}
};

using ModulationKeyframePtr = std::shared_ptr<ModulationKeyframe>;

} // namespace halcyra
