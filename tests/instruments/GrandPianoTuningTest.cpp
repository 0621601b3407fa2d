// The grand piano's pitch as a listener hears it, measured on its renders the way
// tools/make-grand-piano measures its recordings: every key at equal temperament by default,
// though the piano it was recorded from was tuned stretched, and on the stretched curve when
// the instrument is set to it.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SamplerSource.h"
#include "instruments/SympatheticStrings.h"
#include "music/Tuning.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace halcyra {
namespace {

// The recordings' own rate: a rendered frame and a recording frame are as long.
constexpr double RATE = 48000;
constexpr int A0 = 9;
constexpr int C8 = 96;
// Where in a recording its pitch is measured (recording frames from the zone's start), as
// make-grand-piano measures the roots: 0.1 s to 0.7 s into the note.
constexpr double FROM = 0.1 * RATE;
constexpr double SPAN = 0.6 * RATE;
constexpr double HEARD_RANGE = 30; // dB

// Cents from the key's equal-tempered pitch to the pitch its note is heard at: the mean of what
// its partials 1 to 3 each make the fundamental, weighted by their power, leaving out those more
// than HEARD_RANGE dB below the strongest (too weak to count, or to be measured). Measured over the
// stretch of the recording the root was measured on, which the key's shift makes shorter or
// longer in the render, so that the same sound is measured at every key of a zone.
double heardCents(SampledInstrument& piano, int ordinal) {
    const auto placed = piano.realize(test::noteOf(ordinal, 30, piano.recordedVelocity));
    EXPECT_TRUE(placed) << ordinal;
    if (!placed) return NAN;
    const double shift = test::samplerOf(placed->source())->frequencyShift;
    const auto from = static_cast<std::size_t>(std::lround(FROM / shift));
    const auto span = static_cast<std::size_t>(std::lround(SPAN / shift));
    auto block = placed->source()->getSample(static_cast<double>(from + span));
    const std::vector<double> note = block->channelData().front();
    block->destroy();

    const double f0 = 440 * std::pow(2.0, (ordinal - 57) / 12.0);
    const std::vector<test::Partial> partials = test::partialsOf(note, from, span, f0, 3, RATE);
    double strongest = 0;
    for (const test::Partial& partial : partials) strongest = std::fmax(strongest, partial.power);
    double weighted = 0, power = 0;
    for (std::size_t k = 0; k < partials.size(); ++k) {
        if (partials[k].power < strongest * std::pow(10.0, -HEARD_RANGE / 10)) continue;
        const double n = static_cast<double>(k + 1);
        weighted += partials[k].power * 1200 * std::log2(partials[k].frequency / n / f0);
        power += partials[k].power;
    }
    return weighted / power;
}

std::shared_ptr<SampledInstrument> grandPiano() { return HalcyraInstrument::builtInGrandPiano(RATE); }

TEST(GrandPianoTuning, EveryKeyIsHeardWithinATenthOfACentOfEqualTemperamentByDefault) {
    const auto piano = grandPiano();
    ASSERT_EQ(piano->tuning(), Tuning::EQUAL);
    std::ostringstream off;
    double worst = 0;
    for (int ordinal = A0; ordinal <= C8; ++ordinal) {
        const double cents = heardCents(*piano, ordinal);
        if (!(std::fabs(cents) <= 0.1)) off << " " << ordinal << ": " << cents;
        worst = std::fmax(worst, std::fabs(cents));
    }
    EXPECT_EQ(off.str(), "") << "keys heard more than 0.1 cent off equal temperament";
    RecordProperty("worstCents", std::to_string(worst));
}

struct StretchCase {
    const char* key;
    int ordinal;
    double cents; // off equal temperament when stretched
};

// The stretched curve: a cubic either side of A4, -30 cents at A0 and +30 at C8.
const StretchCase STRETCHES[] = {
    {"A0", 9, -30.0},          {"C1", 12, -30.0 * 0.823974609375}, {"A1", 21, -30.0 * 0.421875},
    {"A2", 33, -30.0 * 0.125}, {"A3", 45, -30.0 * 0.015625},       {"C4", 48, -30.0 * 0.006591796875},
    {"A4", 57, 0.0},           {"C5", 60, 30.0 * 27.0 / 59319},    {"A5", 69, 30.0 * 1728.0 / 59319},
    {"A6", 81, 30.0 * 13824.0 / 59319}, {"A7", 93, 30.0 * 46656.0 / 59319}, {"C8", 96, 30.0},
};

TEST(GrandPianoTuning, TheCurvesPutKeysOffEqualTemperamentByTheirCents) {
    for (const StretchCase& key : STRETCHES) {
        EXPECT_EQ(tuningCents(Tuning::EQUAL, Pitch(key.ordinal)), 0) << key.key;
        EXPECT_NEAR(tuningCents(Tuning::STRETCHED, Pitch(key.ordinal)), key.cents, 1e-12) << key.key;
    }
}

TEST(GrandPianoTuning, StretchedKeysAreHeardOnTheStretchedCurve) {
    const auto piano = grandPiano();
    piano->setTuning(Tuning::STRETCHED);
    for (const StretchCase& key : STRETCHES) {
        EXPECT_NEAR(heardCents(*piano, key.ordinal), key.cents, 0.1) << key.key;
    }
}

TEST(GrandPianoTuning, SettingTheTuningReachesPitchesAlreadyRendered) {
    const auto piano = grandPiano();
    // A short plain note: its pitch's rendering is shared by every later note of that pitch.
    const auto shiftOf = [&] {
        const auto placed = piano->realize(test::noteOf(A0, 0.5));
        return test::samplerOf(placed->source())->frequencyShift;
    };
    const double equal = shiftOf();
    piano->setTuning(Tuning::STRETCHED);
    EXPECT_NEAR(1200 * std::log2(shiftOf() / equal), -30, 1e-9);
    piano->setTuning(Tuning::EQUAL);
    EXPECT_DOUBLE_EQ(shiftOf(), equal);

    // A hard strike's brightness too, which comes from its pitch's rendering: as from a piano
    // that was stretched before it played.
    const auto bright = [](SampledInstrument& instrument) {
        const auto placed = instrument.realize(test::noteOf(A0, 0.5, 127));
        return placed->source()->getSample(8820)->channelData();
    };
    bright(*piano);
    piano->setTuning(Tuning::STRETCHED);
    const auto stretched = grandPiano();
    stretched->setTuning(Tuning::STRETCHED);
    EXPECT_EQ(bright(*piano), bright(*stretched));
}

TEST(GrandPianoTuning, SettingTheTuningRetunesTheSympatheticStringsAlreadyMade) {
    const auto piano = grandPiano();
    auto pedal = std::make_shared<SustainPedal>();
    pedal->set(0, 1);
    const std::unique_ptr<SympatheticStrings> before = piano->sympatheticStrings(pedal);
    const std::vector<double> equal = before->frequencies();
    piano->setTuning(Tuning::STRETCHED);
    const std::unique_ptr<SympatheticStrings> after = piano->sympatheticStrings(pedal);
    ASSERT_EQ(after->frequencies().size(), equal.size());
    for (std::size_t i = 0; i < equal.size(); ++i) { // from A0 up
        const Pitch key(A0 + static_cast<int>(i));
        EXPECT_NEAR(1200 * std::log2(after->frequencies()[i] / equal[i]), tuningCents(Tuning::STRETCHED, key), 1e-9);
    }
    // Rung by the same stretched notes, the strings made before ring as those made after, and
    // not as strings left at equal temperament.
    const auto rung = [&](SympatheticStrings& strings) {
        auto list = std::make_shared<ListPerformance>();
        list->addElement(piano->realize(test::noteOf(21, 1))); // A1, 12.7 cents flat
        AudioPerformer mix(list, AudioDescriptor(static_cast<std::uint32_t>(RATE), 2));
        std::vector<double> left;
        for (double at = 0; at < 1.5 * RATE; at += 4096) {
            auto block = mix.getSample(4096);
            strings.resonate(*block, at);
            left.insert(left.end(), block->channelData()[0].begin(), block->channelData()[0].end());
            block->destroy();
        }
        return left;
    };
    SympatheticStrings unchanged(equal, piano->rate(), *piano->pedalResonance, pedal);
    const std::vector<double> retuned = rung(*before);
    EXPECT_EQ(retuned, rung(*after));
    EXPECT_NE(retuned, rung(unchanged));
}

TEST(GrandPianoTuning, TuningsHaveTheirNames) {
    for (const Tuning tuning : {Tuning::EQUAL, Tuning::STRETCHED}) {
        EXPECT_EQ(tuningNamed(tuningName(tuning)), tuning);
    }
    EXPECT_EQ(tuningName(Tuning::STRETCHED), "stretched");
    for (const char* other : {"", "Equal", "stretch", "stretched "}) EXPECT_EQ(tuningNamed(other), std::nullopt) << other;
}

} // namespace
} // namespace halcyra
