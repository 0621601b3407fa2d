#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace halcyra {

class Kernel;

namespace detail {

// Ready blocks of the value counts the per-callback buffers need, so that the steady output
// path seldom asks the kernel for memory. Only an exact value count matches; each size keeps
// at most MAX_BLOCKS blocks, reused last in, first out.
class MemoryPool {
public:
    static constexpr std::array<std::size_t, 5> sizes{512, 1024, 2048, 4096, 8192};
    static constexpr std::size_t MAX_BLOCKS = 64;

    explicit MemoryPool(Kernel& kernel);

    // A block of exactly valueCount values, cleared when zero is set; 0 when none is ready.
    std::uint32_t fetch(double valueCount, bool zero = true);
    // Takes the block back, or gives it to the kernel when its size has no room.
    void release(std::uint32_t address, double valueCount);

    // Blocks ready for a value count (0 for counts the pool does not keep).
    std::size_t available(std::size_t valueCount) const;

private:
    void fillPool(std::size_t size);
    std::vector<std::uint32_t>* stackFor(double valueCount);

    Kernel& _kernel;
    std::array<std::vector<std::uint32_t>, sizes.size()> _pool;
};

} // namespace detail
} // namespace halcyra
