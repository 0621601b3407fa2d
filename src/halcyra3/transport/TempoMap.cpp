/*
 * Converts between ticks and score seconds through a list of pieces, each a constant tempo with
 * the second at which it starts. The factories fill the list in tick order, taking each later
 * start from the pieces already there, and a lookup picks one piece and runs on linearly from its
 * start. The lookups need at least one piece, which the factories put at tick 0.
 */
#include "halcyra3/transport/TempoMap.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>

namespace halcyra {

TempoMap TempoMap::fromTicksPerQuarter(std::uint32_t ticksPerQuarter, std::vector<TempoChange> changes) {
    // Stable, so changes at the same tick keep their given order and the last one overwrites the
    // others below.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    const double denominator = 1e6 * static_cast<double>(ticksPerQuarter);
    TempoMap map;
    map._ticksPerQuarter = ticksPerQuarter;
    map._pieces.push_back({0, 0.0, static_cast<double>(DEFAULT_TEMPO), denominator});
    for (const TempoChange& change : changes) {
        const auto tick = static_cast<double>(change.tick);
        Piece& last = map._pieces.back();
        // A change at tick 0 replaces the default tempo this way. The start second stays right, as
        // it depends on earlier pieces alone.
        if (tick == last.tick) {
            last.numerator = change.microsecondsPerQuarter;
            continue;
        }
        const double start = map.seconds(tick);
        map._pieces.push_back({tick, start, static_cast<double>(change.microsecondsPerQuarter), denominator});
    }
    return map;
}

TempoMap TempoMap::fromSmpte(int framesPerSecond, std::uint32_t ticksPerFrame) {
    TempoMap map;
    const double frames = static_cast<double>(ticksPerFrame);
    if (framesPerSecond == 29) {
        map._pieces.push_back({0, 0.0, 1001.0, 30000.0 * frames});
    } else {
        map._pieces.push_back({0, 0.0, 1.0, static_cast<double>(framesPerSecond) * frames});
    }
    // Ticks in half a second: at 25 frames of 40 ticks, 0.5 * 1000 / 1 = 500, which makes
    // quartersPerMinute() give 120.
    map._ticksPerQuarter = 0.5 * map._pieces[0].denominator / map._pieces[0].numerator;
    return map;
}

TempoMap TempoMap::constant(double quartersPerMinute, double ticksPerQuarter) {
    TempoMap map;
    map._ticksPerQuarter = ticksPerQuarter;
    map._pieces.push_back({0, 0.0, 60.0, quartersPerMinute * ticksPerQuarter});
    return map;
}

TempoMap TempoMap::fromPieces(double ticksPerQuarter, const std::vector<Piece>& pieces) {
    const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
    bool valid = positive(ticksPerQuarter) && !pieces.empty() && pieces.front().tick == 0;
    for (std::size_t i = 0; valid && i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        valid = std::isfinite(piece.tick) && (i == 0 || piece.tick > pieces[i - 1].tick) &&
                positive(piece.numerator) && positive(piece.denominator);
    }
    if (!valid) throw Error("A tempo map needs pieces from tick 0 on, in order, and tempos above 0.");
    TempoMap map;
    map._ticksPerQuarter = ticksPerQuarter;
    for (const Piece& piece : pieces) {
        // The new tick lies past the last piece added, so seconds() extends that piece up to it;
        // the caller's startSeconds is ignored.
        const double start = map._pieces.empty() ? 0.0 : map.seconds(piece.tick);
        map._pieces.push_back({piece.tick, start, piece.numerator, piece.denominator});
    }
    return map;
}

const TempoMap::Piece& TempoMap::pieceAtTick(double tick) const {
    auto after = std::upper_bound(_pieces.begin(), _pieces.end(), tick,
                                  [](double t, const Piece& piece) { return t < piece.tick; });
    // A tick exactly on a boundary belongs to the piece starting there; a negative tick falls back
    // to the first piece.
    return after == _pieces.begin() ? *after : *(after - 1);
}

double TempoMap::seconds(double tick) const {
    const Piece& piece = pieceAtTick(tick);
    return piece.startSeconds + (tick - piece.tick) * piece.numerator / piece.denominator;
}

double TempoMap::tick(double seconds) const {
    auto after = std::upper_bound(_pieces.begin(), _pieces.end(), seconds,
                                  [](double s, const Piece& piece) { return s < piece.startSeconds; });
    const Piece& piece = after == _pieces.begin() ? *after : *(after - 1);
    return piece.tick + (seconds - piece.startSeconds) * piece.denominator / piece.numerator;
}

double TempoMap::quartersPerMinute(double tick) const {
    const Piece& piece = pieceAtTick(tick);
    // With 480 ticks a quarter and 500000 microseconds, 60 * 4.8e8 / (500000 * 480) = 120.
    return 60 * piece.denominator / (piece.numerator * _ticksPerQuarter);
}

} // namespace halcyra
