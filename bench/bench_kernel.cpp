// One benchmark per block operation of the DSP kernel, over 4096-frame stereo blocks (the
// output path's block). Counters: frames/s; the mix also reports its memory traffic (bytes/s:
// two values read and one written per value).
#include "KernelBench.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"

#include <benchmark/benchmark.h>

using namespace halcyra;

namespace {

using bench::CHANNELS;
using bench::FRAMES;
using bench::perFrame;

using bench::Block;

// Two blocks to work on and a 100,000-frame table to read.
struct Blocks {
    Kernel& k = Kernel::instance();
    Block a;
    Block b;
    Block table{100000};
    Blocks() {
        float* t = table.values();
        for (std::size_t i = 0; i < table.size(); ++i) t[i] = static_cast<float>(i % 977) / 977.0f - 0.5f;
        k.setValues(a, CHANNELS, FRAMES, 0.25f);
        k.setValues(b, CHANNELS, FRAMES, 0.5f);
    }
};

void BM_SetValues(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) m.k.setValues(m.a, CHANNELS, FRAMES, 0.0f);
    perFrame(state);
}

void BM_Mix(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) {
        m.k.mix(m.a, m.b, CHANNELS, FRAMES, 0.5, 0.5);
        benchmark::ClobberMemory();
    }
    perFrame(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(FRAMES) *
                            CHANNELS * 3 * 4);
}

void BM_PanMix(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) m.k.panMix(m.a, m.b, FRAMES, 0.7, 0.3);
    perFrame(state);
}

void BM_Multiply(benchmark::State& state) {
    Blocks m;
    for (auto _ : state) m.k.multiply(m.a, m.b, CHANNELS, FRAMES, 1.0, 1.0);
    perFrame(state);
}

// Gain ramps applied over and over would drive the values into denormals (slow on any CPU) or
// to infinity: the values are set back every 32 blocks (which costs about 0.5 % of the time).
template <class Ramp>
void rampBlocks(benchmark::State& state, Ramp ramp) {
    constexpr int RESET_EVERY = 32;
    Blocks m;
    int i = 0;
    for (auto _ : state) {
        if (++i % RESET_EVERY == 0) m.k.setValues(m.a, CHANNELS, FRAMES, 0.25f);
        ramp(m.k, m.a);
    }
    perFrame(state);
}

void BM_Envelope(benchmark::State& state) {
    rampBlocks(state, [](Kernel& k, std::uint32_t a) { k.envelope(a, CHANNELS, FRAMES, Mod(-0.1, -0.1, 0.1, 0.1)); });
}

void BM_ChangeGain(benchmark::State& state) {
    rampBlocks(state, [](Kernel& k, std::uint32_t a) { k.changeGain(a, CHANNELS, FRAMES, 0.9, 1.1); });
}

void BM_Wavetable(benchmark::State& state) {
    Blocks m;
    // Mode (0 linear, 1 cubic, 2 sinc) at a speed of range(1) / 1000: down 5, up 3 and up 11
    // semitones take sinc kernels of 20, 12 and 32 taps; speed 1 from a whole frame copies.
    const Interpolation mode = static_cast<Interpolation>(state.range(0));
    const double step = static_cast<double>(state.range(1)) / 1000.0;
    WavetableSettings s{90000 * 2, 0, step / 90000, 30000.0 / 90000, 0, 0};
    for (auto _ : state) m.k.wavetable(m.a, m.table, CHANNELS, FRAMES, s, mode);
    perFrame(state);
}

void BM_WriteFloats(benchmark::State& state) {
    Blocks m;
    ByteArray bytes;
    for (auto _ : state) {
        bytes.setPosition(0);
        m.k.writeFloats(m.a, bytes, CHANNELS, FRAMES);
    }
    perFrame(state);
}

void BM_ReadWavValues(benchmark::State& state) {
    Blocks m;
    const int bits = static_cast<int>(state.range(0));
    ByteArray bytes(std::vector<std::uint8_t>(static_cast<std::size_t>(FRAMES) * CHANNELS * bits / 8, 0x41));
    for (auto _ : state) {
        bytes.setPosition(0);
        m.k.readWavValues(m.a, bytes, bits, CHANNELS, FRAMES);
    }
    perFrame(state);
}

void BM_WriteWavValues(benchmark::State& state) {
    Blocks m;
    ByteArray bytes;
    for (auto _ : state) {
        bytes.setPosition(0);
        m.k.writeWavValues(m.a, bytes, CHANNELS, FRAMES);
    }
    perFrame(state);
}

void BM_AllocateRelease(benchmark::State& state) {
    Kernel& k = Kernel::instance();
    for (auto _ : state) k.release(k.allocate(FRAMES, CHANNELS, false));
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SetValues);
BENCHMARK(BM_Mix);
BENCHMARK(BM_PanMix);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Envelope);
BENCHMARK(BM_ChangeGain);
BENCHMARK(BM_Wavetable)
    ->ArgsProduct({{0, 1, 2}, {749, 1000, 1189, 1888}})
    ->ArgNames({"mode", "speed"});
BENCHMARK(BM_WriteFloats);
BENCHMARK(BM_ReadWavValues)->Arg(16)->Arg(24)->ArgName("bits");
BENCHMARK(BM_WriteWavValues);
BENCHMARK(BM_AllocateRelease);
