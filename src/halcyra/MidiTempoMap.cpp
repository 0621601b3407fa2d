/*
 * Turns a division and its tempo changes into pieces of constant tick length, then converts a tick
 * by finding its piece and adding the time since that piece began. Both factories put a piece at
 * tick 0 first, and the lookup relies on it.
 */
#include "halcyra/MidiTempoMap.h"

#include <algorithm>

namespace halcyra::detail {

MidiTempoMap MidiTempoMap::fromTicksPerQuarter(std::uint32_t ticksPerQuarter, std::vector<TempoChange> changes) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    const double denominator = 1e6 * static_cast<double>(ticksPerQuarter);
    MidiTempoMap map;
    map._pieces.push_back({0, 0.0, static_cast<double>(DEFAULT_TEMPO), denominator});
    for (const TempoChange& change : changes) {
        Piece& last = map._pieces.back();
        // An equal tick changes the rate in place: the later change wins, and one at tick 0
        // replaces the default.
        if (change.tick == last.tick) {
            last.numerator = change.microsecondsPerQuarter;
            continue;
        }
        // The pieces so far reach this tick: at 480 ticks a quarter and the default tempo, tick
        // 960 starts at 1.0 s.
        const double start = map.seconds(change.tick);
        map._pieces.push_back({change.tick, start, static_cast<double>(change.microsecondsPerQuarter), denominator});
    }
    return map;
}

MidiTempoMap MidiTempoMap::fromSmpte(int framesPerSecond, std::uint32_t ticksPerFrame) {
    MidiTempoMap map;
    if (framesPerSecond == 29)
        map._pieces.push_back({0, 0.0, 1001.0, 30000.0 * ticksPerFrame});
    else
        map._pieces.push_back({0, 0.0, 1.0, static_cast<double>(framesPerSecond) * ticksPerFrame});
    return map;
}

double MidiTempoMap::seconds(std::uint64_t tick) const {
    auto after = std::upper_bound(_pieces.begin(), _pieces.end(), tick,
                                  [](std::uint64_t t, const Piece& piece) { return t < piece.tick; });
    // Never before the first piece, since that one starts at tick 0.
    const Piece& piece = *(after - 1);
    return piece.startSeconds + static_cast<double>(tick - piece.tick) * piece.numerator / piece.denominator;
}

} // namespace halcyra::detail
