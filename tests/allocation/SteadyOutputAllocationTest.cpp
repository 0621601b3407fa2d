// Once playback runs, the engine's per-block work takes nothing from the system allocator: this
// test binary replaces the global operator new and delete with counting ones, and pulls blocks
// the way a device's data requests do, for a planned performance and for live playing.
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/output/AudioSampleHandler.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNoteArticulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <random>
#include <unistd.h>

namespace {

// Allocations made by this thread while counting is on.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
bool g_traceAllocations = std::getenv("HALCYRA_TRACE_ALLOCATIONS") != nullptr; // where each one came from

void* allocate(std::size_t bytes, std::size_t alignment) {
    if (t_counting) {
        ++t_allocations;
        if (g_traceAllocations) {
            t_counting = false;
            void* frames[24];
            const int depth = backtrace(frames, 24);
            backtrace_symbols_fd(frames, depth, STDERR_FILENO);
            (void)!write(STDERR_FILENO, "--\n", 3);
            t_counting = true;
        }
    }
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment)
                                                    : std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t bytes) { return allocate(bytes, 0); }
void* operator new[](std::size_t bytes) { return allocate(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t a) { return allocate(bytes, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return allocate(bytes, static_cast<std::size_t>(a)); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes, static_cast<std::size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t& tag) noexcept {
    return operator new(bytes, a, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr double BLOCK = 512; // a device's request

// Allocations of this thread during f.
template <class F>
std::size_t allocationsDuring(F&& f) {
    t_allocations = 0;
    t_counting = true;
    f();
    t_counting = false;
    return t_allocations;
}

// How many frames each request asks for: the handler's block size, or, as a phone's audio
// callback does, a count from 1 to 1,024 that changes from request to request (512.5 on average).
enum class Sizes { Fixed, Varying };

// Serves data requests into one byte buffer, cleared for each, as the device's stream does.
struct Requests {
    AudioSampleHandler handler{BLOCK, std::make_shared<ManualClock>(1000)};
    ByteArray data;
    double delivered = 0;
    float peak = 0; // the loudest value served, so that a test knows something sounded
    Sizes sizes;
    std::mt19937 generator{7};
    std::uniform_int_distribution<int> counts{1, 1024};

    explicit Requests(AudioSourcePtr source, Sizes sizes_ = Sizes::Fixed) : sizes(sizes_) {
        handler.setSource(std::move(source));
        data.produce(1024 * 8); // room for the longest answer
    }
    void serve(int requests) {
        for (int i = 0; i < requests; ++i) {
            data.clear();
            const double frames = sizes == Sizes::Fixed ? BLOCK : counts(generator);
            SampleDataRequest request{delivered, data, frames};
            handler.handleSampleData(request);
            for (std::size_t at = 0; at + sizeof(float) <= data.length(); at += sizeof(float)) {
                float value;
                std::memcpy(&value, data.data() + at, sizeof value);
                peak = std::max(peak, std::abs(value));
            }
            delivered += frames;
        }
    }
};

class SteadyOutput : public testing::TestWithParam<Sizes> {};

const std::shared_ptr<SampledInstrument>& piano() {
    static const auto instrument = HalcyraInstrument::builtInPiano();
    return instrument;
}

// Keys struck over and over in the same pattern: short notes read from the cache, long ones
// that render past it, notes of an articulation rendered on their own, overlapping, starting and
// ending inside blocks. Each second sounds as the one before, so once the first few have
// played, a later stretch needs no more of anything at once than the engine has already used.
TEST_P(SteadyOutput, APlannedPerformanceAllocatesNothingPerBlockOncePlaying) {
    auto performance = std::make_shared<ListPerformance>();
    const auto staccato = std::make_shared<PerformableNoteArticulation>(PerformableNoteArticulation::STACCATO);
    for (int second = 0; second < 12; ++second) {
        const double at = second + 0.013;
        for (auto [ordinal, duration, offset] : {std::tuple{40, 0.3, 0.0}, std::tuple{47, 2.5, 0.1},
                                                 std::tuple{64, 0.6, 0.37}, std::tuple{75, 1.8, 0.55},
                                                 std::tuple{88, 0.2, 0.81}}) {
            performance->addElement(piano()->realize(test::noteOf(ordinal, duration, 90, at + offset)));
        }
        PerformableNote note = test::noteOf(52, 0.4, 70, at + 0.25);
        note.articulation = staccato;
        performance->addElement(piano()->realize(note));
    }
    Requests requests(std::make_shared<AudioPerformer>(performance, AudioDescriptor(RATE, 2)), GetParam());
    const int perSecond = static_cast<int>(RATE / BLOCK);
    requests.serve(5 * perSecond); // the first seconds: caches rendered, pools filled
    requests.peak = 0;
    EXPECT_EQ(allocationsDuring([&] { requests.serve(5 * perSecond); }), 0u);
    EXPECT_GT(requests.peak, 0.01f) << "the counted seconds sounded";
}

// A chord struck under the pedal, held, let go and the pedal lifted, twice. A struck key's
// chain is made when its strike lands; after that, holding, the release fades and the voices
// ending take nothing, once one round has run.
TEST_P(SteadyOutput, LivePlayingAllocatesNothingPerBlockWhileKeysSound) {
    auto live = std::make_shared<LivePerformance>(piano(), std::make_shared<ManualClock>(0));
    Requests requests(live, GetParam());
    const int keys[] = {48, 55, 60, 64, 67, 76, 84, 96};
    const auto round = [&] {
        for (int key : keys) live->noteOn(key, 90, EventTime::frame(requests.delivered));
        live->sustain(true, EventTime::frame(requests.delivered));
        requests.serve(1); // the strikes land
        EXPECT_EQ(live->status().voices, 8);
        requests.peak = 0;
        return allocationsDuring([&] {
            requests.serve(200);
            for (int key : keys) live->noteOff(key, EventTime::frame(requests.delivered));
            requests.serve(50);
            live->sustain(false, EventTime::frame(requests.delivered));
            requests.serve(200);
        });
    };
    round();
    EXPECT_EQ(live->status().voices, 0); // every voice has ended
    EXPECT_EQ(round(), 0u);
    EXPECT_GT(requests.peak, 0.01f) << "the counted round sounded";
}

INSTANTIATE_TEST_SUITE_P(Requests, SteadyOutput, testing::Values(Sizes::Fixed, Sizes::Varying),
                         [](const testing::TestParamInfo<Sizes>& param) {
                             return param.param == Sizes::Fixed ? "OfTheHandlersBlockSize" : "OfAnySize";
                         });

} // namespace
} // namespace halcyra
