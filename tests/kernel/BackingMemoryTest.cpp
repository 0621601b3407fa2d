#include "halcyra3/kernel/BackingMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

using halcyra::detail::BackingMemory;

// Both ways of growing keep the bytes in use where they were written. Only the reserved range
// promises zero past them; the fallback (the one WebAssembly takes) leaves them unwritten, and
// says so. No range of 0 bytes can be reserved, which gives the fallback here.
TEST(BackingMemory, GrowingKeepsTheBytesInUseAndTellsWhetherTheFreshOnesReadZero) {
    struct Case {
        const char* name;
        std::size_t largest;
        bool reserved;
    };
    for (const Case& c : {Case{"reserved range", std::size_t{1} << 30, true}, Case{"fallback", 0, false}}) {
        SCOPED_TRACE(c.name);
        BackingMemory memory(c.largest);
        constexpr std::size_t SMALL = 4096, USED = 3000, LARGE = std::size_t{1} << 20;
        memory.grow(SMALL, 0);
        ASSERT_EQ(memory.capacity(), SMALL);
        for (std::size_t i = 0; i < USED; ++i) memory.data()[i] = static_cast<std::byte>(i * 7 + 1);
        memory.grow(LARGE, USED);
        ASSERT_EQ(memory.capacity(), LARGE);
        EXPECT_EQ(memory.freshBytesAreZero(), c.reserved);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < USED; ++i) kept += memory.data()[i] == static_cast<std::byte>(i * 7 + 1);
        EXPECT_EQ(kept, USED);
        if (memory.freshBytesAreZero()) {
            std::size_t zero = 0;
            for (std::size_t i = USED; i < LARGE; ++i) zero += memory.data()[i] == std::byte{0};
            EXPECT_EQ(zero, LARGE - USED);
        }
        memory.data()[LARGE - 1] = std::byte{9}; // every byte up to the capacity is writable
        EXPECT_EQ(memory.data()[LARGE - 1], std::byte{9});
    }
}
