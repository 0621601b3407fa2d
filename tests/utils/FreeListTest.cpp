#include "halcyra3/utils/FreeList.h"
#include "halcyra3/utils/AddressSanitizer.h"
#include "halcyra3/utils/RecyclingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

namespace halcyra::detail {
namespace {

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % FreeList::GRAIN == 0; }

TEST(FreeList, MemoryComesBackToTheNextRequestOfItsSizeClass) {
    constexpr std::size_t G = FreeList::GRAIN;
    void* a = FreeList::allocate(2 * G - 3);
    void* b = FreeList::allocate(3 * G - 5);
    ASSERT_TRUE(aligned(a) && aligned(b));
    FreeList::deallocate(a, 2 * G - 3);
    FreeList::deallocate(b, 3 * G - 5);
    void* c = FreeList::allocate(G + 1); // the class of 2 G bytes, as a; b's is the next
    void* d = FreeList::allocate(3 * G);
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, b);
    // Last in, first out, and each block is handed out once.
    void* e = FreeList::allocate(2 * G);
    EXPECT_NE(e, c);
    FreeList::deallocate(c, 2 * G);
    FreeList::deallocate(e, 2 * G);
    EXPECT_EQ(FreeList::allocate(2 * G), e);
    EXPECT_EQ(FreeList::allocate(2 * G), c);
    FreeList::deallocate(c, 2 * G);
    FreeList::deallocate(e, 2 * G);
    FreeList::deallocate(d, 3 * G);

    void* large = FreeList::allocate(FreeList::LARGEST + 1); // passes through
    ASSERT_NE(large, nullptr);
    FreeList::deallocate(large, FreeList::LARGEST + 1);
    FreeList::deallocate(nullptr, 8);
}

TEST(FreeList, MemoryMayGoBackOnAnotherThreadAndAThreadsListsEndWithIt) {
    // Filled on a worker, emptied here; the worker's own lists go back to the system when it
    // ends (the sanitizer build's leak check sees what they would keep).
    std::vector<void*> made;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) made.push_back(FreeList::allocate(64));
        for (int i = 0; i < 50; ++i) FreeList::deallocate(FreeList::allocate(200), 200);
    });
    worker.join();
    for (void* p : made) {
        ASSERT_TRUE(aligned(p));
        FreeList::deallocate(p, 64);
    }
    EXPECT_EQ(FreeList::allocate(64), made.back()); // now on this thread's list
    FreeList::deallocate(made.back(), 64);
}

TEST(FreeList, MemoryRestingInAListIsOffLimitsToTheAddressSanitizer) {
#if defined(HALCYRA_ADDRESS_SANITIZER)
    constexpr std::size_t bytes = 3 * FreeList::GRAIN;
    auto* memory = static_cast<char*>(FreeList::allocate(bytes));
    EXPECT_EQ(__asan_region_is_poisoned(memory, bytes), nullptr);
    FreeList::deallocate(memory, bytes);
    // A use after delete is reported, from its first byte to its last.
    EXPECT_NE(__asan_address_is_poisoned(memory), 0);
    EXPECT_NE(__asan_address_is_poisoned(memory + bytes - 1), 0);
    EXPECT_EQ(FreeList::allocate(bytes), memory);
    EXPECT_EQ(__asan_region_is_poisoned(memory, bytes), nullptr) << "handed out again, all of it usable";
    FreeList::deallocate(memory, bytes);
#else
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

TEST(RecyclingAllocator, MapNodesAreRecycledAndArraysPassThrough) {
    std::map<int, double, std::less<>, RecyclingAllocator<std::pair<const int, double>>> map;
    map[1] = 1.5;
    const double* first = &map[1];
    map.erase(1);
    map[2] = 2.5; // the node of the same size is reused
    EXPECT_EQ(&map[2], first);
    // One int and two share a size class: an array must not take the single object's block.
    RecyclingAllocator<int> ints;
    int* one = ints.allocate(1);
    ints.deallocate(one, 1);
    int* two = ints.allocate(2);
    EXPECT_NE(two, one);
    ints.deallocate(two, 2);
    EXPECT_EQ(ints.allocate(1), one);
    ints.deallocate(one, 1);
}

} // namespace
} // namespace halcyra::detail
