#include "halcyra3/modulation/LineData.h"

#include "halcyra3/utils/DebugLog.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace halcyra {

LineData::LineData(std::uint32_t rate) : AbstractModulationData(rate) {
    insert(std::make_shared<ModulationKeyframe>(0, 0));
}

const std::vector<ModulationKeyframePtr>& LineData::keyframes() {
    sort();
    return _keyframes;
}

void LineData::addKeyframe(ModulationKeyframePtr keyframe) {
    // A missing keyframe would break every later search and sort of the line.
    if (!keyframe) throw Error("LineData.addKeyframe() needs a keyframe.");
    insert(std::move(keyframe));
}

double LineData::getValueAtPosition(double position) {
    if (const auto exact = getKeyframeAt(position)) return exact->value;
    const auto before = getKeyframeBefore(position);
    const auto after = getKeyframeAfter(position);
    // Beyond the last keyframe the line holds its last value. Before the first keyframe both
    // searches name the first one, and the line holds that value too (rather than dividing by
    // a zero-length span).
    if (!after || after == before) return before->value;
    const double t = (position - before->position) / (after->position - before->position);
    return linearInterpolate(before->value, after->value, t);
}

Mod LineData::getModForRange(double from, double to) {
    const double atFrom = getValueAtPosition(from);
    const double atTo = getValueAtPosition(to);
    return Mod(atFrom, atFrom, atTo, atTo);
}

std::vector<double> LineData::getSegments(double from, double to) {
    std::vector<double> segments{from, to};
    const auto inRange = getKeyframes(from, to);
    if (inRange.empty()) return segments;
    for (const auto& keyframe : inRange) {
        if (keyframe->position > from && keyframe->position < to) segments.push_back(keyframe->position);
    }
    std::sort(segments.begin(), segments.end());
    if (segments.size() % 2 != 0) {
        DebugLog::trace("Missing modulation keyframe condition.");
        // The last inside position p has no partner. Give it the neighbour p + 1 (at most `to`),
        // so the pairs still cover the block up to `to`: ..., (x, p), (p + 1, to). Every pair
        // stays inside [from, to] and the list stays ascending.
        const double unpaired = segments[segments.size() - 2];
        segments.insert(segments.end() - 1, std::min(unpaired + 1, to));
    }
    return segments;
}

} // namespace halcyra
