#pragma once

#include <cstdint>
#include <vector>

namespace halcyra {

/// Musical time (ticks) against score time (seconds at the score's own tempo). With a division
/// in ticks per quarter note the tempo changes form one map (500,000 microseconds a quarter until
/// the first); time is integrated piecewise between changes, each piece computed from its own
/// start, so no rounding error builds up from event to event. With an SMPTE division a tick is a
/// fixed fraction of a second, and a quarter is taken as half a second (120 a minute) for bars
/// and beats. Before tick 0 the first tempo runs on backwards (a count-in lies there).
class TempoMap {
public:
    /// A tempo of a MIDI file's tempo map, in force from a tick on.
    struct TempoChange {
        std::uint64_t tick;                   ///< where it starts
        std::uint32_t microsecondsPerQuarter; ///< the tempo from there
    };

    /// From tick on, a tick lasts numerator / denominator seconds; the piece starts at
    /// startSeconds of score time.
    struct Piece {
        double tick;         ///< where it starts
        double startSeconds; ///< score seconds at that tick
        double numerator;    ///< seconds a tick: numerator / denominator
        double denominator;  ///< see numerator
    };
    static constexpr std::uint32_t DEFAULT_TEMPO = 500000; ///< microseconds a quarter (120 a minute)

    /// changes in the order the file gives them; at equal ticks the later one wins.
    static TempoMap fromTicksPerQuarter(std::uint32_t ticksPerQuarter, std::vector<TempoChange> changes);
    /// framesPerSecond 24, 25, 29 (that is 30000/1001) or 30.
    static TempoMap fromSmpte(int framesPerSecond, std::uint32_t ticksPerFrame);
    /// One tempo throughout: quarters a minute (> 0), ticksPerQuarter ticks to a quarter.
    static TempoMap constant(double quartersPerMinute, double ticksPerQuarter);
    /// The map whose pieces() these are (their startSeconds are computed again, as the map that
    /// gave them computed them). Fails with "A tempo map needs pieces from tick 0 on, in order,
    /// and tempos above 0." for any that could not come from a map.
    static TempoMap fromPieces(double ticksPerQuarter, const std::vector<Piece>& pieces);
    /// The pieces of the map, ordered by tick, the first at tick 0.
    const std::vector<Piece>& pieces() const { return _pieces; }

    /// Ticks to a quarter note (with an SMPTE division: to half a second).
    double ticksPerQuarter() const { return _ticksPerQuarter; }
    /// Score seconds at a tick (any tick, fractions and negatives included).
    double seconds(double tick) const;
    /// The tick at score seconds: the inverse of seconds().
    double tick(double seconds) const;
    /// The tempo in force at a tick, in quarter notes a minute.
    double quartersPerMinute(double tick) const;

private:
    const Piece& pieceAtTick(double tick) const;

    std::vector<Piece> _pieces; // ordered by tick, the first at tick 0
    double _ticksPerQuarter = 1;
};

} // namespace halcyra
