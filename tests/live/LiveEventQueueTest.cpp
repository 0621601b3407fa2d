/*
 * Checks that the live event queue keeps first-in, first-out order across wraps, rounds its
 * capacity to a power of two and refuses a push when full.
 */
#include "halcyra3/live/LiveEventQueue.h"

#include <gtest/gtest.h>

#include <cstddef>

using halcyra::detail::LiveEvent;
using halcyra::detail::LiveEventQueue;

namespace {

LiveEvent keyEvent(int key) {
    LiveEvent event;
    event.key = static_cast<std::uint8_t>(key);
    // The time is derived from the key, so a pop that mixed up two events' fields would show.
    event.time = key * 1.5;
    return event;
}

TEST(LiveEventQueue, HandsEventsOutInOrderLapAfterLapAndRefusesWhenFull) {
    for (const std::size_t asked : {1u, 3u, 8u, 100u}) {
        LiveEventQueue queue(asked);
        const std::size_t capacity = queue.capacity();
        EXPECT_GE(capacity, asked);
        EXPECT_EQ(capacity & (capacity - 1), 0u) << "a power of two";
        LiveEvent out;
        int next = 0;
        int expected = 0;
        for (int lap = 0; lap < 5; ++lap) {
            // Both counters run on and are compared modulo 128, the range of keys used.
            for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(queue.push(keyEvent(next++ % 128)));
            EXPECT_FALSE(queue.push(keyEvent(0))) << "full at " << capacity;
            // Take some, refill that many, then empty it: order is kept across the wrap.
            for (std::size_t i = 0; i < capacity / 2; ++i) {
                ASSERT_TRUE(queue.pop(out));
                EXPECT_EQ(out.key, expected++ % 128);
            }
            for (std::size_t i = 0; i < capacity / 2; ++i) ASSERT_TRUE(queue.push(keyEvent(next++ % 128)));
            while (queue.pop(out)) {
                EXPECT_EQ(out.key, expected % 128);
                EXPECT_EQ(out.time, (expected % 128) * 1.5);
                ++expected;
            }
            // Equal counts mean nothing was lost or handed out twice, and that the refused push
            // left no event behind.
            EXPECT_EQ(expected, next);
        }
    }
}

} // namespace
