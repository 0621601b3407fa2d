#pragma once

// What the kernel benchmarks share: the output path's block and the frames/s counter.

#include "halcyra3/kernel/Kernel.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace halcyra::bench {

constexpr double FRAMES = 4096;
constexpr std::uint32_t CHANNELS = 2;

// Reports frames/s for `frames` frames processed per iteration.
inline void perFrame(benchmark::State& state, double frames = FRAMES) {
    state.counters["frames/s"] =
        benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A cleared block of the kernel for as long as it lives; stands for its address.
class Block {
public:
    explicit Block(double frames = FRAMES, std::uint32_t channels = CHANNELS)
        : _values(static_cast<std::size_t>(frames) * channels),
          _address(Kernel::instance().allocate(frames, channels, true)) {}
    ~Block() { Kernel::instance().release(_address); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    operator std::uint32_t() const { return _address; }
    float* values() const { return Kernel::instance().values(_address, _values * sizeof(float)); }
    std::size_t size() const { return _values; } // values (frames x channels)

private:
    std::size_t _values;
    std::uint32_t _address;
};

} // namespace halcyra::bench
