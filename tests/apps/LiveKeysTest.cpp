#include "halcyra/LiveKeys.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace halcyra;

namespace {

// What the practice listener is handed: each key's time.
struct Times : IMidiListener {
    std::vector<EventTime> times;
    void noteOn(int, int, EventTime when, double) override { times.push_back(when); }
    void noteOff(int, EventTime when, double) override { times.push_back(when); }
    void pedal(bool, EventTime when, double) override { times.push_back(when); }
};

// The program's keyboards stamp keys with the clock; what also takes them (wait mode, timing)
// gets them on the frame where the live performance sounds them.
TEST(LiveKeys, HandOnClockStampedKeysOnTheFrameWhereTheySound) {
    auto clock = std::make_shared<ManualClock>(2000);
    auto live = std::make_shared<LivePerformance>(HalcyraInstrument::builtInPiano(), clock);
    Times also;
    LiveKeys keys(live);
    keys.alsoTo(&also);
    live->getSample(256)->destroy(); // the clock is tied to the output from the first block on
    clock->setMilliseconds(2000 + 100 * 1000.0 / live->descriptor().rate());
    keys.noteOn(60, 90, EventTime::now(), 0);
    keys.noteOff(60, EventTime::frame(900), 0); // already on frames: as it is
    ASSERT_EQ(also.times.size(), 2u);
    EXPECT_EQ(also.times[0].kind(), EventTime::Kind::Frame);
    EXPECT_EQ(also.times[0].value(), 256 + 100); // a block after the frame its moment maps to
    EXPECT_EQ(also.times[1].value(), 900);
    live->getSample(256)->destroy();
    EXPECT_TRUE(live->status().heldKeys.test(60)) << "struck where it was handed on";
}

} // namespace
