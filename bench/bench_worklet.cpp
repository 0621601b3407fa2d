// The engine as the web page's AudioWorklet runs it, natively: 128-frame quanta with many
// sustained voices, the figure to set beside the page's own measurement in the browser
// (web/bench/budgets.js). realtime_share is render time over the quanta's audio time.
#include "wasm/WorkletEngine.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/GrandPiano.h"
#include "wasm/ScoreMessage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace halcyra {
namespace {

constexpr double QUANTUM = 128;
constexpr int LOWEST_KEY = 30;

// voices keys struck together and held for seconds, as a format-0 MIDI file (960 ticks a second).
std::vector<std::uint8_t> sustainedChord(int voices, std::uint32_t seconds) {
    std::vector<std::uint8_t> events;
    auto delta = [&](std::uint32_t ticks) {
        std::uint8_t groups[5];
        int count = 0;
        do groups[count++] = static_cast<std::uint8_t>(ticks & 0x7F); while ((ticks >>= 7) != 0);
        while (count-- > 0) events.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
    };
    for (int i = 0; i < voices; ++i) {
        delta(0);
        events.insert(events.end(), {0x90, static_cast<std::uint8_t>(LOWEST_KEY + i), 90});
    }
    for (int i = 0; i < voices; ++i) {
        delta(i == 0 ? seconds * 960 : 0);
        events.insert(events.end(), {0x80, static_cast<std::uint8_t>(LOWEST_KEY + i), 0});
    }
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto size = static_cast<std::uint32_t>(events.size());
    std::vector<std::uint8_t> file;
    file.reserve(22 + events.size()); // GCC 12 misreads an insert after a braced list here (-Warray-bounds)
    file.insert(file.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k',
                             std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                             std::uint8_t(size)});
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

void reportShare(benchmark::State& state) {
    state.counters["realtime_share"] =
        benchmark::Counter(QUANTUM / WorkletEngine::RATE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The page's benchmark: a score of range(0) sustained voices, as the player plays it.
void BM_WorkletScoreVoices(benchmark::State& state) {
    WorkletEngine engine(QUANTUM);
    engine.playScore(sustainedChord(static_cast<int>(state.range(0)), 600));
    for (auto _ : state) engine.render(QUANTUM);
    reportShare(state);
}
BENCHMARK(BM_WorkletScoreVoices)->Arg(64)->Unit(benchmark::kMicrosecond);

// The same voices played live, as keys held down.
void BM_WorkletLiveVoices(benchmark::State& state) {
    WorkletEngine engine(QUANTUM);
    for (int i = 0; i < state.range(0); ++i) engine.noteOn(LOWEST_KEY + i, 90, 0);
    for (auto _ : state) engine.render(QUANTUM);
    reportShare(state);
}
BENCHMARK(BM_WorkletLiveVoices)->Arg(64)->Unit(benchmark::kMicrosecond);

// The engine of the grand piano's document made, its recordings still to come: what the
// worklet's processor costs the audio thread as it starts, before its first quantum.
void BM_WorkletGrandEngineStart(benchmark::State& state) {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    for (auto _ : state) {
        WorkletEngine engine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
        benchmark::DoNotOptimize(engine.recordingCount());
    }
}
BENCHMARK(BM_WorkletGrandEngineStart)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> grandZone() {
    const ByteArray bytes = GrandPiano().getWavSampleBytes("C4.flac");
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// What the page's decoding worker does for one of the grand piano's zones (C4, 9 s of 48 kHz
// mono FLAC), off the audio thread ...
void BM_DecodeGrandZone(benchmark::State& state) {
    const ByteArray flac(grandZone());
    for (auto _ : state) {
        SoundFile sound(flac);
        benchmark::DoNotOptimize(sound.readAll());
    }
}
BENCHMARK(BM_DecodeGrandZone)->Unit(benchmark::kMillisecond);

// ... what handing it to the worklet's engine costs the audio thread, between two quanta, at
// most: a piece of 65,536 values (the recording's allocation comes before the first) ...
void BM_WorkletGrandZonePiece(benchmark::State& state) {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    const ByteArray flac(grandZone());
    SoundFile sound(flac);
    const std::vector<float> values = sound.readAll();
    WorkletEngine engine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
    for (auto _ : state) {
        state.PauseTiming();
        engine.beginRecording("C4.flac", sound.rate(), 1, double(values.size()));
        state.ResumeTiming();
        engine.addRecordingValues(std::span(values).first(65536));
    }
}
BENCHMARK(BM_WorkletGrandZonePiece)->Unit(benchmark::kMillisecond)->Iterations(50);

// ... and its finish, the zones given it ...
void BM_WorkletGrandZoneFinish(benchmark::State& state) {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    const ByteArray flac(grandZone());
    SoundFile sound(flac);
    const std::vector<float> values = sound.readAll();
    for (auto _ : state) {
        state.PauseTiming();
        WorkletEngine engine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
        engine.beginRecording("C4.flac", sound.rate(), 1, double(values.size()));
        engine.addRecordingValues(values);
        state.ResumeTiming();
        engine.finishRecording();
    }
}
BENCHMARK(BM_WorkletGrandZoneFinish)->Unit(benchmark::kMillisecond)->Iterations(20);

// ... where the file given whole would decode on the audio thread.
void BM_WorkletGrandZoneWhole(benchmark::State& state) {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    const std::vector<std::uint8_t> flac = grandZone();
    for (auto _ : state) {
        state.PauseTiming();
        WorkletEngine engine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
        state.ResumeTiming();
        engine.addRecording("C4.flac", flac);
    }
}
BENCHMARK(BM_WorkletGrandZoneWhole)->Unit(benchmark::kMillisecond)->Iterations(20);

// The quantum in which a chord of range(0) keys starts on a new engine, each key's first note:
// what a first score of a dense chord costs the audio thread in one quantum, with its renderings
// made as the keys start (range(1) 0) or prepared before (1).
void BM_WorkletFirstChordQuantum(benchmark::State& state) {
    const std::vector<std::uint8_t> chord = sustainedChord(static_cast<int>(state.range(0)), 6);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<WorkletEngine>(QUANTUM);
        engine->beginScore();
        engine->takeScore(ScoreMessage::encode(MidiFileReader::readMusical(chord)));
        if (state.range(1) != 0) engine->prepareTakenScore(static_cast<std::size_t>(state.range(0)));
        engine->playTakenScore();
        state.ResumeTiming();
        engine->render(QUANTUM);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorkletFirstChordQuantum)->Args({88, 0})->Args({88, 1})->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace halcyra
