#pragma once

#include "halcyra3/output/FramePeaks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace halcyra::detail {

// One answered data request, as the device side plays it.
struct AudioBlock {
    std::vector<float> values; // interleaved left, right; sized by the producer only
    std::size_t frames = 0;
    FramePeaks peaks;
    bool end = false; // the request was answered with nothing: the stream ends here
};

// A fixed ring of blocks between exactly one producer (the engine thread) and one consumer
// (the device's real-time callback). No locks: each side owns its index and publishes it with
// release, reads the other's with acquire. A slot belongs to the producer until push() and to
// the consumer from front() until pop(), so its vector may only be resized by the producer.
class BlockRing {
public:
    explicit BlockRing(std::size_t capacity) : _slots(capacity) {}

    std::size_t capacity() const { return _slots.size(); }

    // Producer side.
    bool full() const { return _written.load(std::memory_order_relaxed) - _read.load(std::memory_order_acquire) >= _slots.size(); }
    AudioBlock& back() { return _slots[_written.load(std::memory_order_relaxed) % _slots.size()]; }
    void push() { _written.store(_written.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Consumer side: never blocks, never allocates.
    const AudioBlock* front() const {
        const std::uint64_t read = _read.load(std::memory_order_relaxed);
        return read < _written.load(std::memory_order_acquire) ? &_slots[read % _slots.size()] : nullptr;
    }
    void pop() { _read.store(_read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    std::vector<AudioBlock> _slots;
    alignas(64) std::atomic<std::uint64_t> _written{0};
    alignas(64) std::atomic<std::uint64_t> _read{0};
};

} // namespace halcyra::detail
