// The built-in piano's loudness is even where one recording's zone meets the next: the
// A-weighted level of every key's first 300 ms at velocity 80, chain gain included.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr std::size_t FRAMES = 13230; // 300 ms
constexpr std::size_t FFT_SIZE = 16384;

// A-weighted energy of the first 300 ms of one key's note, in dB (both channels).
double keyLevel(SampledInstrument& piano, int ordinal) {
    const auto placed = piano.realize(test::noteOf(ordinal, 1.0, 80));
    EXPECT_TRUE(placed) << ordinal;
    if (!placed) return 0;
    auto block = placed->source()->getSample(static_cast<double>(FRAMES));
    const Sample::ChannelData& data = block->channelData();
    double energy = 0;
    for (const auto& channel : data) {
        std::vector<std::complex<double>> x(FFT_SIZE);
        for (std::size_t k = 0; k < FRAMES; ++k) x[k] = channel[k];
        test::fft(x);
        for (std::size_t b = 1; b < FFT_SIZE / 2; ++b) {
            energy += std::norm(x[b]) * test::aWeightPower(static_cast<double>(b) * RATE / FFT_SIZE);
        }
    }
    block->destroy();
    return 10 * std::log10(energy) + placed->gain;
}

} // namespace

TEST(PianoLevels, AWeightedLevelStepsByAtMostOneDecibelAcrossEveryZoneBoundary) {
    const auto piano = HalcyraInstrument::builtInPiano();
    const auto& ranges = piano->pitchRanges("normal");
    auto rangeOf = [&](int ordinal) {
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            if (ranges[r]->matchesPitch(Pitch(ordinal))) return static_cast<int>(r);
        }
        return -1;
    };
    int boundaries = 0;
    double previous = keyLevel(*piano, 9); // A0
    for (int ordinal = 10; ordinal <= 96; ++ordinal) { // to C8
        const double level = keyLevel(*piano, ordinal);
        ASSERT_GE(rangeOf(ordinal), 0) << ordinal;
        if (rangeOf(ordinal) != rangeOf(ordinal - 1)) {
            ++boundaries;
            EXPECT_LE(std::fabs(level - previous), 1.0) << "between keys " << ordinal - 1 << " and " << ordinal;
        }
        previous = level;
    }
    EXPECT_EQ(boundaries, 10); // eleven zones
}

} // namespace halcyra
