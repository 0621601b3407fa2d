#pragma once

#include <cstdint>
#include <vector>

namespace halcyra::detail {

// Converts MIDI ticks to seconds. With a division in ticks per quarter note, the set-tempo
// events of all tracks form one map (from the start: 500,000 microseconds a quarter); time
// is integrated piecewise between tempo changes, each piece computed from whole ticks so
// no rounding error builds up from event to event. With an SMPTE division a tick is a
// fixed fraction of a second and tempo events do not apply.
class MidiTempoMap {
public:
    struct TempoChange {
        std::uint64_t tick;
        std::uint32_t microsecondsPerQuarter;
    };

    static constexpr std::uint32_t DEFAULT_TEMPO = 500000; // microseconds a quarter (120 bpm)

    // changes in the order the file gives them; at equal ticks the later one wins.
    static MidiTempoMap fromTicksPerQuarter(std::uint32_t ticksPerQuarter, std::vector<TempoChange> changes);
    // framesPerSecond 24, 25, 29 (that is 30000/1001) or 30.
    static MidiTempoMap fromSmpte(int framesPerSecond, std::uint32_t ticksPerFrame);

    double seconds(std::uint64_t tick) const;

private:
    // From tick on, a tick lasts numerator / denominator seconds.
    struct Piece {
        std::uint64_t tick;
        double startSeconds;
        double numerator;
        double denominator;
    };
    std::vector<Piece> _pieces; // ordered by tick, the first at tick 0
};

} // namespace halcyra::detail
