#include "halcyra3/practice/PracticeListener.h"

#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/practice/WaitMode.h"
#include "halcyra3/utils/ManualClock.h"
#include "transport/TransportFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace halcyra {
namespace {

using Type = TransportEvent::Type;

// Keys of an input that stamps them with the clock (ALSA, the computer keyboard) count for the
// wait on the frame where the live performance sounds them, not at the start of a block.
TEST(PracticeListener, AClockStampedChordLetsTheScoreGoOnWhereItsLastKeySounds) {
    constexpr double BLOCK = 128;
    auto clock = std::make_shared<ManualClock>(1000);
    auto live = std::make_shared<LivePerformance>(test::piano(), clock);
    auto transport = std::make_shared<ScoreTransport>(test::piano(), test::noteList("0.5 1.0 C4 80\n0.5 1.0 E4 80\n"));
    auto wait = std::make_shared<WaitMode>(transport->score(), PracticeHands::Right);
    transport->setGate(wait);
    transport->play(0);
    live->setAccompaniment(transport); // from its first block: its frames are the live performance's
    PracticeListener listener(live, nullptr, wait);

    const double rate = live->descriptor().rate();
    const auto blockTime = [&](double block) { return 1000 + block * BLOCK * 1000 / rate; };
    // The keys come 10 and 40 frames into the time of block 300 (about 0.87 s, the score waiting
    // since 0.5 s); they sound one block later, 40 frames into block 301.
    const double lastKey = 301 * BLOCK + 40;
    std::vector<TransportEvent> events;
    for (double block = 0; block < 400; ++block) {
        clock->setMilliseconds(blockTime(block));
        live->getSample(BLOCK)->destroy();
        for (TransportEvent e; transport->pollEvent(e);) events.push_back(e);
        if (block == 300) {
            clock->setMilliseconds(blockTime(300) + 10 * 1000 / rate);
            listener.noteOn(60, 80, EventTime::now(), 0);
            clock->setMilliseconds(blockTime(300) + 40 * 1000 / rate);
            listener.noteOn(64, 80, EventTime::now(), 0);
        }
    }
    std::vector<double> wentOn, c4;
    for (const TransportEvent& e : events) {
        if (e.type == Type::GoOn) wentOn.push_back(e.frame);
        if (e.type == Type::NoteOn && e.key == 60) c4.push_back(e.frame);
    }
    EXPECT_EQ(wentOn, std::vector<double>{lastKey});
    EXPECT_EQ(c4, std::vector<double>{lastKey});
    EXPECT_EQ(live->status().heldKeys.count(), 2u);
}

} // namespace
} // namespace halcyra
