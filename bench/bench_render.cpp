// Whole-render benchmark: a performance of many placed sources rendered block by block
// (4096 frames), as the output stream pulls it.
//
// Every other entry is a plain Sample (a clone of one of four recordings), mixed by the
// performer straight from sample memory. The others are pulled chains like a piano note's:
// a GainFilter (standing where the release fade stands) over a clone of a cache filter that
// has already rendered its recording, so each block of such an entry is a copy out of the
// cache, a gain ramp and a mix.
//
// Counters:
//   frames/s        output frames rendered per second.
//   outside_kernel  share of the render's time spent outside the kernel's block operations:
//                   the performer's, the cache's and the filters' bookkeeping, virtual calls,
//                   Sample and block allocation. Measured by subtraction: after each render
//                   the same kernel calls the render made (same operations, same frame counts,
//                   same addresses of the recordings and caches, in the same order) are replayed
//                   directly on the kernel and timed; outside = 1 - replay time / render time.
//                   The replay works on blocks allocated once, so allocation counts as overhead,
//                   as it should.
//   overhead_ns/entry-block  the same difference per sounding entry per block.
// Arguments: frames between consecutive note starts (2205 = 20 notes/s, about 35 sounding at
// once; 441 = 100 notes/s, about 175 sounding).
#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/filters/GainFilter.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace halcyra;

namespace {

const AudioDescriptor STEREO(44100, 2);
constexpr double BLOCK = 4096;
constexpr double RENDER_FRAMES = 30 * 44100.0;
constexpr double RECORDING_FRAMES = 2 * 44100.0;
constexpr int RECORDINGS = 4;
constexpr std::uint32_t FRAME_BYTES = 2 * sizeof(float);

struct Placed {
    double start;
    double frames;
    bool pulled;
    std::uint32_t memory; // frame 0 of the recording or cache buffer it reads
    double factor;        // the GainFilter's factor (pulled) or the entry's mix factor
};

class RenderScene {
public:
    explicit RenderScene(double interval) {
        for (int r = 0; r < RECORDINGS; ++r) {
            auto recording = std::make_shared<Sample>(STEREO, RECORDING_FRAMES);
            recording->setSamples(0.05 * (r + 1));
            auto cache = std::make_shared<CacheFilter>(recording->clone());
            cache->fill(cache->frameCount());
            _recordings.push_back(recording);
            _caches.push_back(cache);
        }
        const double gain = -6;
        const double factor = std::pow(10.0, gain / 20);
        int i = 0;
        for (double start = 0; start < RENDER_FRAMES; start += interval, ++i) {
            const int r = i % RECORDINGS;
            const bool pulled = i % 2 == 1;
            AudioSourcePtr source;
            Placed placed{start, 0, pulled, 0, factor};
            if (pulled) {
                source = std::make_shared<GainFilter>(_caches[r]->clone(), gain);
                placed.memory = _caches[r]->getSamplePointer(0);
            } else {
                source = _recordings[r]->clone();
                placed.memory = _recordings[r]->getSamplePointer(0);
            }
            placed.frames = source->frameCount();
            _performance->addElement(std::make_shared<PerformableAudioSource>(start / 44100, source, pulled ? 0 : gain));
            placed.start = _performance->elements().back()->start();
            _placed.push_back(placed);
        }
        _performer = std::make_unique<AudioPerformer>(_performance, STEREO);
        Kernel& kernel = Kernel::instance();
        _out = kernel.allocate(BLOCK, 2, true);
        _scratch = kernel.allocate(BLOCK, 2, true);
    }
    ~RenderScene() {
        Kernel::instance().release(_out);
        Kernel::instance().release(_scratch);
    }

    void render() {
        _performer->resetPosition();
        for (double p = 0; p < RENDER_FRAMES; p += BLOCK) {
            auto block = _performer->getSample(BLOCK);
            benchmark::DoNotOptimize(block->getSamplePointer(0));
            if (p + BLOCK >= RENDER_FRAMES) _lastBlock = block->channelData();
            block->destroy();
        }
    }

    // Whether the replay below made the render's last block, value for value: the check that it
    // repeats the render's kernel work rather than some other.
    bool replayMatchesRender() {
        Sample replayed(STEREO, BLOCK, false, _out);
        return !_lastBlock.empty() && _lastBlock[0][100] != 0 && replayed.channelData() == _lastBlock;
    }

    // The kernel calls of render(), made directly. Returns the number of entry-blocks mixed.
    double replayKernelWork() {
        Kernel& kernel = Kernel::instance();
        double entryBlocks = 0;
        std::size_t first = 0;
        for (double p = 0; p < RENDER_FRAMES; p += BLOCK) {
            kernel.setValues(_out, 2, BLOCK, 0.0f); // the output block, fetched cleared
            while (first < _placed.size() && _placed[first].start + _placed[first].frames <= p) ++first;
            for (std::size_t i = first; i < _placed.size() && _placed[i].start < p + BLOCK; ++i) {
                const Placed& e = _placed[i];
                const double offset = std::max(0.0, e.start - p);
                const double count = std::floor(std::min(BLOCK - offset, e.start + e.frames - (p + offset)) + 0.5);
                if (count <= 0) continue;
                ++entryBlocks;
                const auto from = e.memory + static_cast<std::uint32_t>(p + offset - e.start) * FRAME_BYTES;
                const auto to = _out + static_cast<std::uint32_t>(offset) * FRAME_BYTES;
                if (e.pulled) {
                    kernel.setValues(_scratch, 2, count, 0.0f);            // the cache's range block, cleared
                    kernel.mix(_scratch, from, 2, count, 1, 1);            // copied out of the cache
                    kernel.changeGain(_scratch, 2, count, e.factor, e.factor); // the gain filter
                    kernel.mix(to, _scratch, 2, count, 1, 1);              // mixed at 0 dB
                } else {
                    kernel.mix(to, from, 2, count, e.factor, e.factor);
                }
            }
            benchmark::DoNotOptimize(kernel.values(_out, 4));
        }
        return entryBlocks;
    }

private:
    std::vector<std::shared_ptr<Sample>> _recordings;
    std::vector<std::shared_ptr<CacheFilter>> _caches;
    std::shared_ptr<ListPerformance> _performance = std::make_shared<ListPerformance>();
    std::vector<Placed> _placed;
    std::unique_ptr<AudioPerformer> _performer;
    Sample::ChannelData _lastBlock;
    std::uint32_t _out = 0;
    std::uint32_t _scratch = 0;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RenderPerformance(benchmark::State& state) {
    RenderScene scene(static_cast<double>(state.range(0)));
    double renderTime = 0;
    double kernelTime = 0;
    double entryBlocks = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.render();
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        const auto t2 = std::chrono::steady_clock::now();
        entryBlocks += scene.replayKernelWork();
        const auto t3 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        renderTime += seconds(t1 - t0);
        kernelTime += seconds(t3 - t2);
        if (!scene.replayMatchesRender()) {
            state.SkipWithError("the kernel replay does not reproduce the render");
            break;
        }
    }
    const double blocks = std::ceil(RENDER_FRAMES / BLOCK);
    state.counters["frames/s"] =
        benchmark::Counter(blocks * BLOCK * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["outside_kernel"] = 1 - kernelTime / renderTime;
    state.counters["overhead_ns/entry-block"] = (renderTime - kernelTime) / entryBlocks * 1e9;
    state.counters["voices"] = entryBlocks / (blocks * static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_RenderPerformance)->Arg(2205)->Arg(441)->Unit(benchmark::kMillisecond);
