#pragma once

#include <cmath>

namespace halcyra {

/// When a live event takes effect, on one of two clocks:
///   - now(): the moment the call is made (the default). The event is stamped with the live
///     performance's clock on arrival and lands a fixed delay later on the output's frame clock
///     (see LivePerformance: "The frame clock").
///   - clock(ms): an arrival time read earlier from that same clock (IClock::milliseconds), for
///     callers that stamp events where they arise and queue them later.
///   - frame(f): an exact frame of the live performance's output (frame 0 is the first frame it
///     rendered), for callers that already run on the output's frame clock.
class EventTime {
public:
    /// Which of the three an EventTime is.
    enum class Kind { Now, Clock, Frame };

    /// The moment of the call.
    static constexpr EventTime now() { return EventTime(Kind::Now, 0); }
    /// A time read from the live performance's clock, in its milliseconds.
    static constexpr EventTime clock(double milliseconds) { return EventTime(Kind::Clock, milliseconds); }
    /// A frame of the live performance's output.
    static constexpr EventTime frame(double frame) { return EventTime(Kind::Frame, frame); }

    /// Which clock value() counts on.
    constexpr Kind kind() const { return _kind; }
    /// Milliseconds for Clock, a frame for Frame, 0 for Now.
    constexpr double value() const { return _value; }

private:
    constexpr EventTime(Kind kind, double value) : _kind(kind), _value(value) {}

    Kind _kind;
    double _value;
};

} // namespace halcyra
