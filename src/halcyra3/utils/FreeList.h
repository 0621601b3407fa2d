#pragma once

#include <cstddef>
#include <new>

namespace halcyra::detail {

// Memory for small objects, by size class, taken from the system allocator once and handed out
// again each time it comes back: the engine makes and drops a few such objects per voice per
// block (buffers and their books), and once playback has run a while every one of them is
// served from here, without a lock or a call into the system allocator.
//
// Each thread keeps lists of its own (memory freed on another thread joins that thread's lists);
// a thread's lists hold at most what was alive at once on it, and go back to the system when
// the thread ends.
class FreeList {
public:
    // Size classes are multiples of this, and their memory has this alignment: what the
    // system allocator's plain new gives (16 bytes on x86-64, 8 in WebAssembly).
    static constexpr std::size_t GRAIN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static constexpr std::size_t LARGEST = 512; // bytes; larger objects go to the system allocator

    // bytes of memory, aligned to GRAIN, and back (with the same bytes).
    static void* allocate(std::size_t bytes);
    static void deallocate(void* memory, std::size_t bytes) noexcept;

    FreeList() = delete;
};

} // namespace halcyra::detail
