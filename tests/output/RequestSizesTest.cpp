// A device that takes frames in bursts of its own size, changing from call to call (a phone's
// audio callback), hears what fixed 4096-frame blocks give: for a planned performance and for
// live playing, through the output's data requests and through the C interface's render calls.
#include "halcyra/halcyra_c.h"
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

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace halcyra {
namespace {

constexpr std::size_t FIXED = 4096;
constexpr std::size_t TOTAL = 6 * 44100 + 123; // frames compared, not a whole number of blocks
// Frames that differ only by the rounding of ramps computed over other block lengths.
constexpr float ROUNDING = 1e-7f;

using Counts = std::function<std::size_t()>;

Counts fixedCounts() {
    return [] { return FIXED; };
}
// Counts from 1 to 1,024, a new one for every call.
Counts randomCounts(unsigned seed) {
    return [generator = std::mt19937(seed), counts = std::uniform_int_distribution<std::size_t>(1, 1024)]() mutable {
        return counts(generator);
    };
}

const std::shared_ptr<SampledInstrument>& piano() {
    static const auto instrument = HalcyraInstrument::builtInPiano();
    return instrument;
}

// TOTAL frames of the source as a device hears them through the output's data requests, each
// request asking for the next count.
std::vector<float> served(AudioSourcePtr source, Counts next) {
    AudioSampleHandler handler(FIXED, std::make_shared<ManualClock>(1000));
    handler.setSource(std::move(source));
    std::vector<float> heard;
    ByteArray data;
    while (heard.size() < 2 * TOTAL) {
        data.clear();
        const std::size_t count = std::min(next(), TOTAL - heard.size() / 2);
        SampleDataRequest request{static_cast<double>(heard.size() / 2), data, static_cast<double>(count)};
        handler.handleSampleData(request);
        EXPECT_EQ(data.length(), count * 8) << "a request of " << count << " frames";
        data.setPosition(0);
        data.setEndian(Endian::Little);
        for (std::size_t i = 0; i < 2 * count; ++i) heard.push_back(data.readFloat());
    }
    return heard;
}

void expectSameAudio(const std::vector<float>& fixed, const std::vector<float>& varied) {
    ASSERT_EQ(fixed.size(), varied.size());
    float loudest = 0, worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        loudest = std::max(loudest, std::abs(fixed[i]));
        if (std::abs(fixed[i] - varied[i]) > worst) worst = std::abs(fixed[i] - varied[i]), worstAt = i;
    }
    EXPECT_GT(loudest, 0.05f) << "the compared frames sounded";
    EXPECT_LE(worst, ROUNDING) << "at frame " << worstAt / 2;
}

// Short notes read from the shared renderings, long ones past them, a staccato one rendered on
// its own, overlapping and starting inside blocks.
std::shared_ptr<ListPerformance> piece() {
    auto performance = std::make_shared<ListPerformance>();
    const auto staccato = std::make_shared<PerformableNoteArticulation>(PerformableNoteArticulation::STACCATO);
    for (int beat = 0; beat < 10; ++beat) {
        const double at = 0.5 * beat + 0.0131 * beat;
        performance->addElement(piano()->realize(test::noteOf(40 + 3 * beat, 0.3, 80, at)));
        performance->addElement(piano()->realize(test::noteOf(60 + beat, beat % 3 == 0 ? 2.2 : 0.7, 100, at + 0.117)));
        PerformableNote note = test::noteOf(52 + beat, 0.2, 60, at + 0.301);
        note.articulation = staccato;
        performance->addElement(piano()->realize(note));
    }
    return performance;
}

TEST(RequestSizes, APlannedPerformanceSoundsAsInFixedBlocks) {
    const auto performance = piece();
    const auto fixed = served(std::make_shared<AudioPerformer>(performance, AudioDescriptor(44100, 2)), fixedCounts());
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        expectSameAudio(fixed, served(std::make_shared<AudioPerformer>(performance, AudioDescriptor(44100, 2)),
                                      randomCounts(seed)));
    }
}

// Keys struck, held, re-struck and let go, under the pedal and without it, each at its frame.
void play(LivePerformance& live) {
    for (int i = 0; i < 24; ++i) {
        const double at = 1000 + 9973.0 * i;
        const int key = 48 + (i * 7) % 36;
        live.noteOn(key, 40 + 3 * i, EventTime::frame(at));
        live.noteOff(key, EventTime::frame(at + 3001 + 1500 * (i % 4)));
        if (i % 8 == 3) live.sustain(true, EventTime::frame(at + 17));
        if (i % 8 == 6) live.sustain(false, EventTime::frame(at + 5));
    }
}

TEST(RequestSizes, LivePlayingSoundsAsInFixedBlocks) {
    const auto heard = [](Counts counts) {
        auto live = std::make_shared<LivePerformance>(piano(), std::make_shared<ManualClock>(0));
        play(*live);
        return served(live, std::move(counts));
    };
    const auto fixed = heard(fixedCounts());
    for (unsigned seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        expectSameAudio(fixed, heard(randomCounts(seed)));
    }
}

// The C interface's render calls, any count at a time.
template <class Render>
std::vector<float> renderedInCalls(Counts next, Render render) {
    std::vector<float> out(2 * TOTAL);
    for (std::size_t done = 0; done < TOTAL;) {
        const std::size_t count = std::min(next(), TOTAL - done);
        EXPECT_EQ(render(out.data() + 2 * done, count), HALCYRA_OK) << halcyra_last_error();
        done += count;
    }
    return out;
}

TEST(RequestSizes, TheCInterfacesRenderCallsTakeAnyCount) {
    halcyra_instrument* instrument = nullptr;
    ASSERT_EQ(halcyra_instrument_create_piano(&instrument), HALCYRA_OK);
    halcyra_performance* performance = nullptr;
    ASSERT_EQ(halcyra_performance_create(&performance), HALCYRA_OK);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(halcyra_performance_add_note(performance, instrument, 0.37 * i, 0.25 + 0.2 * (i % 5), 48 + 2 * i, 90, nullptr),
                  HALCYRA_OK);
    }
    const auto planned = [&](Counts counts) {
        EXPECT_EQ(halcyra_performance_rewind(performance), HALCYRA_OK);
        return renderedInCalls(std::move(counts), [&](float* out, std::size_t frames) {
            return halcyra_performance_render(performance, out, frames, nullptr);
        });
    };
    expectSameAudio(planned(fixedCounts()), planned(randomCounts(5)));

    const auto live = [&](Counts counts) {
        halcyra_live* keys = nullptr;
        EXPECT_EQ(halcyra_live_create(instrument, &keys), HALCYRA_OK);
        for (int i = 0; i < 12; ++i) {
            halcyra_live_note_on(keys, 50 + 3 * i, 100, 700 + 20011.0 * i);
            halcyra_live_note_off(keys, 50 + 3 * i, 700 + 20011.0 * i + 9000);
        }
        auto out = renderedInCalls(std::move(counts), [&](float* buffer, std::size_t frames) {
            return halcyra_live_render(keys, buffer, frames);
        });
        halcyra_live_destroy(keys);
        return out;
    };
    expectSameAudio(live(fixedCounts()), live(randomCounts(6)));
    halcyra_performance_destroy(performance);
    halcyra_instrument_destroy(instrument);
}

} // namespace
} // namespace halcyra
