#include "halcyra3/live/LiveFrameClock.h"

#include <gtest/gtest.h>

#include <cmath>

using halcyra::detail::LiveFrameClock;

namespace {

constexpr double RATE = 44100;
constexpr double BLOCK = 128;
constexpr double BLOCK_MS = BLOCK * 1000 / RATE;

TEST(LiveFrameClock, MapsTimeToFramesFromTheBlockStarts) {
    LiveFrameClock clock(RATE);
    EXPECT_TRUE(std::isnan(clock.frameAt(0))) << "no block yet";
    for (int b = 0; b < 10; ++b) clock.blockStarted(b * BLOCK, 1000 + b * BLOCK_MS);
    EXPECT_NEAR(clock.frameAt(1000 + 9 * BLOCK_MS + 1), 9 * BLOCK + RATE / 1000, 1e-6);
    EXPECT_NEAR(clock.frameAt(1000), 0, 1e-6);
}

// Blocks served two at a time (the device takes 256 frames a period), a little late at times:
// the clock keeps to the earliest starts, so no block ever starts before the time the clock gives
// it (an event stamped after a block started never maps into that block).
TEST(LiveFrameClock, FollowsTheEarliestStartsOfBurstsAndJumpsAfterAStall) {
    LiveFrameClock clock(RATE);
    double frame = 0;
    for (int period = 0; period < 200; ++period) {
        const double at = 500 + period * 2 * BLOCK_MS + (period % 3) * 0.2; // a little jitter, always late
        clock.blockStarted(frame, at);
        EXPECT_GE(clock.frameAt(at), frame - 1e-6) << "period " << period;
        frame += BLOCK;
        clock.blockStarted(frame, at + 0.01);
        EXPECT_GE(clock.frameAt(at + 0.01), frame - 1e-6);
        frame += BLOCK;
    }
    // And it keeps up: the first start of the last pair is no more than its jitter late.
    const double firstOfLastPair = 500 + 199 * 2 * BLOCK_MS;
    EXPECT_NEAR(clock.frameAt(firstOfLastPair + 0.2), frame - 2 * BLOCK, BLOCK + 0.4 * RATE / 1000);

    clock.blockStarted(frame, firstOfLastPair + 2 * BLOCK_MS + LiveFrameClock::STALL + 10);
    EXPECT_NEAR(clock.frameAt(firstOfLastPair + 2 * BLOCK_MS + LiveFrameClock::STALL + 10), frame, 1e-6);
}

} // namespace
