/*
 * Converts between ticks and bars, beats and metronome clicks. The constructor sorts the signature
 * changes and lays them out as segments, each with its starting tick, first bar number and bar
 * length. The queries find a segment by binary search, by tick or by bar number, and work out the
 * rest by arithmetic from its start. Nothing alters the segments after construction.
 */
#include "halcyra3/transport/MeterMap.h"

#include <algorithm>
#include <cmath>

namespace halcyra {

MeterMap::MeterMap(double ticksPerQuarter, std::vector<Change> changes) : _ticksPerQuarter(ticksPerQuarter) {
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.tick < b.tick; });
    const auto barOf = [&](const TimeSignature& signature) {
        return signature.numerator * 4 * _ticksPerQuarter / signature.denominator;
    };
    _segments.push_back({0, 1, TimeSignature{}, barOf(TimeSignature{})});
    for (const Change& change : changes) {
        Segment& last = _segments.back();
        if (!(change.tick > last.tick)) { // at the start of the last segment (or before bar 1): it replaces it
            last.signature = change.signature;
            last.barTicks = barOf(change.signature);
            continue;
        }
        // Rounding up counts a bar cut short as a whole one. At 960 ticks a quarter a 4/4 bar is
        // 3840 ticks, so a change at 5760 gives ceil(1.5) = 2: bar 3 starts there.
        const long bars = static_cast<long>(std::ceil((change.tick - last.tick) / last.barTicks));
        _segments.push_back({change.tick, last.firstBar + bars, change.signature, barOf(change.signature)});
    }
}

std::vector<MeterMap::Change> MeterMap::changes() const {
    std::vector<Change> changes;
    changes.reserve(_segments.size());
    for (const Segment& segment : _segments) changes.push_back({segment.tick, segment.signature});
    return changes;
}

const MeterMap::Segment& MeterMap::segmentAtTick(double tick) const {
    auto after = std::upper_bound(_segments.begin(), _segments.end(), tick,
                                  [](double t, const Segment& segment) { return t < segment.tick; });
    // No segment starts at or before a negative tick, so the first one serves it.
    return after == _segments.begin() ? *after : *(after - 1);
}

const MeterMap::Segment& MeterMap::segmentOfBar(long bar) const {
    auto after = std::upper_bound(_segments.begin(), _segments.end(), bar,
                                  [](long b, const Segment& segment) { return b < segment.firstBar; });
    return after == _segments.begin() ? *after : *(after - 1);
}

double MeterMap::beatTicks(const TimeSignature& signature) const {
    return signature.notesPerBeat() * 4 * _ticksPerQuarter / signature.denominator;
}

MeterMap::Place MeterMap::at(double tick) const {
    const Segment& segment = segmentAtTick(tick);
    // Floor, not truncation: tick -1 gives -1 and so bar 0, where a cast alone would give bar 1.
    const double bars = std::floor((tick - segment.tick) / segment.barTicks);
    Place place;
    place.bar = segment.firstBar + static_cast<long>(bars);
    place.signature = segment.signature;
    const double inBar = tick - (segment.tick + bars * segment.barTicks);
    const double beat = beatTicks(segment.signature);
    // The clamp keeps a rounding error at the bar's edge from naming a beat the bar lacks. In 6/8
    // at 960 a beat is 1440 ticks, so 1500 ticks into the bar is index 1, beat 2, 60 ticks in.
    const int beatIndex = std::clamp(static_cast<int>(std::floor(inBar / beat)), 0, segment.signature.beats() - 1);
    place.beat = beatIndex + 1;
    place.tickInBeat = std::max(0.0, inBar - beatIndex * beat);
    return place;
}

double MeterMap::barStart(long bar) const {
    const Segment& segment = segmentOfBar(bar);
    return segment.tick + static_cast<double>(bar - segment.firstBar) * segment.barTicks;
}

double MeterMap::barTicks(long bar) const {
    const Segment& segment = segmentOfBar(bar);
    const double start = barStart(bar);
    const auto next = std::upper_bound(_segments.begin(), _segments.end(), bar,
                                       [](long b, const Segment& s) { return b < s.firstBar; });
    // In the example of the constructor bar 2 starts at 3840 and would run to 7680, but the next
    // segment starts at 5760, so its length is 1920.
    if (next != _segments.end() && start + segment.barTicks > next->tick) return next->tick - start;
    return segment.barTicks;
}

TimeSignature MeterMap::signatureOf(long bar) const { return segmentOfBar(bar).signature; }

double MeterMap::nextClick(double tick, int subdivisions, Click& kind) const {
    const Place place = at(tick);
    const double start = barStart(place.bar);
    const double length = barTicks(place.bar);
    const double step = beatTicks(place.signature) / std::max(1, subdivisions);
    const double index = std::ceil((tick - start) / step);
    const double click = start + index * step;
    // Past the bar's last click the next one is the following bar line. In 4/4 at 960, tick 3500
    // rounds up to index 4, tick 3840, which is no longer inside the bar.
    if (!(click < start + length)) {
        kind = Click::Downbeat;
        return start + length;
    }
    const auto whole = static_cast<long>(index);
    kind = whole == 0 ? Click::Downbeat : whole % std::max(1, subdivisions) == 0 ? Click::Beat : Click::Subdivision;
    return click;
}

} // namespace halcyra
