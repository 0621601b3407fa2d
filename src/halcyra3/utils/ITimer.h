#pragma once

#include <functional>
#include <memory>

namespace halcyra {

// A periodic timer: once started it raises its tick every `delay` milliseconds, `repeatCount`
// times (0: without limit), then stops by itself. start() has no effect while it runs.
class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual double delay() const = 0;
    virtual int repeatCount() const = 0;
};

class ITimerFactory {
public:
    using Tick = std::function<void()>;
    virtual ~ITimerFactory() = default;
    // A new stopped timer that calls onTick on every tick.
    virtual std::shared_ptr<ITimer> createTimer(double delay, int repeatCount, Tick onTick) = 0;
};

} // namespace halcyra
