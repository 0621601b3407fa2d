#pragma once

#include "halcyra3/utils/ITimer.h"

#include <memory>
#include <vector>

namespace halcyra {

// A timer that ticks when told to, for runs that must not depend on real time.
class ManualTimer : public ITimer {
public:
    ManualTimer(double delay, int repeatCount, ITimerFactory::Tick onTick)
        : _delay(delay), _repeatCount(repeatCount), _onTick(std::move(onTick)) {}

    void start() override;
    void stop() override { _running = false; }
    bool running() const override { return _running; }
    double delay() const override { return _delay; }
    int repeatCount() const override { return _repeatCount; }

    // One tick as if the delay had passed: raised only while running.
    void tick();

private:
    double _delay;
    int _repeatCount;
    ITimerFactory::Tick _onTick;
    bool _running = false;
    int _ticksLeft = 0;
};

// Keeps every timer it made so that the run can tick them.
class ManualTimerFactory : public ITimerFactory {
public:
    std::shared_ptr<ITimer> createTimer(double delay, int repeatCount, Tick onTick) override;
    const std::vector<std::shared_ptr<ManualTimer>>& timers() const { return _timers; }

private:
    std::vector<std::shared_ptr<ManualTimer>> _timers;
};

} // namespace halcyra
