#pragma once

#include "halcyra3/input/IMidiListener.h"
#include "halcyra3/live/LiveEvent.h"
#include "halcyra3/live/LiveEventQueue.h"

#include <memory>

namespace halcyra {

class LivePerformance;

// Plays what a keyboard does on a live performance when the input says (the live performance
// must run on the steady clock, as it does by default), and passes a copy of each event to the
// program (for the take) with the moment it was played. Any thread, as often as keys come:
// lock-free, no allocation.
class LiveKeys : public IMidiListener {
public:
    explicit LiveKeys(std::shared_ptr<LivePerformance> live);
    // Also hands every key and the pedal to `listener` (lock-free listeners only, e.g. the practice
    // listener), from before the first key on, each on the output frame where it sounds (once the
    // performance has rendered a block: LivePerformance::onFrameClock), also a key of an input
    // that stamps it with the clock (ALSA, the computer keyboard).
    void alsoTo(IMidiListener* listener) { _also = listener; }

    void noteOn(int key, int velocity, EventTime when, double played) override;
    void noteOff(int key, EventTime when, double played) override;
    void pedal(bool down, EventTime when, double played) override;
    /// The pedal's depth too: the performance follows it (half pedal), the take keeps it down or up.
    void sustain(int value, EventTime when, double played) override;
    void controlChange(int controller, int value, EventTime when, double played) override;

    // The program's thread: the next event played (its time in clock milliseconds); false when
    // none. Events the program did not collect in time (more than a queue's worth) are lost to
    // it, not to the performance.
    bool nextPlayed(detail::LiveEvent& event) { return _played.pop(event); }

private:
    // What else takes the keys (wait mode, timing) takes them on the frame where they sound; the
    // performance then takes every event on that frame too, so that their order holds.
    EventTime onKeysClock(EventTime moment) const;
    void send(detail::LiveEvent::Type type, int key, int velocity, EventTime when, double played);

    std::shared_ptr<LivePerformance> _live;
    IMidiListener* _also = nullptr;
    detail::LiveEventQueue _played;
};

} // namespace halcyra
