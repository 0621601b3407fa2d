/*
 * Keeps the pedal as a list of steps, each holding its depth until the next, and answers fade
 * questions by walking them. set() builds the list; the queries find their starting step with
 * indexAt(), where NONE stands for the time before the first change, with the pedal up.
 * fadeFrames() sums pace times length over the steps, and frameAfterFade() runs that sum the other
 * way, from an amount of fade to a frame.
 */
#include "halcyra3/modulation/SustainPedal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halcyra {
namespace {
constexpr double NEVER = std::numeric_limits<double>::infinity();
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
} // namespace

double SustainPedal::depthOf(int controllerValue) {
    // A value of 40 gives (40 - 16) / 96 = 0.25.
    const double share = double(controllerValue - UP_UNTIL) / double(DOWN_FROM - UP_UNTIL);
    return std::clamp(share, 0.0, 1.0);
}

double SustainPedal::pace(double depth) {
    const double open = 1 - std::clamp(depth, 0.0, 1.0);
    return open * open;
}

void SustainPedal::set(double frame, double depth) {
    depth = std::isnan(depth) ? 0 : std::clamp(depth, 0.0, 1.0);
    frame = std::floor(frame);
    if (!_changes.empty()) {
        Change& last = _changes.back();
        // Overwriting instead of appending keeps the frames strictly rising, as the search in
        // indexAt() needs: after a change at 100, one given for 90 replaces the depth at 100.
        if (!(frame > last.frame)) {
            last.depth = depth; // at (or, out of order, taken at) the latest change's frame
            return;
        }
        if (last.depth == depth) return;
    } else if (depth == 0) {
        return; // up, as before any change
    }
    _changes.push_back({frame, depth});
}

std::size_t SustainPedal::indexAt(double frame) const {
    const auto after = std::upper_bound(_changes.begin(), _changes.end(), frame,
                                        [](double f, const Change& c) { return f < c.frame; });
    return after == _changes.begin() ? NONE : static_cast<std::size_t>(after - _changes.begin()) - 1;
}

double SustainPedal::depthAt(double frame) const {
    const std::size_t i = indexAt(frame);
    return i == NONE ? 0 : _changes[i].depth;
}

// With the pedal up until 100 and at 0.5 from there, going from 0 to 300 passes 100 * 1 + 200 *
// 0.25 = 150 frames.
double SustainPedal::fadeFrames(double from, double to) const {
    if (!(to > from)) return 0;
    std::size_t i = indexAt(from);
    double at = from;
    double passed = 0;
    while (at < to) {
        const double depth = i == NONE ? 0 : _changes[i].depth;
        const std::size_t next = i == NONE ? 0 : i + 1;
        const double until = next < _changes.size() ? std::min(to, _changes[next].frame) : to;
        passed += (until - at) * pace(depth);
        at = until;
        i = next;
    }
    return passed;
}

double SustainPedal::frameAfterFade(double from, double frames) const {
    if (!(frames > 0)) return from;
    std::size_t i = indexAt(from);
    double at = from;
    double left = frames;
    for (;;) {
        const double speed = pace(i == NONE ? 0 : _changes[i].depth);
        const std::size_t next = i == NONE ? 0 : i + 1;
        const double until = next < _changes.size() ? _changes[next].frame : NEVER;
        // Testing the speed first keeps an endless last step from being multiplied by zero; if
        // that step is frozen, the next line returns NEVER.
        if (speed > 0 && (until - at) * speed >= left) return at + left / speed;
        if (until == NEVER) return NEVER;
        left -= (until - at) * speed;
        at = until;
        i = next;
    }
}

double SustainPedal::firstFadingFrame(double from) const {
    std::size_t i = indexAt(from);
    double at = from;
    for (;;) {
        if (pace(i == NONE ? 0 : _changes[i].depth) > 0) return at;
        const std::size_t next = i == NONE ? 0 : i + 1;
        if (next >= _changes.size()) return NEVER;
        at = _changes[next].frame;
        i = next;
    }
}

void SustainPedal::changesBetween(double from, double to, std::vector<double>& out) const {
    out.clear();
    const std::size_t i = indexAt(from);
    for (std::size_t next = i == NONE ? 0 : i + 1; next < _changes.size() && _changes[next].frame < to; ++next) {
        out.push_back(_changes[next].frame);
    }
}

void SustainPedal::forgetBefore(double frame) {
    const std::size_t i = indexAt(frame);
    if (i == NONE || i == 0) return;
    // The change in effect stays, since later frames still read it: with changes at 100, 200 and
    // 300, frame 250 drops only the first.
    _changes.erase(_changes.begin(), _changes.begin() + static_cast<std::ptrdiff_t>(i));
}

} // namespace halcyra
