/*
 * The constructor settles one of two modes for the object's whole life. A non-zero _reserved means
 * the bytes sit in a mapped range that grow() opens in place; zero means they sit on the heap,
 * where a growth replaces _data and leaves pointers taken earlier from data() dangling.
 */
#include "halcyra3/kernel/BackingMemory.h"

#include "halcyra3/utils/Error.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Emscripten's mmap allocates and zeroes what it maps: there is no range to reserve.
#if (defined(__unix__) || defined(__APPLE__)) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define HALCYRA_HAS_MMAP 1
#endif

namespace halcyra::detail {

BackingMemory::BackingMemory(std::size_t largest) {
#ifdef HALCYRA_HAS_MMAP
    // Address space only: nothing is committed until grow() opens it for reading and writing.
    void* range = mmap(nullptr, largest, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range != MAP_FAILED) {
        _data = static_cast<std::byte*>(range);
        _reserved = largest;
    }
#else
    (void)largest;
#endif
}

BackingMemory::~BackingMemory() {
#ifdef HALCYRA_HAS_MMAP
    // Unmapping takes the whole reserved length, not _capacity, which covers only the opened part.
    if (_reserved != 0) {
        munmap(_data, _reserved);
        return;
    }
#endif
    std::free(_data);
}

void BackingMemory::grow(std::size_t capacity, std::size_t used) {
    if (capacity <= _capacity) return;
#ifdef HALCYRA_HAS_MMAP
    if (_reserved != 0) {
        // Protection is set from the start of the range again; pages already open keep their
        // contents.
        if (capacity > _reserved || mprotect(_data, capacity, PROT_READ | PROT_WRITE) != 0) {
            throw Error("Sample memory exhausted: the system refused " + std::to_string(capacity) + " bytes.");
        }
        _capacity = capacity;
        return;
    }
#endif
    // The old block is freed only after the copy, so a failed malloc throws with the old bytes
    // still in place.
    auto* fresh = static_cast<std::byte*>(std::malloc(capacity));
    if (!fresh) throw Error("Sample memory exhausted: the system refused " + std::to_string(capacity) + " bytes.");
    if (_data) std::memcpy(fresh, _data, used);
    std::free(_data);
    _data = fresh;
    _capacity = capacity;
}

} // namespace halcyra::detail
