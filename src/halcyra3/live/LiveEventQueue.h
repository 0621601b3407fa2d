#pragma once

#include "halcyra3/live/LiveEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace halcyra::detail {

// A bounded lock-free queue of live events: any number of producers, one consumer (the engine
// thread). Each slot carries a sequence number that tells whose turn it is (the slot is free for
// the producer of ticket t when it reads t, readable by the consumer when it reads t + 1), so a
// producer claims a ticket with one compare-and-swap and never waits for the consumer. Fixed
// capacity, allocated once: push() and pop() never allocate, block or make a system call.
class LiveEventQueue {
public:
    // capacity: rounded up to a power of two.
    explicit LiveEventQueue(std::size_t capacity);

    std::size_t capacity() const { return _mask + 1; }

    // Any thread. False when the queue is full.
    bool push(const LiveEvent& event);
    // The consumer only. False when the queue is empty.
    bool pop(LiveEvent& event);

private:
    struct Slot {
        std::atomic<std::uint64_t> turn{0};
        LiveEvent event;
    };

    std::unique_ptr<Slot[]> _slots;
    std::size_t _mask;
    alignas(64) std::atomic<std::uint64_t> _tail{0}; // next ticket for a producer
    alignas(64) std::atomic<std::uint64_t> _head{0}; // next ticket for the consumer
};

} // namespace halcyra::detail
