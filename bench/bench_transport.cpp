// The lesson player against the planned performer: what rendering a score through the transport
// costs next to rendering the same notes planned ahead, and how soon a control reaches the output.
#include "halcyra/RealizingPerformance.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace halcyra {
namespace {

constexpr double RATE = 44100;

const std::shared_ptr<SampledInstrument>& piano() {
    static const auto instrument = [] {
        auto built = HalcyraInstrument::builtInPiano();
        built->spliceLongNotes = true; // as the program plays
        return built;
    }();
    return instrument;
}

std::filesystem::path scorePath(int which) {
    static const char* const SCORES[] = {"examples/maple_leaf_rag.mid", "examples/gymnopedie_1.mid",
                                         "bench/scores/stress-lanes64-seed7.mid"};
    return std::filesystem::path(HALCYRA_SOURCE_DIR) / SCORES[which];
}

double secondsToRender(IAudioSource& source, double frames, double block) {
    const auto started = std::chrono::steady_clock::now();
    for (double at = 0; at < frames; at += block) source.getSample(block)->destroy();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The first 30 s of a score in blocks of 512 frames, planned (the program's render: a realizing
// performance and the block mixer) and through the transport, one after the other in each
// iteration, in turns first (the pitches' shared renderings are made by whichever comes first). ratio: the transport's time over the planned performer's (target: at most 1.1).
// Arguments: the score (0 the rag, 1 the Gymnopedie, 2 the 64-lane stress score).
void BM_TransportAgainstPlanned(benchmark::State& state) {
    const Score score = ScoreReader::read(scorePath(static_cast<int>(state.range(0))));
    const MusicalScore musical = ScoreReader::readMusical(scorePath(static_cast<int>(state.range(0))));
    const std::vector<PerformableNote> notes = ScorePerformance::notesOf(score, 1);
    constexpr double FRAMES = 30 * RATE, BLOCK = 512;
    double planned = 0, transported = 0;
    bool plannedFirst = true;
    for (auto _ : state) {
        state.PauseTiming();
        AudioPerformer performer(std::make_shared<RealizingPerformance>(piano(), notes), AudioDescriptor());
        ScoreTransport transport(piano(), musical);
        transport.play(0);
        state.ResumeTiming();
        if (plannedFirst) {
            planned += secondsToRender(performer, FRAMES, BLOCK);
            transported += secondsToRender(transport, FRAMES, BLOCK);
        } else {
            transported += secondsToRender(transport, FRAMES, BLOCK);
            planned += secondsToRender(performer, FRAMES, BLOCK);
        }
        plannedFirst = !plannedFirst;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["planned_ms"] = 1000 * planned / iterations;
    state.counters["transport_ms"] = 1000 * transported / iterations;
    state.counters["ratio"] = transported / planned;
}
BENCHMARK(BM_TransportAgainstPlanned)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);

// How soon a control reaches the output: two transports play a held chord in lockstep; between
// two blocks one of them is asked to mute the right hand (at the next block). latency_frames:
// frames from the start of the block after the call to the first frame where the two differ;
// latency_blocks the same in blocks (target: within the first block, under 1).
void BM_TransportControlLatency(benchmark::State& state) {
    const double block = static_cast<double>(state.range(0));
    MusicalScore chord;
    for (int key : {60, 64, 67}) {
        MusicalNote& note = chord.notes.emplace_back();
        note.key = key;
        note.duration = 10;
    }
    chord.finish();
    double latency = 0;
    for (auto _ : state) {
        ScoreTransport untouched(piano(), chord), controlled(piano(), chord);
        untouched.play(0);
        controlled.play(0);
        for (int i = 0; i < 8; ++i) {
            untouched.getSample(block)->destroy();
            controlled.getSample(block)->destroy();
        }
        controlled.setHandMuted(Hand::Right, true);
        auto a = untouched.getSample(block);
        auto b = controlled.getSample(block);
        double first = block;
        for (double f = 0; f < block && first == block; ++f) {
            if (a->getChannelSample(0, f) != b->getChannelSample(0, f)) first = f;
        }
        a->destroy();
        b->destroy();
        latency = first;
        benchmark::DoNotOptimize(latency);
    }
    state.counters["latency_frames"] = latency;
    state.counters["latency_blocks"] = latency / block;
}
BENCHMARK(BM_TransportControlLatency)->Arg(64)->Arg(512)->Arg(4096)->Iterations(3);

} // namespace
} // namespace halcyra
