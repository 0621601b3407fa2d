/*
 * Drives a timer by explicit tick() calls instead of time.
 */
#include "halcyra3/utils/ManualTimer.h"

namespace halcyra {

void ManualTimer::start() {
    if (_running) return;
    _running = true;
    _ticksLeft = _repeatCount;
}

void ManualTimer::tick() {
    if (!_running) return;
    // With repeatCount 2 the second tick clears _running before the callback, which may therefore
    // call start() again; 0 never counts down.
    if (_ticksLeft > 0 && --_ticksLeft == 0) _running = false;
    _onTick();
}

std::shared_ptr<ITimer> ManualTimerFactory::createTimer(double delay, int repeatCount, Tick onTick) {
    auto timer = std::make_shared<ManualTimer>(delay, repeatCount, std::move(onTick));
    _timers.push_back(timer);
    return timer;
}

} // namespace halcyra
