// Building the built-in piano (decoding its eleven recordings) and playing notes on it.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SamplerSource.h"

#include <benchmark/benchmark.h>

namespace halcyra {
namespace {

// Bytes of sample memory the instrument's recordings hold.
double recordingBytes(const SampledInstrument& instrument) {
    double bytes = 0;
    for (const auto& range : instrument.pitchRanges("normal")) {
        for (const auto& zone : range->velocityMap) {
            const auto& generator = zone->source->generator();
            bytes += generator->frameCount() * generator->descriptor().channels() * sizeof(float);
        }
    }
    return bytes;
}

void BM_BuildPiano(benchmark::State& state) {
    double bytes = 0, held = 0;
    for (auto _ : state) {
        const double before = static_cast<double>(Kernel::instance().bytesInUse());
        const auto piano = HalcyraInstrument::builtInPiano();
        bytes = recordingBytes(*piano);
        held = static_cast<double>(Kernel::instance().bytesInUse()) - before;
        benchmark::DoNotOptimize(piano.get());
        HalcyraInstrument::instrument.reset(); // release the recordings before the next build
    }
    state.counters["recording_MiB"] = bytes / (1024 * 1024);
    state.counters["sample_memory_MiB"] = held / (1024 * 1024);
}
BENCHMARK(BM_BuildPiano)->Unit(benchmark::kMillisecond);

// Building the grand piano, up to its first note's first block (C4): its zones decode as their
// notes read them, so what the first note waits for is the build and one piece of its zone.
void BM_BuildGrandPianoToFirstNote(benchmark::State& state) {
    for (auto _ : state) {
        const auto grand = HalcyraInstrument::builtInGrandPiano();
        PerformableNote note;
        note.pitch = Pitch(48);
        note.duration = 0.5;
        grand->realize(note)->source()->getSample(512)->destroy();
        HalcyraInstrument::instrument.reset();
    }
}
BENCHMARK(BM_BuildGrandPianoToFirstNote)->Unit(benchmark::kMillisecond);

// Decoding every zone of the grand piano whole, as playing live does before its first key.
void BM_DecodeGrandPiano(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto grand = HalcyraInstrument::builtInGrandPiano();
        state.ResumeTiming();
        grand->decodeRecordings();
        state.PauseTiming();
        HalcyraInstrument::instrument.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecodeGrandPiano)->Unit(benchmark::kMillisecond);

// Renders a performance of notes from a freshly built piano, in 4096-frame blocks: short notes
// (read from the pitch's shared rendering), or long ones (2 s: the shared rendering's first
// 1.49 s, then their own; or, with useCache false, all their own).
void renderNotes(benchmark::State& state, bool cached, bool useCache = true) {
    const auto piano = HalcyraInstrument::builtInPiano();
    const double duration = cached ? 0.5 : 2.0;
    double frames = 0;
    for (auto _ : state) {
        auto performance = std::make_shared<ListPerformance>();
        for (int i = 0; i < 8; ++i) { // a chord of three, then a scale of five
            PerformableNote note;
            note.pitch = Pitch(i < 3 ? 48 + 4 * i : 60 + 2 * i);
            note.onset = i < 3 ? 0 : 0.5 * (i - 2);
            note.duration = duration;
            performance->addElement(piano->realize(note, useCache));
        }
        AudioPerformer performer(performance, AudioDescriptor(44100, 2));
        for (double at = 0; at < performance->frameCount(); at += 4096) {
            performer.getSample(4096)->destroy();
        }
        frames += performance->frameCount();
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // What the piano holds after playing: recordings, the release envelope, one cache per pitch.
    state.counters["sample_memory_MiB"] = static_cast<double>(Kernel::instance().bytesInUse()) / (1024 * 1024);
    HalcyraInstrument::instrument.reset();
}

void BM_RenderCachedNotes(benchmark::State& state) { renderNotes(state, true); }
void BM_RenderLongNotes(benchmark::State& state) { renderNotes(state, false); }
void BM_RenderLongNotesUncached(benchmark::State& state) { renderNotes(state, false, false); }
BENCHMARK(BM_RenderCachedNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLongNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLongNotesUncached)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace halcyra
