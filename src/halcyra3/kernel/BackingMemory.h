#pragma once

#include <cstddef>

namespace halcyra::detail {

// The bytes behind the kernel's sample memory: one address range reserved up front and made
// usable as it grows, so growing never moves or copies what is there. Memory fresh from the
// system reads as zero and costs no resident pages until it is written, so neither the start
// nor a growth fills anything. Where the range cannot be reserved (WebAssembly has no address
// space to reserve), growth falls back to a fresh allocation and copies the bytes in use; it
// writes nothing else, because zeroing a large allocation there touches every page of it (128
// MiB took 93 ms on a web page's audio thread), so the fresh bytes hold whatever they held.
class BackingMemory {
public:
    explicit BackingMemory(std::size_t largest);
    ~BackingMemory();
    BackingMemory(const BackingMemory&) = delete;
    BackingMemory& operator=(const BackingMemory&) = delete;

    // Makes the first capacity bytes usable (capacity <= largest); the first used bytes keep
    // their values. Throws halcyra::Error when the system refuses.
    void grow(std::size_t capacity, std::size_t used);
    // Whether bytes past the used ones of every grow() read as zero until written (the reserved
    // range); otherwise whoever needs them zero clears them.
    bool freshBytesAreZero() const { return _reserved != 0; }

    std::byte* data() const { return _data; }
    std::size_t capacity() const { return _capacity; }

private:
    std::byte* _data = nullptr;
    std::size_t _capacity = 0;
    std::size_t _reserved = 0; // bytes of the reserved range, 0 when the fallback is in use
};

} // namespace halcyra::detail
