/*
 * Stores each slot's newest value and its call number in one atomic word, so that threads can race
 * to write it without a lock and a reader gets a pair from the same call.
 */
#include "halcyra3/live/LiveLatestValues.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace halcyra::detail {

std::uint64_t LiveLatestValues::set(std::size_t slot, double value) {
    const std::uint64_t sequence = _sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto steps = static_cast<std::uint64_t>(std::lround(std::clamp(value, 0.0, 127.0) / VALUE_STEP));
    // The number takes the upper 48 bits and the value the lower 16: 127 becomes 32512 steps, so
    // it cannot spill into the number.
    const std::uint64_t word = sequence << 16 | steps;
    std::uint64_t current = _latest[slot].load(std::memory_order_relaxed);
    // A later call may have stored its value first: the later one stays.
    while ((current >> 16) < sequence &&
           !_latest[slot].compare_exchange_weak(current, word, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return sequence;
}

void LiveLatestValues::markLost(std::size_t slot) {
    _lost[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
}

std::size_t LiveLatestValues::takeLost(std::array<Latest, SLOTS>& out) {
    std::size_t count = 0;
    for (std::size_t w = 0; w < WORDS; ++w) {
        // The marks are cleared before the values are read, so a slot marked meanwhile is returned
        // again next time.
        for (std::uint64_t bits = _lost[w].exchange(0, std::memory_order_acquire); bits != 0; bits &= bits - 1) {
            const std::size_t slot = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            const std::uint64_t word = _latest[slot].load(std::memory_order_acquire);
            out[count++] = {slot, word >> 16, static_cast<double>(word & 0xFFFF) * VALUE_STEP};
        }
    }
    std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
              [](const Latest& a, const Latest& b) { return a.sequence < b.sequence; });
    return count;
}

} // namespace halcyra::detail
