// The kernel's effects over 4096-frame stereo blocks, next to a plain copy as the yardstick of
// one pass over a block. Counters: frames/s. The delay runs with a short (441-frame) and a long
// (44,100-frame) line, since the line is turned once per call; standardize converts a
// 22,050 Hz block to 44,100 Hz. The sympathetic strings ring a piano's 68 damped strings (A0 to
// E6) with a block under a held pedal, as a pedalled piece costs per block.
#include "KernelBench.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "instruments/SympatheticStrings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace halcyra;

namespace {

using bench::CHANNELS;
using bench::FRAMES;
using bench::perFrame;

using bench::Block;

// A block of signal, a block to work on, and a target twice as long (for conversions).
struct Blocks {
    Kernel& k = Kernel::instance();
    Block a;
    Block b;
    Block target{2 * FRAMES};
    Blocks() {
        float* x = a.values();
        for (std::size_t i = 0; i < a.size(); ++i) x[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    }
};

void BM_Copy(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) {
        m.k.copy(m.b, m.a, CHANNELS, FRAMES);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Copy);

void BM_Delay(benchmark::State& state) {
    Blocks m;
    const auto length = static_cast<std::int32_t>(state.range(0));
    const Block line(length);
    const DelaySettings settings{length, 0.7, 0.5, 0.4};
    for (auto _ : state) {
        m.k.delay(m.a, line, CHANNELS, FRAMES, settings);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Delay)->Arg(441)->Arg(44100);

void BM_SympatheticStrings(benchmark::State& state) {
    std::vector<double> frequencies;
    for (int key = 21; key <= 88; ++key) frequencies.push_back(440 * std::pow(2.0, (key - 69) / 12.0));
    auto pedal = std::make_shared<SustainPedal>();
    pedal->set(0, 1);
    SympatheticStrings strings(frequencies, 44100, -40, pedal);
    Sample block(AudioDescriptor(44100, 2), FRAMES);
    for (double f = 0; f < FRAMES; ++f) {
        block.setSamples(0.3 * std::sin(0.037 * f), f, 1);
    }
    double at = 0;
    for (auto _ : state) {
        strings.resonate(block, at);
        at += FRAMES;
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_SympatheticStrings);

void BM_Normalize(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) {
        m.k.normalize(m.a, CHANNELS, FRAMES, 0.5);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Normalize);

void BM_Biquad(benchmark::State& state) {
    Blocks m;
    const Block filterState(BiquadCoefficients::STATE_FRAMES);
    const auto coefficients = BiquadCoefficients::peaking(1000, 44100, 1, 3);
    for (auto _ : state) {
        m.k.biquad(m.a, filterState, CHANNELS, FRAMES, coefficients);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Biquad);

// Two stages in one pass (the loudness meter's K-weighting), against two BM_Biquad calls.
void BM_BiquadCascade(benchmark::State& state) {
    Blocks m;
    const Block firstState(BiquadCoefficients::STATE_FRAMES), secondState(BiquadCoefficients::STATE_FRAMES);
    const auto first = BiquadCoefficients::peaking(1700, 44100, 0.7, 4);
    const auto second = BiquadCoefficients::highPass(38, 44100, 0.5);
    for (auto _ : state) {
        m.k.biquadCascade(m.a, firstState, secondState, CHANNELS, FRAMES, first, second);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_BiquadCascade);

void BM_Overdrive(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) {
        m.k.copy(m.b, m.a, CHANNELS, FRAMES); // keep the input from saturating toward 1
        m.k.overdrive(m.b, CHANNELS, FRAMES);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}
BENCHMARK(BM_Overdrive);

void BM_Standardize22050(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) {
        m.k.standardize(m.target, m.a, CHANNELS, 2 * FRAMES, 22050, FRAMES);
        benchmark::ClobberMemory();
    }
    perFrame(state, 2 * FRAMES);
}
BENCHMARK(BM_Standardize22050);

} // namespace
