#pragma once

#include "halcyra3/utils/RecyclingAllocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace halcyra::detail {

// The bookkeeping of sample memory: which byte ranges are live blocks and which are free. It
// hands out addresses only; the bytes themselves belong to the kernel. Every change goes
// through it, so these hold after each call (selfCheck() verifies them):
// - live blocks and free ranges tile [base, top) exactly: each starts where the one before it
//   ends and is a whole number of alignment units long;
// - free ranges are coalesced: no two touch, and none ends at the top (the top comes down
//   instead);
// - the free ranges by size list exactly the free ranges by address;
// - bytesInUse is the sum of the live blocks' sizes, each at most its capacity.
class BlockAllocator {
public:
    struct Block {
        std::uint32_t address;
        std::uint32_t size;     // bytes asked for
        std::uint32_t capacity; // bytes reserved (aligned)
    };

    // Everything the allocator knows; readable for inspection, and a test can build a broken
    // one to see faultIn name what is wrong.
    struct Books {
        struct Extent {
            std::uint32_t size;
            std::uint32_t capacity;
        };
        std::uint32_t base = 0;
        std::uint32_t alignment = 1;
        std::uint32_t top = 0;                                  // first byte above every range
        std::uint64_t bytesInUse = 0;                           // sum of the live blocks' sizes
        // Nodes come and go with every block made and released: recycled, not taken from the
        // system allocator each time.
        template <class K, class V>
        using Map = std::map<K, V, std::less<K>, RecyclingAllocator<std::pair<const K, V>>>;
        template <class K, class V>
        using MultiMap = std::multimap<K, V, std::less<K>, RecyclingAllocator<std::pair<const K, V>>>;
        Map<std::uint32_t, Extent> blocks;                     // live blocks by address
        Map<std::uint32_t, std::uint32_t> free;                // free ranges: address -> bytes
        MultiMap<std::uint32_t, std::uint32_t> freeBySize;     // free ranges: bytes -> address
    };

    // Addresses start at base (a multiple of alignment, itself a power of two).
    BlockAllocator(std::uint32_t base, std::uint32_t alignment);

    // The bytes reserved for a request of `bytes`: at least one alignment unit.
    std::uint64_t capacityFor(std::uint64_t bytes) const;
    // A block of `bytes`: in the smallest free range that holds it (the rest of the range, if
    // a whole alignment unit, stays free), else at the top, but only if the top then stays
    // within limit. Empty, with nothing changed, when it would not; the caller makes memory
    // reach topAfter(bytes) and asks again.
    std::optional<Block> allocate(std::uint64_t bytes, std::uint64_t limit);
    std::uint64_t topAfter(std::uint64_t bytes) const { return _books.top + capacityFor(bytes); }
    // Sets a live block's size to newBytes if they fit its capacity; false, with nothing
    // changed, if they do not.
    bool resize(std::uint32_t address, std::uint64_t newBytes);
    // Frees a live block, merged with the free ranges beside it; false if address is no block.
    bool release(std::uint32_t address);

    // The live block with the highest address at or below address, if any: whether address
    // lies inside it is for the caller to check against its size.
    std::optional<Block> blockAtOrBelow(std::uint32_t address) const;
    bool isBlock(std::uint32_t address) const { return _books.blocks.count(address) != 0; }

    std::size_t blockCount() const { return _books.blocks.size(); }
    std::uint64_t bytesInUse() const { return _books.bytesInUse; }
    std::uint32_t top() const { return _books.top; }
    const Books& books() const { return _books; }

    // The first of the invariants above that does not hold, or "" when all do.
    std::string selfCheck() const { return faultIn(_books); }
    static std::string faultIn(const Books& books);

private:
    void addFree(std::uint32_t address, std::uint32_t bytes);
    void removeFree(Books::Map<std::uint32_t, std::uint32_t>::iterator range);

    Books _books;
};

} // namespace halcyra::detail
