#pragma once

#include "halcyra3/utils/FreeList.h"

#include <cstddef>
#include <new>

namespace halcyra::detail {

// A standard allocator whose single objects come from the free lists (FreeList): for the nodes
// of maps and the shared blocks the engine makes and drops per block. Arrays and objects larger
// than FreeList::LARGEST go to the system allocator as usual.
template <class T>
struct RecyclingAllocator {
    using value_type = T;
    static_assert(alignof(T) <= FreeList::GRAIN);

    RecyclingAllocator() noexcept = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(FreeList::allocate(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            FreeList::deallocate(p, sizeof(T));
        } else {
            ::operator delete(p);
        }
    }

    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const noexcept { return true; }
};

} // namespace halcyra::detail
