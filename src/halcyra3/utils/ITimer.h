#pragma once

#include <functional>
#include <memory>

namespace halcyra {

/// A periodic timer: once started it raises its tick every `delay` milliseconds, `repeatCount`
/// times (0: without limit), then stops by itself. start() has no effect while it runs.
class ITimer {
public:
    virtual ~ITimer() = default;
    /// Starts ticking, unless it already runs.
    virtual void start() = 0;
    /// Stops ticking; no tick follows once it returns.
    virtual void stop() = 0;
    /// Whether it is ticking.
    virtual bool running() const = 0;
    /// Milliseconds between ticks.
    virtual double delay() const = 0;
    /// Ticks before it stops by itself (0: without limit).
    virtual int repeatCount() const = 0;
};

/// Makes timers, so that the engine's periodic work can run on a real thread or a test's clock.
class ITimerFactory {
public:
    /// What a timer calls on each tick.
    using Tick = std::function<void()>;
    virtual ~ITimerFactory() = default;
    /// A new stopped timer that calls onTick on every tick.
    virtual std::shared_ptr<ITimer> createTimer(double delay, int repeatCount, Tick onTick) = 0;
};

} // namespace halcyra
