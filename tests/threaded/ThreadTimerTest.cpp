#include "halcyra3/utils/ThreadTimer.h"

#include "halcyra3/utils/EngineLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace halcyra {
namespace {

using namespace std::chrono_literals;

template <class Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadTimer, TicksUnderTheEngineLockUntilItsRepeatCount) {
    std::atomic<int> ticks{0};
    std::atomic<bool> lockHeld{true};
    ThreadTimer timer(1, 3, [&] {
        // The engine lock is recursive: held by this thread, a try from here succeeds; the
        // check that matters is that no other thread can take it meanwhile.
        std::thread other([&] {
            if (EngineLock::mutex().try_lock()) {
                lockHeld = false;
                EngineLock::mutex().unlock();
            }
        });
        other.join();
        ++ticks;
    });
    EXPECT_FALSE(timer.running());
    timer.start();
    // The timer stops itself as its last tick begins, so wait for that tick to finish too.
    ASSERT_TRUE(waitFor([&] { return !timer.running() && ticks.load() == 3; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_TRUE(lockHeld.load());
}

TEST(ThreadTimer, StopWhileHoldingTheEngineLockEndsTheTicks) {
    std::atomic<int> ticks{0};
    ThreadTimer timer(1, 0, [&] { ++ticks; });
    timer.start();
    ASSERT_TRUE(waitFor([&] { return ticks.load() >= 2; }));
    {
        EngineLock lock;
        timer.stop();
    }
    const int stoppedAt = ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), stoppedAt);
    timer.start();
    ASSERT_TRUE(waitFor([&] { return ticks.load() > stoppedAt; })) << "restarts";
}

TEST(ThreadTimer, MayBeStoppedAndDestroyedFromItsOwnTick) {
    std::atomic<int> ticks{0};
    std::atomic<bool> destroyed{false};
    auto ticking = std::make_unique<ThreadTimer>(1, 0, [&] { ++ticks; });
    ticking->start();
    ASSERT_TRUE(waitFor([&] { return ticks.load() >= 1; }));
    ticking.reset(); // from another thread while ticks are due: joins cleanly

    std::unique_ptr<ThreadTimer> self;
    self = std::make_unique<ThreadTimer>(1, 0, [&] {
        self->stop();
        self.reset();
        destroyed = true;
    });
    {
        EngineLock lock; // the first tick waits for the lock until `self` is set
        self->start();
    }
    ASSERT_TRUE(waitFor([&] { return destroyed.load(); }));
}

} // namespace
} // namespace halcyra
