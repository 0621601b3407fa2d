#pragma once

#include "halcyra3/modulation/ModulationKeyframe.h"

#include <cstdint>
#include <vector>

namespace halcyra {

// Keyframe bookkeeping shared by modulation lines. The list is kept in ascending order of
// position: every insertion sorts, so searches on an unchanged line never sort. All searches
// are linear scans from the front (lines hold a handful of keyframes).
class AbstractModulationData {
public:
    explicit AbstractModulationData(std::uint32_t rate = 44100) : _rate(rate) {}
    virtual ~AbstractModulationData() = default;

    // Stored and reported only; positions are frames and nothing here converts them.
    std::uint32_t rate() const { return _rate; }

    // A new list of the keyframes with from <= position <= to, ascending. A `to` of -1 means
    // to the end of the line.
    std::vector<ModulationKeyframePtr> getKeyframes(double from = 0, double to = -1);

protected:
    // The first keyframe in list order exactly at `position`, or null. Does not sort.
    ModulationKeyframePtr getKeyframeAt(double position) const;
    // The last keyframe before `position`; the first keyframe when none lies before it.
    // Null only on an empty list.
    ModulationKeyframePtr getKeyframeBefore(double position);
    // The first keyframe after `position`, or null.
    ModulationKeyframePtr getKeyframeAfter(double position);

    void insert(ModulationKeyframePtr keyframe);
    void sort();
    // -1, 0 or 1 as a's position is less than, equal to or greater than b's. A position that is
    // not a number orders after every number, so the sort always sees a consistent order.
    static int sortPositions(const ModulationKeyframe& a, const ModulationKeyframe& b);

    std::vector<ModulationKeyframePtr> _keyframes;
    std::uint32_t _rate;
    bool _sorted = true;
};

} // namespace halcyra
