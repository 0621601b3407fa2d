// Playing live: the cost of sustained voices at small and large blocks, and how late a key
// pressed on the stream's clock leaves the engine.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr int VOICES = 64;
constexpr int LOWEST_KEY = 30; // 64 keys from here lie on the piano

const std::shared_ptr<SampledInstrument>& piano() {
    static const auto instrument = HalcyraInstrument::builtInPiano();
    return instrument;
}

// 64 keys held down, rendered block after block over the first 1.5 s of their sound (struck anew
// after that, so that every block size renders the same stretch of the notes). voice_frame: time
// per voice per frame; realtime: the share of one core that keeping up with the stream takes.
void BM_LiveSustainedVoices(benchmark::State& state) {
    const double block = static_cast<double>(state.range(0));
    constexpr double SPAN = 65536; // frames rendered per strike; a whole number of blocks of every size
    std::unique_ptr<LivePerformance> live;
    double rendered = SPAN;
    for (auto _ : state) {
        if (rendered >= SPAN) {
            state.PauseTiming();
            live = std::make_unique<LivePerformance>(piano());
            for (int key = 0; key < VOICES; ++key) live->noteOn(LOWEST_KEY + key, 90, EventTime::frame(0));
            rendered = 0;
            state.ResumeTiming();
        }
        live->getSample(block)->destroy();
        rendered += block;
    }
    if (live->status().voices != VOICES) state.SkipWithError("not every voice sounded throughout");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["voice_frame"] = benchmark::Counter(VOICES * block * iterations,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(block / RATE * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveSustainedVoices)->Arg(64)->Arg(128)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The engine renders each block when its time on the stream's clock comes; a key is pressed at a
// random moment between two blocks (stamped on arrival, as from a MIDI callback). latency: from
// that moment to the first non-silent frame of the key, on the same clock, in milliseconds (mean
// and largest over the run). The time per iteration is the engine's cost of getting it there.
void BM_LiveKeyLatency(benchmark::State& state) {
    const double block = static_cast<double>(state.range(0));
    const auto clock = std::make_shared<ManualClock>(1000);
    LivePerformance live(piano(), clock);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> phase(0, 1);
    double frame = 0;
    const auto renderNext = [&] {
        clock->setMilliseconds(1000 + frame * 1000 / RATE);
        auto sample = live.getSample(block);
        double first = -1;
        for (double f = 0; f < block && first < 0; ++f) {
            if (sample->getChannelSample(0, f) != 0 || sample->getChannelSample(1, f) != 0) first = frame + f;
        }
        sample->destroy();
        frame += block;
        return first;
    };
    double total = 0, largest = 0, count = 0;
    int key = 40;
    renderNext();
    for (auto _ : state) {
        // The key arrives somewhere in the time of the block just rendered.
        const double arrival = frame - block + phase(random) * block;
        clock->setMilliseconds(1000 + arrival * 1000 / RATE);
        live.noteOn(key, 100);
        double heard = -1;
        while (heard < 0 && frame < arrival + 4 * RATE) heard = renderNext();
        const double ms = (heard - arrival) * 1000 / RATE;
        total += ms;
        largest = std::max(largest, ms);
        ++count;
        state.PauseTiming();
        live.noteOff(key);
        for (int i = 0; i < std::ceil(0.3 * RATE / block); ++i) renderNext(); // the release ends: silence
        key = key == 80 ? 40 : key + 1;
        state.ResumeTiming();
    }
    state.counters["latency_ms"] = total / count;
    state.counters["latency_max_ms"] = largest;
    state.counters["block_ms"] = block * 1000 / RATE;
}
BENCHMARK(BM_LiveKeyLatency)->Arg(64)->Arg(128)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace halcyra
