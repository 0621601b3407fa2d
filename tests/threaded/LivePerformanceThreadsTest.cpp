// Keys and the pedal from several threads at once while the engine renders: every event gets
// through the queue exactly once, none is torn, and the status readers see consistent values.
#include "halcyra3/live/LivePerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/EngineLock.h"
#include "instruments/HalcyraInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <random>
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

// A flood: 8 threads send 160,000 key-downs, key-ups and pedal changes, on keys they share,
// while the engine renders at the pace of a device; the queue overflows again and again. Then
// each lifts every key and the pedal. Nothing a caller set may be lost: once the last key-up is
// through, every key is up and every voice has released and ended.
TEST(LivePerformanceThreads, AFloodOfKeysLosesNoKeyUp) {
    auto live = std::make_shared<LivePerformance>(HalcyraInstrument::builtInPiano());
    live->setPolyphony(64);
    std::atomic<bool> playing{true};
    std::thread engine([&] {
        while (playing.load()) {
            {
                EngineLock lock;
                live->getSample(256)->destroy();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    constexpr int THREADS = 8;
    constexpr int EVENTS = 20000; // each
    std::barrier floodDone(THREADS);
    std::vector<std::thread> players;
    for (int t = 0; t < THREADS; ++t) {
        players.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < EVENTS; ++i) {
                const int key = 21 + static_cast<int>(random() % 88);
                if (i % 97 == 0) {
                    live->sustain(random() % 2 == 0);
                } else if (random() % 2 == 0) {
                    live->noteOn(key, 1 + static_cast<double>(random() % 127));
                } else {
                    live->noteOff(key);
                }
            }
            floodDone.arrive_and_wait(); // every key-down is made before anyone lifts the keys
            for (int key = 0; key < LivePerformance::KEYS; ++key) live->noteOff(key);
            live->sustain(false);
        });
    }
    for (auto& player : players) player.join();
    EXPECT_GT(live->status().droppedEvents, 0u) << "the queue overflowed";

    // The last events land a block (and the clock's stall allowance) after they were sent; then
    // the releases (a quarter of a second) and the fades of stolen voices run out.
    const double settled = live->status().frame + 2 * 256 + (detail::LiveFrameClock::STALL + 20) * 44.1 +
                           0.3 * 44100;
    while (live->status().frame < settled) std::this_thread::yield();
    playing = false;
    engine.join();

    const LiveStatus status = live->status();
    EXPECT_EQ(status.heldKeys.count(), 0u) << "every key-up took effect";
    EXPECT_FALSE(status.pedal);
    EXPECT_EQ(status.voices, 0) << "every voice released and ended";
}

} // namespace
} // namespace halcyra
