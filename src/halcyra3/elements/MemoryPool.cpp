/*
 * Keeps ready blocks of sample memory in one stack for each listed size, all filled from the
 * kernel on construction. fetch() pops the block returned last and release() pushes one back, both
 * finding the stack by exact value count. Address 0 means that none is ready, and the caller then
 * goes to the kernel.
 */
#include "halcyra3/elements/MemoryPool.h"

#include "halcyra3/kernel/Kernel.h"

namespace halcyra::detail {

MemoryPool::MemoryPool(Kernel& kernel) : _kernel(kernel) {
    for (const std::size_t size : sizes) fillPool(size);
}

void MemoryPool::fillPool(std::size_t size) {
    auto& stack = *stackFor(static_cast<double>(size));
    stack.reserve(MAX_BLOCKS);
    for (std::size_t i = 0; i < MAX_BLOCKS; ++i) {
        stack.push_back(_kernel.allocate(static_cast<double>(size), 1, false));
    }
}

std::vector<std::uint32_t>* MemoryPool::stackFor(double valueCount) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (static_cast<double>(sizes[i]) == valueCount) return &_pool[i];
    }
    return nullptr;
}

std::uint32_t MemoryPool::fetch(double valueCount, bool zero) {
    auto* stack = stackFor(valueCount);
    if (!stack || stack->empty()) return 0;
    const std::uint32_t address = stack->back();
    stack->pop_back();
    if (zero) _kernel.setValues(address, 1, valueCount, 0.0f);
    return address;
}

void MemoryPool::release(std::uint32_t address, double valueCount) {
    auto* stack = stackFor(valueCount);
    // A block of 1,000 values has no stack and goes to the kernel, as does one whose stack already
    // holds 64.
    if (stack && stack->size() < MAX_BLOCKS) {
        stack->push_back(address);
    } else {
        _kernel.release(address);
    }
}

std::size_t MemoryPool::available(std::size_t valueCount) const {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == valueCount) return _pool[i].size();
    }
    return 0;
}

} // namespace halcyra::detail
