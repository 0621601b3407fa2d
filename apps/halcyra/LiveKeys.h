#pragma once

#include "halcyra3/input/IMidiListener.h"
#include "halcyra3/live/LiveEvent.h"
#include "halcyra3/live/LiveEventQueue.h"

#include <memory>

namespace halcyra {

class LivePerformance;

// Plays what a keyboard does on a live performance, each event stamped on arrival with the
// performance's clock, and passes a copy of it, with that stamp, to the program (for the take
// and the status line). Any thread, as often as keys come: lock-free, no allocation.
class LiveKeys : public IMidiListener {
public:
    explicit LiveKeys(std::shared_ptr<LivePerformance> live);

    void noteOn(int key, int velocity) override;
    void noteOff(int key) override;
    void pedal(bool down) override;

    // The program's thread: the next event played (its time in clock milliseconds); false when
    // none. Events the program did not collect in time (more than a queue's worth) are lost to
    // it, not to the performance.
    bool nextPlayed(detail::LiveEvent& event) { return _played.pop(event); }

private:
    void send(detail::LiveEvent::Type type, int key, int velocity);

    std::shared_ptr<LivePerformance> _live;
    detail::LiveEventQueue _played;
};

} // namespace halcyra
