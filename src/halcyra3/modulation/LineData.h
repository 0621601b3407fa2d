#pragma once

#include "halcyra3/modulation/AbstractModulationData.h"
#include "halcyra3/modulation/IModulationData.h"

#include <vector>

namespace halcyra {

// A piecewise-linear control line through its keyframes. It always holds the keyframe
// (0, 0) it was made with, so a line nobody modulates is zero everywhere.
class LineData : public AbstractModulationData, public IModulationData {
public:
    explicit LineData(std::uint32_t rate = 44100);

    // The line's own keyframe list (not a copy), ascending.
    const std::vector<ModulationKeyframePtr>& keyframes();

    std::uint32_t rate() const override { return AbstractModulationData::rate(); }
    void addKeyframe(ModulationKeyframePtr keyframe) override;
    double getValueAtPosition(double position) override;
    std::vector<ModulationKeyframePtr> getKeyframes(double from = 0, double to = -1) override {
        return AbstractModulationData::getKeyframes(from, to);
    }
    Mod getModForRange(double from, double to) override;

    // Cuts the inclusive frame range [from, to] at the keyframes strictly inside it. The result
    // is read in pairs (a, b), each an inclusive range rendered with getModForRange(a, b).
    // Inside keyframes are expected in neighbouring pairs p, p + 1; between the pairs of
    // keyframes that are not neighbours the ranges leave gaps, which a reader fills itself.
    std::vector<double> getSegments(double from, double to);

protected:
    static double linearInterpolate(double a, double b, double t) { return a + (b - a) * t; }
};

} // namespace halcyra
