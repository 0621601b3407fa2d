#pragma once

#include "halcyra3/input/IMidiListener.h"

#include <memory>

namespace halcyra {

class LivePerformance;
class TimingFeedback;
class WaitMode;

/// What a MIDI keyboard plays while the pianist practises: every key, key-up and pedal sounds
/// through the live performance as it would without practice, every key struck is also handed
/// to the timing feedback, and every key down and up to the wait mode. Any of them may be absent.
/// With a live performance, a key the input stamps with the clock goes to all three on the frame
/// where the live performance sounds it (LivePerformance::onFrameClock), so that the timing
/// judges it and the wait counts it there; without one, as the input stamps it.
/// Runs on the MIDI input's thread and, as all three take keys lock-free, never blocks it.
class PracticeListener final : public IMidiListener {
public:
    /// Hands the keys to each of the three that is given.
    PracticeListener(std::shared_ptr<LivePerformance> live, std::shared_ptr<TimingFeedback> timing,
                     std::shared_ptr<WaitMode> wait = nullptr)
        : _live(std::move(live)), _timing(std::move(timing)), _wait(std::move(wait)) {}

    void noteOn(int key, int velocity, EventTime when, double played) override;
    void noteOff(int key, EventTime when, double played) override;
    void pedal(bool down, EventTime when, double played) override;

private:
    EventTime onFrames(EventTime when) const;

    std::shared_ptr<LivePerformance> _live;
    std::shared_ptr<TimingFeedback> _timing;
    std::shared_ptr<WaitMode> _wait;
};

} // namespace halcyra
