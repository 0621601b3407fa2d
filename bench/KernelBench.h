#pragma once

// What the kernel benchmarks share: the output path's block and the frames/s counter.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace halcyra::bench {

constexpr double FRAMES = 4096;
constexpr std::uint32_t CHANNELS = 2;

// Reports frames/s for `frames` frames processed per iteration.
inline void perFrame(benchmark::State& state, double frames = FRAMES) {
    state.counters["frames/s"] =
        benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace halcyra::bench
