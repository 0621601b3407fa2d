#include "halcyra3/utils/ThreadTimer.h"

#include "halcyra3/utils/EngineLock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace halcyra {

using Clock = std::chrono::steady_clock;

// Shared with the thread, so that a timer destroyed from inside its own tick leaves the thread
// something valid to finish with. Lock order: the engine lock before `mutex`, never the reverse.
struct ThreadTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    bool quit = false;
    std::uint64_t generation = 0; // changes with every start and stop: a pending tick of an older one is void
    int ticksLeft = 0;
    Clock::time_point due;
    Clock::duration interval{};
    ITimerFactory::Tick onTick;
};

ThreadTimer::ThreadTimer(double delay, int repeatCount, ITimerFactory::Tick onTick)
    : _delay(delay), _repeatCount(repeatCount), _state(std::make_shared<State>()) {
    _state->interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delay));
    _state->onTick = std::move(onTick);
}

ThreadTimer::~ThreadTimer() {
    {
        std::lock_guard lock(_state->mutex);
        _state->quit = true;
        _state->running = false;
    }
    _state->wake.notify_all();
    if (!_thread.joinable()) return;
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach(); // destroyed by its own tick: the thread ends on its own after the tick
    } else {
        _thread.join();
    }
}

void ThreadTimer::start() {
    std::lock_guard lock(_state->mutex);
    if (_state->running) return;
    _state->running = true;
    ++_state->generation;
    _state->ticksLeft = _repeatCount;
    _state->due = Clock::now() + _state->interval;
    if (!_thread.joinable()) {
        _thread = std::thread([state = _state] { run(state); });
    }
    _state->wake.notify_all();
}

void ThreadTimer::stop() {
    std::lock_guard lock(_state->mutex);
    if (!_state->running) return;
    _state->running = false;
    ++_state->generation;
    _state->wake.notify_all();
}

bool ThreadTimer::running() const {
    std::lock_guard lock(_state->mutex);
    return _state->running;
}

void ThreadTimer::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->quit || state->running; });
        if (state->quit) return;
        const std::uint64_t generation = state->generation;
        const auto voided = [&] { return state->quit || state->generation != generation; };
        if (state->wake.wait_until(lock, state->due, voided)) continue;

        lock.unlock();
        const bool locked = EngineLock::lockUnless([&] {
            std::lock_guard check(state->mutex);
            return voided();
        });
        lock.lock();
        if (!locked) continue;
        if (voided()) { // stopped while the lock was being taken
            EngineLock::unlock();
            continue;
        }
        state->due = std::max(state->due + state->interval, Clock::now());
        if (state->ticksLeft > 0 && --state->ticksLeft == 0) {
            state->running = false;
            ++state->generation;
        }
        lock.unlock();
        state->onTick();
        EngineLock::unlock();
        lock.lock();
    }
}

std::shared_ptr<ITimer> ThreadTimerFactory::createTimer(double delay, int repeatCount, Tick onTick) {
    return std::make_shared<ThreadTimer>(delay, repeatCount, std::move(onTick));
}

std::shared_ptr<ThreadTimerFactory> ThreadTimerFactory::shared() {
    static const auto factory = std::make_shared<ThreadTimerFactory>();
    return factory;
}

} // namespace halcyra
