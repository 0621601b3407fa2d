// Keys and the pedal from several threads at once while the engine renders: every event gets
// through the queue exactly once, none is torn, and the status readers see consistent values.
#include "halcyra3/live/LivePerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/EngineLock.h"
#include "instruments/HalcyraInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

TEST(LivePerformanceThreads, KeysFromManyThreadsWhileTheEngineRenders) {
    auto live = std::make_shared<LivePerformance>(HalcyraInstrument::builtInPiano());
    live->setPolyphony(24);
    std::atomic<bool> playing{true};
    std::thread engine([&] {
        while (playing.load()) {
            EngineLock lock;
            live->getSample(128)->destroy();
        }
    });

    // Each player owns a span of keys and releases every key it presses; one also works the pedal.
    constexpr int PLAYERS = 4;
    constexpr int STRIKES = 300;
    std::vector<std::thread> players;
    for (int p = 0; p < PLAYERS; ++p) {
        players.emplace_back([&, p] {
            const auto send = [](auto event) {
                while (!event()) std::this_thread::yield(); // full: wait for the engine to drain
            };
            for (int i = 0; i < STRIKES; ++i) {
                const int key = 36 + 12 * p + i % 12;
                send([&] { return live->noteOn(key, 40 + i % 80); });
                if (p == 0 && i % 50 == 0) send([&] { return live->sustain(i % 100 == 0); });
                send([&] { return live->noteOff(key); });
                const LiveStatus status = live->status();
                EXPECT_LE(status.heldKeys.count(), 128u);
                EXPECT_GE(status.voices, 0);
            }
        });
    }
    for (auto& player : players) player.join();
    live->sustain(false);
    // Stamped on arrival, the last events land up to a block and the clock's stall allowance
    // after the frame being rendered; the engine renders past that (it is not paced here), and
    // past the short fade of every stolen voice.
    const double settled = live->status().frame + 2 * 128 + (detail::LiveFrameClock::STALL + 20) * 44.1;
    while (live->status().frame < settled) std::this_thread::yield();
    playing = false;
    engine.join();

    const LiveStatus status = live->status();
    EXPECT_EQ(status.heldKeys.count(), 0u) << "every key-up arrived";
    EXPECT_FALSE(status.pedal);
    EXPECT_LE(status.voices, 24) << "the limit, once the stolen voices have faded";
    EXPECT_GT(status.stolenVoices, 0u);
}

} // namespace
} // namespace halcyra
