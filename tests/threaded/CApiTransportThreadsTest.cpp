// The C interface's lesson-player controls from two threads at once: a control the transport
// could not take says why.
#include "halcyra/halcyra_c.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The accent pattern is handed over in one slot, not queued: while one thread holds it, the
// other's pattern is refused, and the refusal must name that, not a full queue.
TEST(CApiTransportThreads, AnAccentPatternRefusedWhileAnotherIsSetSaysSo) {
    halcyra_transport* transport = nullptr;
    ASSERT_EQ(halcyra_transport_create_metronome(120, 4, 4, &transport), HALCYRA_OK);
    struct Refusal {
        int status = HALCYRA_OK;
        std::string text;
    };
    std::atomic<bool> refused{false};
    std::atomic<int> ready{0};
    // Two hot loops collide within a few thousand calls on two cores; the bound only keeps a
    // machine that never runs them together from looping for ever.
    constexpr int MOST_CALLS = 5'000'000;
    const auto setter = [&](const char* pattern, Refusal& seen) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < MOST_CALLS && !refused.load(std::memory_order_relaxed); ++i) {
            const int status = halcyra_transport_set_accent_pattern(transport, pattern);
            if (status != HALCYRA_OK) {
                seen = {status, halcyra_last_error()};
                refused = true;
            }
        }
    };
    Refusal first, second;
    std::thread one([&] { setter("X.x", first); });
    std::thread other([&] { setter("Xxx.", second); });
    one.join();
    other.join();

    ASSERT_TRUE(refused.load()) << "the two threads never held the pattern at once";
    const Refusal& seen = first.status != HALCYRA_OK ? first : second;
    EXPECT_EQ(seen.status, HALCYRA_ERROR_QUEUE_FULL);
    EXPECT_EQ(seen.text, "the transport's accent pattern is busy on another thread (being set or taken up); the "
                         "pattern was not set");
    // Nothing stays held: the next pattern is taken.
    EXPECT_EQ(halcyra_transport_set_accent_pattern(transport, "X..."), HALCYRA_OK);
    halcyra_transport_destroy(transport);
}

} // namespace
