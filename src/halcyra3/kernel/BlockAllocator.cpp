/*
 * Serves requests from the smallest free range that fits and raises the top only when none does;
 * release() merges a freed block with its free neighbours and lowers the top when the result
 * reaches it. Free ranges are kept twice, by address for merging and by size for fitting, so
 * addFree() and removeFree() change both maps together. faultIn() recomputes the whole layout from
 * the maps and compares it with the recorded totals.
 */
#include "halcyra3/kernel/BlockAllocator.h"

#include <algorithm>
#include <limits>

namespace halcyra::detail {

BlockAllocator::BlockAllocator(std::uint32_t base, std::uint32_t alignment) {
    _books.base = base;
    _books.alignment = alignment;
    _books.top = base;
}

std::uint64_t BlockAllocator::capacityFor(std::uint64_t bytes) const {
    const std::uint64_t unit = _books.alignment; // a power of two
    // With an alignment of 64, requests of 0, 1 and 64 bytes reserve 64, and 65 reserves 128. Even
    // an empty block thus has an address of its own.
    return (std::max<std::uint64_t>(bytes, 1) + unit - 1) & ~(unit - 1);
}

std::optional<BlockAllocator::Block> BlockAllocator::allocate(std::uint64_t bytes, std::uint64_t limit) {
    std::uint64_t capacity = capacityFor(bytes);
    // Checked before the casts below, which would otherwise cut a huge request down to a small one
    // that seems to fit.
    if (capacity > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::uint32_t address = 0;
    if (const auto fit = _books.freeBySize.lower_bound(static_cast<std::uint32_t>(capacity));
        fit != _books.freeBySize.end()) {
        // Address and length are read first because removeFree() erases the entry that fit points
        // to.
        address = fit->second;
        const std::uint32_t available = fit->first;
        removeFree(_books.free.find(address));
        // Ranges and capacities are whole units, so the rest is either nothing or at least one
        // unit: 64 bytes taken from a range of 192 leave 128 free at address + 64.
        if (available - capacity >= _books.alignment) {
            addFree(static_cast<std::uint32_t>(address + capacity), static_cast<std::uint32_t>(available - capacity));
        } else {
            capacity = available;
        }
    } else {
        // The sum is taken in 64 bits and cannot wrap. Nothing has changed yet at this point, so
        // the caller can grow memory and ask again.
        if (_books.top + capacity > limit) return std::nullopt;
        address = _books.top;
        _books.top = static_cast<std::uint32_t>(_books.top + capacity);
    }
    const Block block{address, static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(capacity)};
    _books.blocks.emplace(address, Books::Extent{block.size, block.capacity});
    _books.bytesInUse += bytes;
    return block;
}

bool BlockAllocator::resize(std::uint32_t address, std::uint64_t newBytes) {
    const auto it = _books.blocks.find(address);
    if (it == _books.blocks.end() || newBytes > it->second.capacity) return false;
    // The old size is subtracted first, which keeps the unsigned total from going below zero. The
    // capacity stays as it was, so a shrunken block can later grow back in place.
    _books.bytesInUse = _books.bytesInUse - it->second.size + newBytes;
    it->second.size = static_cast<std::uint32_t>(newBytes);
    return true;
}

bool BlockAllocator::release(std::uint32_t address) {
    const auto it = _books.blocks.find(address);
    if (it == _books.blocks.end()) return false;
    std::uint32_t start = address;
    std::uint64_t end = std::uint64_t{address} + it->second.capacity;
    _books.bytesInUse -= it->second.size;
    _books.blocks.erase(it);
    // A free neighbour above must start exactly at the end of this block, so an exact lookup finds
    // it.
    if (const auto next = _books.free.find(static_cast<std::uint32_t>(end)); next != _books.free.end()) {
        end += next->second;
        removeFree(next);
    }
    // The last free range below start is the only one that can end there. Freeing 128..192 between
    // free ranges 64..128 and 192..256 leaves a single range 64..256.
    if (auto prev = _books.free.lower_bound(start); prev != _books.free.begin()) {
        --prev;
        if (std::uint64_t{prev->first} + prev->second == start) {
            start = prev->first;
            removeFree(prev);
        }
    }
    // start may by now be that of the free range below, so the top drops past both and no free
    // range is left ending at it.
    if (end == _books.top) {
        _books.top = start;
    } else {
        addFree(start, static_cast<std::uint32_t>(end - start));
    }
    return true;
}

std::optional<BlockAllocator::Block> BlockAllocator::blockAtOrBelow(std::uint32_t address) const {
    // upper_bound gives the first block above address, so the one before it is the answer; when
    // there is none before it, address lies below every block.
    auto it = _books.blocks.upper_bound(address);
    if (it == _books.blocks.begin()) return std::nullopt;
    --it;
    return Block{it->first, it->second.size, it->second.capacity};
}

void BlockAllocator::addFree(std::uint32_t address, std::uint32_t bytes) {
    _books.free.emplace(address, bytes);
    _books.freeBySize.emplace(bytes, address);
}

void BlockAllocator::removeFree(Books::Map<std::uint32_t, std::uint32_t>::iterator range) {
    // Several ranges may have the same length, so the entry is singled out by its address. The
    // entry by address goes last, since range is read until then.
    auto [first, last] = _books.freeBySize.equal_range(range->second);
    for (auto s = first; s != last; ++s) {
        if (s->second == range->first) {
            _books.freeBySize.erase(s);
            break;
        }
    }
    _books.free.erase(range);
}

std::string BlockAllocator::faultIn(const Books& books) {
    const auto at = [](std::uint64_t address) { return " at " + std::to_string(address); };
    // Walk the live blocks and the free ranges together, in address order.
    std::uint64_t expected = books.base;
    std::uint64_t inUse = 0;
    bool previousFree = false;
    auto block = books.blocks.begin();
    auto range = books.free.begin();
    while (block != books.blocks.end() || range != books.free.end()) {
        // Takes whichever map has the lower next address. On a tie the block goes first, and the
        // free range then fails the check against expected.
        const bool isFree = block == books.blocks.end() || (range != books.free.end() && range->first < block->first);
        const std::uint64_t address = isFree ? range->first : block->first;
        const std::uint64_t length = isFree ? range->second : block->second.capacity;
        const char* what = isFree ? "free range" : "block";
        if (address != expected) {
            return std::string(what) + at(address) + " does not start where the range before it ends" + at(expected);
        }
        if (length == 0 || length % books.alignment != 0) {
            return std::string(what) + at(address) + " is not a whole number of alignment units long";
        }
        if (isFree) {
            // The ranges are already known to be contiguous here, so two free ones in a row must
            // touch.
            if (previousFree) return "free range" + at(address) + " touches the free range before it";
            ++range;
        } else {
            if (block->second.size > block->second.capacity) {
                return "block" + at(address) + " is larger than its capacity";
            }
            inUse += block->second.size;
            ++block;
        }
        previousFree = isFree;
        expected = address + length;
    }
    // With no blocks and no free ranges the loop does not run, and the top must equal the base.
    if (expected != books.top) return "the ranges end" + at(expected) + ", not at the top" + at(books.top);
    if (previousFree) return "a free range ends at the top instead of lowering it";
    if (inUse != books.bytesInUse) {
        return "bytes in use are " + std::to_string(books.bytesInUse) + ", the blocks hold " + std::to_string(inUse);
    }
    // As many entries by size as by address, and each of one found in the other: the same set.
    const std::string unlike = "the free ranges by size are not those by address";
    if (books.freeBySize.size() != books.free.size()) return unlike;
    for (const auto& [bytes, address] : books.freeBySize) {
        const auto byAddress = books.free.find(address);
        if (byAddress == books.free.end() || byAddress->second != bytes) return unlike + at(address);
    }
    for (const auto& entry : books.free) {
        const auto [first, last] = books.freeBySize.equal_range(entry.second);
        // A plain variable: older compilers (clang before 16) let no lambda capture a structured binding.
        const auto address = entry.first;
        if (std::none_of(first, last, [&](const auto& sized) { return sized.second == address; })) {
            return unlike + at(address);
        }
    }
    return "";
}

} // namespace halcyra::detail
