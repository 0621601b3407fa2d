#pragma once

#include "halcyra3/live/LiveEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halcyra {

// What a pianist played, kept as it came and written as a format-0 Standard MIDI File, so that
// rendering the file gives the sound that was heard. Times are clock milliseconds (the live
// performance's clock); the file starts at the first event and counts one tick per output
// frame (TICKS_PER_QUARTER ticks a quarter at 120 beats a minute). Keys still down, and the
// pedal, are released where the take ends.
class TakeRecorder {
public:
    static constexpr int TICKS_PER_QUARTER = 22050;
    static constexpr std::uint32_t MICROSECONDS_PER_QUARTER = 500000;

    // One event of the take: a key down, a key up, the sustain pedal (its controller value as
    // the event's velocity); its `time` in milliseconds.
    void add(const detail::LiveEvent& event);
    bool empty() const { return _events.empty(); }

    // The take as file bytes, ended at `endMilliseconds` (no earlier than its last event).
    std::vector<std::uint8_t> bytes(double endMilliseconds) const;
    // Writes bytes() to a file; fails with an Error naming the path.
    void write(const std::string& path, double endMilliseconds) const;

private:
    std::vector<detail::LiveEvent> _events;
};

} // namespace halcyra
