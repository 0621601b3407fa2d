#include "halcyra3/live/LiveEventQueue.h"

#include <bit>

namespace halcyra::detail {

LiveEventQueue::LiveEventQueue(std::size_t capacity)
    : _slots(std::make_unique<Slot[]>(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity))),
      _mask(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1) {
    for (std::size_t i = 0; i <= _mask; ++i) _slots[i].turn.store(i, std::memory_order_relaxed);
}

bool LiveEventQueue::push(const LiveEvent& event) {
    std::uint64_t ticket = _tail.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = _slots[ticket & _mask];
        const std::uint64_t turn = slot.turn.load(std::memory_order_acquire);
        if (turn == ticket) {
            // The slot is free for this ticket: claim the ticket, or learn the newer one.
            if (_tail.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
                slot.event = event;
                slot.turn.store(ticket + 1, std::memory_order_release);
                return true;
            }
        } else if (turn < ticket) {
            return false; // the slot still holds the event of the previous lap: full
        } else {
            ticket = _tail.load(std::memory_order_relaxed); // another producer took this ticket
        }
    }
}

bool LiveEventQueue::pop(LiveEvent& event) {
    const std::uint64_t ticket = _head.load(std::memory_order_relaxed);
    Slot& slot = _slots[ticket & _mask];
    if (slot.turn.load(std::memory_order_acquire) != ticket + 1) return false;
    event = slot.event;
    slot.turn.store(ticket + _mask + 1, std::memory_order_release); // free for the next lap
    _head.store(ticket + 1, std::memory_order_relaxed);
    return true;
}

} // namespace halcyra::detail
