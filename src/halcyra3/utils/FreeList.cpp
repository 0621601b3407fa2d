#include "halcyra3/utils/FreeList.h"

#include <algorithm>
#include <new>

namespace halcyra::detail {
namespace {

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
        for (Node*& head : t_heads) {
            while (Node* node = head) {
                head = node->next;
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

} // namespace

void* FreeList::allocate(std::size_t bytes) {
    if (bytes > LARGEST) return ::operator new(bytes);
    if (listsOpen()) {
        Node*& head = t_heads[classOf(bytes)];
        if (Node* node = head) {
            head = node->next;
            return node;
        }
    }
    // The whole class, whichever thread's list it joins later.
    return ::operator new((classOf(bytes) + 1) * GRAIN);
}

void FreeList::deallocate(void* memory, std::size_t bytes) noexcept {
    if (!memory) return;
    if (bytes <= LARGEST && listsOpen()) {
        Node*& head = t_heads[classOf(bytes)];
        auto* node = static_cast<Node*>(memory);
        node->next = head;
        head = node;
        return;
    }
    ::operator delete(memory);
}

} // namespace halcyra::detail
