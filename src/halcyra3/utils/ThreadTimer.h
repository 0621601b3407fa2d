#pragma once

#include "halcyra3/utils/ITimer.h"

#include <memory>
#include <thread>

namespace halcyra {

// The real timer: a thread of its own (made at the first start) that waits for each tick's due
// time, takes the engine lock and raises the tick under it, so ticks take turns with the
// application's calls and the data requests. start/stop may be called from any thread, the tick
// itself included; they never wait for a tick in progress (stop() while holding the engine lock
// cannot deadlock against the timer thread waiting for that lock). A tick that is late is not
// repeated to catch up.
class ThreadTimer : public ITimer {
public:
    ThreadTimer(double delay, int repeatCount, ITimerFactory::Tick onTick);
    ~ThreadTimer() override; // stops the thread; a tick in progress on another thread finishes first
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    void start() override;
    void stop() override;
    bool running() const override;
    double delay() const override { return _delay; }
    int repeatCount() const override { return _repeatCount; }

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    double _delay;
    int _repeatCount;
    std::shared_ptr<State> _state;
    std::thread _thread;
};

class ThreadTimerFactory : public ITimerFactory {
public:
    std::shared_ptr<ITimer> createTimer(double delay, int repeatCount, Tick onTick) override;
    static std::shared_ptr<ThreadTimerFactory> shared();
};

} // namespace halcyra
