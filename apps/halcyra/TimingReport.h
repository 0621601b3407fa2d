#pragma once

#include "halcyra3/practice/TimingEvent.h"
#include "halcyra3/practice/TimingSummary.h"

#include <mutex>
#include <string>
#include <vector>

namespace halcyra {

// The timing of a practice take as the program shows and keeps it: a line for the terminal for
// each key judged, and for --report every event and the figures (per bar and over the take) as
// one JSON object. add() may be called from the timing feedback's thread while the program reads.
class TimingReport {
public:
    TimingReport(double rate, double latencyFrames, double windowMs)
        : _rate(rate), _latency(latencyFrames), _window(windowMs) {}

    void add(const TimingEvent& event);
    void setLatencyFrames(double latencyFrames);
    // The events added after the first `seen`; `seen` moves past them.
    std::vector<TimingEvent> since(std::size_t& seen) const;
    // The report's JSON, with the figures given.
    std::string json(const TimingSummary& summary) const;
    // "bar 3 beat 2  E4  12.3 ms late", "wrong key F#4 (bar 3)", "missed E4 (bar 3 beat 2)".
    static std::string line(const TimingEvent& event);

private:
    double _rate, _latency, _window;
    mutable std::mutex _mutex;
    std::vector<TimingEvent> _events;
};

} // namespace halcyra
