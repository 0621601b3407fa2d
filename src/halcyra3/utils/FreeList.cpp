#include "halcyra3/utils/FreeList.h"

#include "halcyra3/utils/AddressSanitizer.h"

#include <algorithm>
#include <new>

namespace halcyra::detail {
namespace {

// Memory resting in a list is off limits, as freed memory is: under AddressSanitizer a use of
// an object after its delete is reported even though the memory has not gone back to the system.
#if defined(HALCYRA_ADDRESS_SANITIZER)
void rest(void* memory, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(memory, bytes); }
void wake(void* memory, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(memory, bytes); }
#else
void rest(void*, std::size_t) {}
void wake(void*, std::size_t) {}
#endif

constexpr std::size_t CLASSES = FreeList::LARGEST / FreeList::GRAIN;

struct Node {
    Node* next;
};

// This thread's lists. Plain data, so they stay usable while the thread's other objects are
// destroyed; once the thread has given its memory back (Drain), everything passes through.
thread_local Node* t_heads[CLASSES] = {};
thread_local bool t_drained = false;

struct Drain {
    ~Drain() {
        for (std::size_t c = 0; c < CLASSES; ++c) {
            while (Node* node = t_heads[c]) {
                wake(node, (c + 1) * FreeList::GRAIN);
                t_heads[c] = node->next;
                ::operator delete(node);
            }
        }
        t_drained = true;
    }
};

// Registers this thread's Drain on first use.
bool listsOpen() {
    thread_local Drain drain;
    return !t_drained;
}

std::size_t classOf(std::size_t bytes) { return (std::max<std::size_t>(bytes, 1) - 1) / FreeList::GRAIN; }
std::size_t classBytes(std::size_t bytes) { return (classOf(bytes) + 1) * FreeList::GRAIN; }

} // namespace

void* FreeList::allocate(std::size_t bytes) {
    if (bytes > LARGEST) return ::operator new(bytes);
    if (listsOpen()) {
        Node*& head = t_heads[classOf(bytes)];
        if (Node* node = head) {
            wake(node, classBytes(bytes));
            head = node->next;
            return node;
        }
    }
    // The whole class, whichever thread's list it joins later.
    return ::operator new(classBytes(bytes));
}

void FreeList::deallocate(void* memory, std::size_t bytes) noexcept {
    if (!memory) return;
    if (bytes <= LARGEST && listsOpen()) {
        Node*& head = t_heads[classOf(bytes)];
        auto* node = static_cast<Node*>(memory);
        node->next = head;
        head = node;
        rest(node, classBytes(bytes));
        return;
    }
    ::operator delete(memory);
}

} // namespace halcyra::detail
