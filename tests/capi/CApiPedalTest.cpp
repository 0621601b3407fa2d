// The grand piano's sustain pedal through the C interface: a score's pedal setting the strings
// ringing in a performance however it is sounded, and half pedal from the live key functions.
#include "apps/MidiFileBuilder.h"
#include "halcyra/halcyra_c.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using halcyra::test::Bytes;
using halcyra::test::midiFile;
using halcyra::test::TrackBuilder;

constexpr double RATE = 44100;
constexpr std::size_t FRAMES = 2 * 44100;

struct Grand {
    Grand() { EXPECT_EQ(halcyra_instrument_create_builtin("grand", &instrument), HALCYRA_OK) << halcyra_last_error(); }
    ~Grand() { halcyra_instrument_destroy(instrument); }
    halcyra_instrument* instrument = nullptr;
};

// C4 held for the whole render (960 ticks a second), the pedal down from the start or never.
Bytes heldC4(bool pedal) {
    TrackBuilder track;
    track.pedal(0, pedal).noteOn(0, 0, 60, 80).noteOff(960 * 3, 0, 60).pedal(0, false).endOfTrack(0);
    return midiFile(0, 480, {track});
}

std::vector<double> leftOf(const std::vector<float>& frames) {
    std::vector<double> left(frames.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = frames[2 * k];
    return left;
}

double rmsDecibels(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t k = from; k < to; ++k) sum += x[k] * x[k];
    return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// The left channel of FRAMES frames of the score's performance, rendered offline or played along
// with by a live performance.
std::vector<double> sounded(halcyra_instrument* grand, const Bytes& file, bool underLiveKeys) {
    halcyra_performance* performance = nullptr;
    EXPECT_EQ(halcyra_performance_create_from_midi(grand, file.data(), file.size(), 1, &performance), HALCYRA_OK)
        << halcyra_last_error();
    std::vector<float> frames(2 * FRAMES);
    if (underLiveKeys) {
        halcyra_live* live = nullptr;
        EXPECT_EQ(halcyra_live_create(grand, &live), HALCYRA_OK);
        EXPECT_EQ(halcyra_live_set_accompaniment(live, performance), HALCYRA_OK);
        EXPECT_EQ(halcyra_live_render(live, frames.data(), FRAMES), HALCYRA_OK) << halcyra_last_error();
        halcyra_live_destroy(live);
    } else {
        EXPECT_EQ(halcyra_performance_render(performance, frames.data(), FRAMES, nullptr), HALCYRA_OK)
            << halcyra_last_error();
    }
    halcyra_performance_destroy(performance);
    return leftOf(frames);
}

TEST(CApiPedal, AScoresPedalSetsTheStringsRingingAtTheNotesPartials) {
    Grand grand;
    for (const bool underLiveKeys : {false, true}) {
        SCOPED_TRACE(underLiveKeys ? "accompanying live keys" : "rendered");
        const std::vector<double> up = sounded(grand.instrument, heldC4(false), underLiveKeys);
        const std::vector<double> down = sounded(grand.instrument, heldC4(true), underLiveKeys);
        std::vector<double> added(up.size());
        for (std::size_t k = 0; k < up.size(); ++k) added[k] = down[k] - up[k];
        const double below = rmsDecibels(up, 44100, FRAMES) - rmsDecibels(added, 44100, FRAMES);
        EXPECT_GE(below, 20) << "a wash, not a halo";
        EXPECT_LE(below, 40) << "too quiet to hear, or not there";

        const double share = halcyra::test::shareAtPartials(added, 44100, 1 << 15, 440 * std::pow(2.0, -9 / 12.0), RATE);
        EXPECT_GT(share, 0.9);
        const std::string path = underLiveKeys ? "accompanying" : "rendered";
        ::testing::Test::RecordProperty(path + "DecibelsBelowTheNote", std::to_string(below));
        ::testing::Test::RecordProperty(path + "ShareAtThePartials", std::to_string(share));
    }
}

// The left channel of a C4 struck at 0 and released at 0.3 s with the pedal set at 0 as `set` does.
template <class Set>
std::vector<double> releasedC4(halcyra_instrument* grand, Set set) {
    halcyra_live* live = nullptr;
    EXPECT_EQ(halcyra_live_create(grand, &live), HALCYRA_OK);
    EXPECT_EQ(set(live), HALCYRA_OK) << halcyra_last_error();
    EXPECT_EQ(halcyra_live_note_on(live, 60, 80, 0), HALCYRA_OK);
    EXPECT_EQ(halcyra_live_note_off(live, 60, 0.3 * RATE), HALCYRA_OK);
    std::vector<float> frames(2 * 44100);
    EXPECT_EQ(halcyra_live_render(live, frames.data(), 44100), HALCYRA_OK) << halcyra_last_error();
    halcyra_live_destroy(live);
    return leftOf(frames);
}

TEST(CApiPedal, ALivePedalValueBetweenTheEndsDampsPartly) {
    Grand grand;
    const auto value = [&](int v) {
        return releasedC4(grand.instrument, [v](halcyra_live* live) { return halcyra_live_pedal_value(live, v, 0); });
    };
    // Half a second after the key-up (the damper's thump over): gone with the pedal up, still
    // ringing under it, less the less it is down.
    double previous = -1000;
    for (const int v : {0, 64, 96, 127}) {
        const std::vector<double> x = value(v);
        const double level = rmsDecibels(x, 35280, 35721);
        EXPECT_GT(level, previous + 3) << "pedal at " << v;
        previous = level;
    }
    // The on/off call is the two ends of it.
    const auto onOff = [&](int pressed) {
        return releasedC4(grand.instrument, [pressed](halcyra_live* live) { return halcyra_live_pedal(live, pressed, 0); });
    };
    EXPECT_EQ(onOff(1), value(127));
    EXPECT_EQ(onOff(0), value(0));

    halcyra_live* live = nullptr;
    ASSERT_EQ(halcyra_live_create(grand.instrument, &live), HALCYRA_OK);
    for (const int bad : {-1, 128}) {
        EXPECT_EQ(halcyra_live_pedal_value(live, bad, 0), HALCYRA_ERROR_ARGUMENT) << bad;
        EXPECT_EQ(std::string(halcyra_last_error()), "a pedal value must lie between 0 and 127");
    }
    EXPECT_EQ(halcyra_live_pedal_value(nullptr, 64, 0), HALCYRA_ERROR_ARGUMENT);
    halcyra_live_destroy(live);
}

} // namespace
