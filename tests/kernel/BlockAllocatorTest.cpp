#include "halcyra3/kernel/BlockAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using halcyra::detail::BlockAllocator;

namespace {

constexpr std::uint32_t BASE = 64;
constexpr std::uint32_t UNIT = 64;
constexpr std::uint64_t NO_LIMIT = 1ull << 32;

std::uint32_t allocate(BlockAllocator& blocks, std::uint64_t bytes) {
    const auto block = blocks.allocate(bytes, NO_LIMIT);
    EXPECT_TRUE(block) << bytes;
    return block ? block->address : 0;
}

// The free ranges as address -> bytes.
std::map<std::uint32_t, std::uint32_t> freeRanges(const BlockAllocator& blocks) {
    const auto& free = blocks.books().free;
    return {free.begin(), free.end()};
}

} // namespace

TEST(BlockAllocator, ReleasedBlocksMergeWithTheirFreeNeighboursAndTheTopComesDown) {
    BlockAllocator blocks(BASE, UNIT);
    const std::uint32_t a = allocate(blocks, 100); // 128 reserved
    const std::uint32_t b = allocate(blocks, 64);
    const std::uint32_t c = allocate(blocks, 1); // one unit
    const std::uint32_t d = allocate(blocks, 200);
    EXPECT_EQ((std::vector<std::uint32_t>{a, b, c, d}), (std::vector<std::uint32_t>{64, 192, 256, 320}));
    EXPECT_EQ(blocks.top(), 576u);
    EXPECT_EQ(blocks.bytesInUse(), 365u);

    blocks.release(b);
    EXPECT_EQ(freeRanges(blocks), (std::map<std::uint32_t, std::uint32_t>{{192, 64}}));
    blocks.release(a); // merges with the range after it
    EXPECT_EQ(freeRanges(blocks), (std::map<std::uint32_t, std::uint32_t>{{64, 192}}));
    blocks.release(c); // merges with the range before it
    EXPECT_EQ(freeRanges(blocks), (std::map<std::uint32_t, std::uint32_t>{{64, 256}}));
    EXPECT_EQ(blocks.selfCheck(), "");
    blocks.release(d); // the last block: everything below it is free, so the top comes down to the base
    EXPECT_TRUE(freeRanges(blocks).empty());
    EXPECT_EQ(blocks.top(), BASE);
    EXPECT_EQ(blocks.bytesInUse(), 0u);
    EXPECT_EQ(blocks.blockCount(), 0u);
    EXPECT_FALSE(blocks.release(d));
    EXPECT_EQ(blocks.selfCheck(), "");
}

TEST(BlockAllocator, TakesTheSmallestFreeRangeThatFitsAndKeepsTheRestFree) {
    BlockAllocator blocks(BASE, UNIT);
    std::vector<std::uint32_t> at;
    for (std::uint64_t bytes : {256, 64, 128, 64, 512, 64}) at.push_back(allocate(blocks, bytes));
    blocks.release(at[0]); // 256 free at 64
    blocks.release(at[2]); // 128 free at 384
    blocks.release(at[4]); // 512 free at 576
    // 100 bytes: the 128-byte range is the smallest that holds them, and all of it is taken.
    const auto small = blocks.allocate(100, NO_LIMIT);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->address, at[2]);
    EXPECT_EQ(small->size, 100u);
    EXPECT_EQ(small->capacity, 128u);
    // 300 bytes: the 512-byte range, whose last 192 bytes stay free.
    const std::uint32_t large = allocate(blocks, 300);
    EXPECT_EQ(large, at[4]);
    EXPECT_EQ(freeRanges(blocks), (std::map<std::uint32_t, std::uint32_t>{{64, 256}, {at[4] + 320, 192}}));
    EXPECT_EQ(blocks.selfCheck(), "");
}

TEST(BlockAllocator, ARequestAboveTheLimitChangesNothing) {
    BlockAllocator blocks(BASE, UNIT);
    allocate(blocks, 1000);
    const std::uint32_t top = blocks.top();
    EXPECT_EQ(blocks.topAfter(1000), top + 1024u);
    EXPECT_FALSE(blocks.allocate(1000, top + 1000));
    EXPECT_EQ(blocks.top(), top);
    EXPECT_EQ(blocks.blockCount(), 1u);
    const auto fits = blocks.allocate(1000, top + 1024);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->address, top);
    // Larger than any address can express: refused, not wrapped around.
    EXPECT_FALSE(blocks.allocate(std::uint64_t{1} << 33, NO_LIMIT));
    EXPECT_EQ(blocks.selfCheck(), "");
}

TEST(BlockAllocator, ResizesInPlaceOnlyWithinTheCapacity) {
    BlockAllocator blocks(BASE, UNIT);
    const std::uint32_t a = allocate(blocks, 10);
    EXPECT_TRUE(blocks.resize(a, 64));
    EXPECT_EQ(blocks.bytesInUse(), 64u);
    EXPECT_TRUE(blocks.resize(a, 0));
    EXPECT_EQ(blocks.bytesInUse(), 0u);
    EXPECT_FALSE(blocks.resize(a, 65));
    EXPECT_FALSE(blocks.resize(a + 64, 1)); // no block there
    EXPECT_EQ(blocks.blockAtOrBelow(a)->size, 0u);
    EXPECT_EQ(blocks.selfCheck(), "");
}

TEST(BlockAllocator, FindsTheBlockAtOrBelowAnAddress) {
    BlockAllocator blocks(BASE, UNIT);
    const std::uint32_t a = allocate(blocks, 100);
    const std::uint32_t b = allocate(blocks, 10);
    EXPECT_FALSE(blocks.blockAtOrBelow(a - 1));
    EXPECT_EQ(blocks.blockAtOrBelow(a)->address, a);
    EXPECT_EQ(blocks.blockAtOrBelow(b - 1)->address, a);
    EXPECT_EQ(blocks.blockAtOrBelow(b + 1000)->address, b); // past its end: the caller's check
    EXPECT_TRUE(blocks.isBlock(b));
    EXPECT_FALSE(blocks.isBlock(b + 1));
}

// Random allocations, resizes and releases against a plain list of what is live: the books stay
// sound after every step, no two live blocks overlap, and releasing everything empties them.
TEST(BlockAllocator, StaysSoundThroughARandomWorkload) {
    BlockAllocator blocks(BASE, UNIT);
    std::mt19937 random(16);
    std::map<std::uint32_t, std::uint64_t> live; // address -> capacity
    for (int step = 0; step < 3000; ++step) {
        const int action = static_cast<int>(random() % 10);
        if (action < 5 || live.empty()) {
            const std::uint64_t bytes = random() % 3000;
            const auto block = blocks.allocate(bytes, NO_LIMIT);
            ASSERT_TRUE(block);
            ASSERT_GE(block->capacity, bytes);
            ASSERT_EQ(block->address % UNIT, 0u);
            const auto next = live.lower_bound(block->address);
            ASSERT_TRUE(next == live.end() || block->address + block->capacity <= next->first) << step;
            if (next != live.begin()) {
                ASSERT_LE(std::prev(next)->first + std::prev(next)->second, block->address) << step;
            }
            live[block->address] = block->capacity;
        } else {
            auto victim = live.begin();
            std::advance(victim, static_cast<long>(random() % live.size()));
            if (action == 9) {
                ASSERT_TRUE(blocks.resize(victim->first, random() % (victim->second + 1)));
            } else {
                ASSERT_TRUE(blocks.release(victim->first));
                live.erase(victim);
            }
        }
        ASSERT_EQ(blocks.selfCheck(), "") << "step " << step;
        ASSERT_EQ(blocks.blockCount(), live.size());
    }
    while (!live.empty()) {
        ASSERT_TRUE(blocks.release(live.begin()->first));
        live.erase(live.begin());
        ASSERT_EQ(blocks.selfCheck(), "");
    }
    EXPECT_EQ(blocks.top(), BASE);
    EXPECT_TRUE(blocks.books().freeBySize.empty());
}

// Each broken invariant is named. The sound books: a block at 64 (100 of 128 bytes), a free
// range at 192 (64 bytes), a block at 256 (10 of 64 bytes), the top at 320.
TEST(BlockAllocator, TheSelfCheckNamesEachBrokenInvariant) {
    BlockAllocator blocks(BASE, UNIT);
    allocate(blocks, 100);
    const std::uint32_t gap = allocate(blocks, 64);
    allocate(blocks, 10);
    blocks.release(gap);
    const BlockAllocator::Books sound = blocks.books();
    ASSERT_EQ(BlockAllocator::faultIn(sound), "");

    using Books = BlockAllocator::Books;
    const std::vector<std::pair<std::function<void(Books&)>, std::string>> cases = {
        {[](Books& b) {
             b.blocks[64] = {64, 64};
             b.bytesInUse = 74;
         },
         "free range at 192 does not start where the range before it ends at 128"},
        {[](Books& b) { b.blocks[64].capacity = 100; }, "block at 64 is not a whole number of alignment units long"},
        {[](Books& b) { b.blocks[64].size = 129; }, "block at 64 is larger than its capacity"},
        {[](Books& b) { // the block at 256 freed without merging
             b.blocks.erase(256);
             b.free[256] = 64;
             b.freeBySize.emplace(64, 256);
             b.bytesInUse = 100;
         },
         "free range at 256 touches the free range before it"},
        {[](Books& b) { b.top = 384; }, "the ranges end at 320, not at the top at 384"},
        {[](Books& b) { // the gap filled, the last block freed without lowering the top
             b.free = {{256, 64}};
             b.freeBySize = {{64, 256}};
             b.blocks.erase(256);
             b.blocks[192] = {64, 64};
             b.bytesInUse = 164;
         },
         "a free range ends at the top instead of lowering it"},
        {[](Books& b) { b.bytesInUse = 111; }, "bytes in use are 111, the blocks hold 110"},
        {[](Books& b) { b.freeBySize.clear(); }, "the free ranges by size are not those by address"},
        {[](Books& b) { b.freeBySize = {{128, 192}}; }, "the free ranges by size are not those by address at 192"},
    };
    for (const auto& [breakIt, fault] : cases) {
        Books broken = sound;
        breakIt(broken);
        EXPECT_EQ(BlockAllocator::faultIn(broken), fault);
    }
}
