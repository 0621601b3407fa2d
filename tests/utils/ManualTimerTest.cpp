/*
 * Ticks a timer by hand through the factory that made it, so that no real time passes, and counts
 * how many ticks reach the callback.
 */
#include "halcyra3/utils/ManualTimer.h"

#include <gtest/gtest.h>

namespace halcyra {
namespace {

TEST(ManualTimer, TicksOnlyWhileRunningAndStopsAfterItsRepeatCount) {
    ManualTimerFactory factory;
    int ticks = 0;
    auto timer = factory.createTimer(10, 2, [&] { ++ticks; });
    ASSERT_EQ(factory.timers().size(), 1u);
    ManualTimer& manual = *factory.timers()[0];
    manual.tick();
    EXPECT_EQ(ticks, 0);
    timer->start();
    manual.tick();
    timer->start(); // no effect while running: the count goes on
    manual.tick();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->running());
    // Both repeats are spent, so this tick must not count.
    manual.tick();
    EXPECT_EQ(ticks, 2);
}

} // namespace
} // namespace halcyra
