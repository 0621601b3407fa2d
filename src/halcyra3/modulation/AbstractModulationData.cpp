/*
 * Holds keyframes in position order and answers range and neighbour lookups. Those lookups call
 * sort() first, which returns at once while _sorted is set; getKeyframeAt needs no order and just
 * scans for an exact match.
 */
#include "halcyra3/modulation/AbstractModulationData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

std::vector<ModulationKeyframePtr> AbstractModulationData::getKeyframes(double from, double to) {
    sort();
    std::vector<ModulationKeyframePtr> found;
    if (_keyframes.empty()) return found;
    // An end of -1 means no upper limit: with keyframes at 0, 10 and 20 it becomes 21. Both ends
    // are inclusive.
    if (to == -1) to = _keyframes.back()->position + 1;
    for (const auto& keyframe : _keyframes) {
        if (keyframe->position > to) break;
        if (keyframe->position >= from) found.push_back(keyframe);
    }
    return found;
}

ModulationKeyframePtr AbstractModulationData::getKeyframeAt(double position) const {
    for (const auto& keyframe : _keyframes) {
        if (keyframe->position == position) return keyframe;
    }
    return nullptr;
}

ModulationKeyframePtr AbstractModulationData::getKeyframeBefore(double position) {
    sort();
    if (_keyframes.empty()) return nullptr;
    // Falls back to the first keyframe when none lies before: with 10 and 20, position 5 yields
    // 10, whereas getKeyframeAfter(20) yields null.
    ModulationKeyframePtr before = _keyframes.front();
    for (const auto& keyframe : _keyframes) {
        if (!(keyframe->position < position)) break;
        before = keyframe;
    }
    return before;
}

ModulationKeyframePtr AbstractModulationData::getKeyframeAfter(double position) {
    sort();
    for (const auto& keyframe : _keyframes) {
        if (keyframe->position > position) return keyframe;
    }
    return nullptr;
}

void AbstractModulationData::insert(ModulationKeyframePtr keyframe) {
    _keyframes.push_back(std::move(keyframe));
    // Must be cleared first, or sort() would return early.
    _sorted = false;
    sort();
}

void AbstractModulationData::sort() {
    if (_sorted) return;
    // Stable, so keyframes that share a position keep the order in which they were added.
    std::stable_sort(_keyframes.begin(), _keyframes.end(),
                     [](const ModulationKeyframePtr& a, const ModulationKeyframePtr& b) {
                         return sortPositions(*a, *b) < 0;
                     });
    _sorted = true;
}

int AbstractModulationData::sortPositions(const ModulationKeyframe& a, const ModulationKeyframe& b) {
    const bool aNaN = std::isnan(a.position);
    const bool bNaN = std::isnan(b.position);
    // NaN positions go last and tie with each other, giving the consistent ordering stable_sort
    // requires.
    if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    if (a.position < b.position) return -1;
    if (a.position > b.position) return 1;
    return 0;
}

} // namespace halcyra
