// What one data request costs on the engine thread: the handler pulls a block from an in-memory
// stereo source, writes it into the request's bytes and releases it.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/output/AudioSampleHandler.h"
#include "halcyra3/utils/ManualClock.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void dataRequest(benchmark::State& state, bool paused) {
    const double block = static_cast<double>(state.range(0));
    auto source = std::make_shared<halcyra::Sample>(halcyra::AudioDescriptor{}, 64 * block);
    source->setSamples(0.25);
    halcyra::AudioSampleHandler handler(block, std::make_shared<halcyra::ManualClock>(1));
    handler.paused = paused;
    handler.setSource(source);
    halcyra::ByteArray data;
    double position = 0;
    for (auto _ : state) {
        if (source->position() >= source->frameCount()) {
            state.PauseTiming();
            source->resetPosition();
            handler.setSource(source);
            state.ResumeTiming();
        }
        data.clear();
        halcyra::SampleDataRequest request{position, data};
        handler.handleSampleData(request);
        position += block;
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OutputDataRequest(benchmark::State& state) { dataRequest(state, false); }
void BM_OutputDataRequestPaused(benchmark::State& state) { dataRequest(state, true); }

} // namespace

BENCHMARK(BM_OutputDataRequest)->Arg(4096)->Arg(1024);
BENCHMARK(BM_OutputDataRequestPaused)->Arg(4096);
