#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace halcyra::detail {

// The latest value callers set for each key and controller of a live performance, kept beside
// its event queue so that nothing a caller set is lost when the queue has no room: an event
// carries where and when it lands, this table what it leaves behind. Every call is numbered
// (one sequence for all slots); a slot keeps the value of its latest call, whichever thread's
// store comes first. A caller whose event found the queue full marks its slot lost, and the
// engine, at its next block, applies the slot's latest value and ignores the queued events of
// that slot numbered before it.
//
// Any thread may call set() and markLost(); only the engine calls takeLost(). Lock-free, no
// allocation: safe on a real-time thread.
class LiveLatestValues {
public:
    // Slots: the 128 keys (value: the velocity, 0 while up), then the controllers.
    enum Slot : std::size_t {
        SUSTAIN = 128, // the controller value, 0..127 (64 and above: down)
        SOSTENUTO,     // 1 down, 0 up
        SOFT,          // 1 down, 0 up
        VOLUME,        // 0..127
        EXPRESSION,    // 0..127
        NOTES_OFF,     // value unused: the call itself
        SOUND_OFF,     // value unused
        RESET,         // value unused
        SLOTS
    };

    static constexpr double VALUE_STEP = 1.0 / 256; // values are kept to this step, 0 to 127

    // Records the slot's value (0 to 127) under a new number, which it returns (from 1 on).
    std::uint64_t set(std::size_t slot, double value);
    // The slot's latest value did not reach the queue.
    void markLost(std::size_t slot);

    struct Latest {
        std::size_t slot;
        std::uint64_t sequence;
        double value;
    };
    // Engine: the latest values of the slots marked lost since the last call, in the order their
    // calls were made, into `out`; unmarks them. Returns how many.
    std::size_t takeLost(std::array<Latest, SLOTS>& out);

private:
    static constexpr std::size_t WORDS = (SLOTS + 63) / 64;

    std::atomic<std::uint64_t> _sequence{0};
    std::array<std::atomic<std::uint64_t>, SLOTS> _latest{}; // sequence << 16 | value / VALUE_STEP
    std::array<std::atomic<std::uint64_t>, WORDS> _lost{};
};

} // namespace halcyra::detail
