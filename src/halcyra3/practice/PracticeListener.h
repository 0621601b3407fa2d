#pragma once

#include "halcyra3/input/IMidiListener.h"

#include <memory>

namespace halcyra {

class LivePerformance;
class TimingFeedback;

/// What a MIDI keyboard plays while the pianist practises: every key, key-up and pedal sounds
/// through the live performance as it would without practice, and every key struck is also
/// handed to the timing feedback. Either may be absent. Runs on the MIDI input's thread and,
/// as both take keys lock-free, never blocks it.
class PracticeListener final : public IMidiListener {
public:
    PracticeListener(std::shared_ptr<LivePerformance> live, std::shared_ptr<TimingFeedback> timing)
        : _live(std::move(live)), _timing(std::move(timing)) {}

    void noteOn(int key, int velocity, EventTime when, double played) override;
    void noteOff(int key, EventTime when, double played) override;
    void pedal(bool down, EventTime when, double played) override;

private:
    std::shared_ptr<LivePerformance> _live;
    std::shared_ptr<TimingFeedback> _timing;
};

} // namespace halcyra
