// The grand piano's sustain pedal, measured on short float renders (C4 = ordinal 48): the
// strings it frees ringing in sympathy, half pedal, and a released note caught again.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SampledInstrument.h"
#include "instruments/SympatheticStrings.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr int C4 = 48;

const std::shared_ptr<SampledInstrument>& grand() {
    static const auto piano = HalcyraInstrument::builtInGrandPiano();
    return piano;
}

// The same piano without its dampers' thump, to time the fall of the strings' own sound.
const std::shared_ptr<SampledInstrument>& thumpless() {
    static const auto piano = [] {
        auto built = HalcyraInstrument::builtInGrandPiano();
        built->releaseGain = -300;
        return built;
    }();
    return piano;
}

// A pedal that stands at each depth from its frame on.
std::shared_ptr<SustainPedal> pedalOf(std::vector<std::pair<double, double>> secondsAndDepths) {
    auto pedal = std::make_shared<SustainPedal>();
    for (const auto& [seconds, depth] : secondsAndDepths) pedal->set(std::floor(seconds * RATE), depth);
    return pedal;
}

// The left channel of the mix of one C4 (velocity 80) held for `held` seconds, `seconds` long,
// its damper under the pedal; with the piano's sympathetic strings when `resonance`.
std::vector<double> render(double held, double seconds, const std::shared_ptr<SustainPedal>& pedal, bool resonance,
                           SampledInstrument& piano = *grand()) {
    PerformableNote note = test::noteOf(C4, held, 80);
    note.sustainPedal = pedal;
    auto list = std::make_shared<ListPerformance>();
    list->addElement(piano.realize(note));
    AudioSourcePtr mix = std::make_shared<AudioPerformer>(list, AudioDescriptor(static_cast<std::uint32_t>(RATE), 2));
    if (resonance) mix = piano.addPedalResonance(mix, pedal);
    std::vector<double> left;
    while (left.size() < static_cast<std::size_t>(seconds * RATE)) {
        auto block = mix->getSample(4096);
        const auto& channel = block->channelData()[0];
        left.insert(left.end(), channel.begin(), channel.end());
        block->destroy();
    }
    left.resize(static_cast<std::size_t>(seconds * RATE));
    return left;
}

double rmsDecibels(const std::vector<double>& x, double from, double to) {
    double sum = 0;
    const auto first = static_cast<std::size_t>(from * RATE), last = static_cast<std::size_t>(to * RATE);
    for (std::size_t k = first; k < last; ++k) sum += x[k] * x[k];
    return 10 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

double frequencyOf(int ordinal) { return 440 * std::pow(2.0, (ordinal - 57) / 12.0); }

TEST(SustainPedal, DepthFollowsTheControllerAndHalfPedalSlowsTheDamper) {
    const struct {
        int value;
        double depth;
        double pace;
    } cases[] = {{0, 0, 1}, {16, 0, 1}, {64, 0.5, 0.25}, {88, 0.75, 0.0625}, {112, 1, 0}, {127, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SustainPedal::depthOf(c.value), c.depth) << c.value;
        EXPECT_DOUBLE_EQ(SustainPedal::pace(c.depth), c.pace) << c.value;
    }
    // Up until 100, half from 100, down from 300, up from 400.
    SustainPedal pedal;
    pedal.set(100, 0.5);
    pedal.set(300, 1);
    pedal.set(400, 0);
    EXPECT_DOUBLE_EQ(pedal.fadeFrames(0, 500), 100 + 200 * 0.25 + 0 + 100);
    EXPECT_DOUBLE_EQ(pedal.fadeFrames(350, 390), 0);
    EXPECT_DOUBLE_EQ(pedal.frameAfterFade(50, 100), 50 + 50 + 50 / 0.25);
    EXPECT_DOUBLE_EQ(pedal.frameAfterFade(300, 10), 410);
    EXPECT_DOUBLE_EQ(pedal.firstFadingFrame(300), 400);
    pedal.set(600, 1);
    EXPECT_EQ(pedal.frameAfterFade(590, 20), std::numeric_limits<double>::infinity());
    // Out of order: taken at the latest change's frame.
    pedal.set(550, 0.5);
    EXPECT_DOUBLE_EQ(pedal.depthAt(700), 0.5);
}

TEST(GrandPianoPedal, HeldDownItAddsTheRelatedStringsQuietlyAtTheNotesPartials) {
    const auto down = pedalOf({{0, 1}});
    const std::vector<double> dry = render(3, 3, down, false);
    const std::vector<double> wet = render(3, 3, down, true);
    std::vector<double> added(dry.size());
    for (std::size_t k = 0; k < dry.size(); ++k) added[k] = wet[k] - dry[k];

    const double below = rmsDecibels(dry, 1, 3) - rmsDecibels(added, 1, 3);
    EXPECT_GE(below, 20) << "a wash, not a halo";
    EXPECT_LE(below, 40) << "too quiet to hear";

    // What is added lies at the partials of C4, which the strings of C3, C2, F2, G3, C5, ...
    // share: most of its energy within a few hertz of them.
    const double share = test::shareAtPartials(added, 44100, 1 << 16, frequencyOf(C4), RATE);
    EXPECT_GT(share, 0.9);
    ::testing::Test::RecordProperty("decibelsBelowTheNote", std::to_string(below));
    ::testing::Test::RecordProperty("shareAtThePartials", std::to_string(share));
}

TEST(GrandPianoPedal, WhileItStaysUpTheStringsAddNothing) {
    const auto up = std::make_shared<SustainPedal>();
    EXPECT_EQ(render(0.5, 1.5, up, true), render(0.5, 1.5, up, false));
    // And a pedal that never moves leaves the note as one rendered without a pedal.
    EXPECT_EQ(render(0.5, 1.5, up, false), render(0.5, 1.5, nullptr, false));
}

// How far the damper has taken the note down over a 10 ms window from `from` seconds: the
// note's level there against the same note held on by the pedal, which has only its own decay.
double damped(const std::vector<double>& note, const std::vector<double>& held, double from) {
    return rmsDecibels(held, from, from + 0.01) - rmsDecibels(note, from, from + 0.01);
}

// The release fades by 96.3 dB over 0.25 s at the pace of the pedal's depth.
double expectedDamping(double pace, double seconds) { return 96.33 * pace * seconds / 0.25; }

TEST(GrandPianoPedal, UnderHalfPedalAReleasedNoteDiesAwaySlowerThanWithThePedalUpAndFasterThanHeld) {
    // Key up at 0.5 s.
    const std::vector<double> held = render(0.5, 1.5, pedalOf({{0, 1}}), false, *thumpless());
    const struct {
        int controller;
        double pace;
    } cases[] = {{0, 1}, {40, 0.5625}, {64, 0.25}, {88, 0.0625}};
    for (const auto& c : cases) {
        const std::vector<double> note =
            render(0.5, 1.5, pedalOf({{0, SustainPedal::depthOf(c.controller)}}), false, *thumpless());
        for (const double after : {0.02, 0.05, 0.1}) {
            const double expected = expectedDamping(c.pace, after + 0.005);
            if (expected > 60) continue; // under the recording's noise
            const double measured = damped(note, held, 0.5 + after);
            EXPECT_NEAR(measured, expected, 1 + 0.05 * expected)
                << "controller " << c.controller << ", " << after << " s after the key-up";
            ::testing::Test::RecordProperty("dampedDecibelsAtController" + std::to_string(c.controller) + "After" +
                                                std::to_string(static_cast<int>(after * 1000)) + "ms",
                                            std::to_string(measured));
        }
    }
    // Held fully down, the damper takes nothing at all.
    EXPECT_EQ(render(0.5, 1.5, pedalOf({{0, 1}}), false, *thumpless()),
              render(1.5, 1.5, pedalOf({{0, 1}}), false, *thumpless()));
}

TEST(GrandPianoPedal, PressedAgainDuringTheReleaseItCatchesTheNoteWhereItStandsWithoutAClick) {
    // Key up at 0.5 s with the pedal up; the pedal goes down 40 ms later.
    const std::vector<double> plain = render(0.5, 1.5, pedalOf({}), false, *thumpless());
    const std::vector<double> caught = render(0.5, 1.5, pedalOf({{0.54, 1}}), false, *thumpless());
    const std::vector<double> held = render(0.5, 1.5, pedalOf({{0, 1}}), false, *thumpless());
    for (std::size_t k = 0; k < static_cast<std::size_t>(0.54 * RATE); ++k) ASSERT_EQ(caught[k], plain[k]) << k;
    // From the catch on it rings as the held note does, the 15.4 dB the damper took by then lower.
    for (const double from : {0.545, 0.6, 1.0, 1.4}) {
        EXPECT_NEAR(damped(caught, held, from), expectedDamping(1, 0.04), 0.5) << from;
    }
    EXPECT_LT(rmsDecibels(plain, 0.8, 0.85), rmsDecibels(caught, 0.8, 0.85) - 40);
    // No click: no step from one frame to the next around the catch beyond the largest of the
    // 20 ms before it.
    const auto largestStep = [&](double from, double to) {
        double largest = 0;
        for (auto k = static_cast<std::size_t>(from * RATE); k < static_cast<std::size_t>(to * RATE); ++k) {
            largest = std::max(largest, std::fabs(caught[k] - caught[k - 1]));
        }
        return largest;
    };
    EXPECT_LE(largestStep(0.535, 0.545), largestStep(0.515, 0.535));
}

} // namespace
} // namespace halcyra
