#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace halcyra::detail {

// A bounded lock-free queue: any number of producers, one consumer. Each slot carries a sequence
// number that tells whose turn it is (the slot is free for the producer of ticket t when it reads
// t, readable by the consumer when it reads t + 1), so a producer claims a ticket with one
// compare-and-swap and never waits for the consumer. Fixed capacity, allocated once: push() and
// pop() never allocate, block or make a system call. T is copied in and out of its slot.
template <class T>
class BoundedQueue {
public:
    // capacity: rounded up to a power of two.
    explicit BoundedQueue(std::size_t capacity)
        : _slots(std::make_unique<Slot[]>(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity))),
          _mask(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1) {
        for (std::size_t i = 0; i <= _mask; ++i) _slots[i].turn.store(i, std::memory_order_relaxed);
    }

    std::size_t capacity() const { return _mask + 1; }

    // Any thread. False when the queue is full.
    bool push(const T& item) {
        std::uint64_t ticket = _tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = _slots[ticket & _mask];
            const std::uint64_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == ticket) {
                // The slot is free for this ticket: claim the ticket, or learn the newer one.
                if (_tail.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
                    slot.item = item;
                    slot.turn.store(ticket + 1, std::memory_order_release);
                    return true;
                }
            } else if (turn < ticket) {
                return false; // the slot still holds the item of the previous lap: full
            } else {
                ticket = _tail.load(std::memory_order_relaxed); // another producer took this ticket
            }
        }
    }

    // The consumer only. False when the queue is empty.
    bool pop(T& item) {
        const std::uint64_t ticket = _head.load(std::memory_order_relaxed);
        Slot& slot = _slots[ticket & _mask];
        if (slot.turn.load(std::memory_order_acquire) != ticket + 1) return false;
        item = slot.item;
        slot.turn.store(ticket + _mask + 1, std::memory_order_release); // free for the next lap
        _head.store(ticket + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Slot {
        std::atomic<std::uint64_t> turn{0};
        T item;
    };

    std::unique_ptr<Slot[]> _slots;
    std::size_t _mask;
    alignas(64) std::atomic<std::uint64_t> _tail{0}; // next ticket for a producer
    alignas(64) std::atomic<std::uint64_t> _head{0}; // next ticket for the consumer
};

} // namespace halcyra::detail
