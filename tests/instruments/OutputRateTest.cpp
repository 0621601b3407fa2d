// The piano at a phone's output rate, 48,000 Hz, against the same piano at 44,100 Hz: the same
// pitch on every key, the same notes at the same times, as loud, with the same spectrum, and the
// live path as many frames late.
#include "halcyra/LoudnessMeter.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SampledInstrument.h"
#include "support/Errors.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace halcyra {
namespace {

constexpr double CD = 44100, PHONE = 48000;

const std::shared_ptr<SampledInstrument>& piano(double rate) {
    static std::map<double, std::shared_ptr<SampledInstrument>> pianos;
    auto& piano = pianos[rate];
    if (!piano) piano = HalcyraInstrument::builtInPiano(rate);
    return piano;
}

struct Render {
    double rate;
    std::vector<float> left;
    double loudness; // LUFS
};

// The first `frames` frames of a performance at that rate: the left channel, and the loudness
// of both.
Render rendered(const std::shared_ptr<ListPerformance>& performance, double rate, std::size_t frames) {
    const AudioDescriptor stereo(static_cast<std::uint32_t>(rate), 2);
    AudioPerformer performer(performance, stereo);
    LoudnessMeter meter(stereo);
    Render r{rate, {}, 0};
    while (r.left.size() < frames) {
        auto block = performer.getSample(static_cast<double>(std::min<std::size_t>(4096, frames - r.left.size())));
        meter.add(*block);
        for (double value : block->channelData()[0]) r.left.push_back(static_cast<float>(value));
        block->destroy();
    }
    r.loudness = meter.integrated();
    return r;
}

std::vector<float> note(int ordinal, double rate, double seconds) {
    auto performance = std::make_shared<ListPerformance>();
    performance->addElement(piano(rate)->realize(test::noteOf(ordinal, 0.4, 100)));
    return rendered(performance, rate, static_cast<std::size_t>(seconds * rate)).left;
}

TEST(OutputRate, EveryKeySoundsAtTheSamePitchAt48000HzAsAt44100HzWithinATenthOfACent) {
    // From 50 ms into the note, about 280 ms: the same stretch of time at each rate.
    for (int ordinal = 9; ordinal <= 96; ++ordinal) {
        SCOPED_TRACE(ordinal);
        const double rough = 440 * std::exp2((ordinal - 57) / 12.0);
        double pitch[2];
        for (int i = 0; i < 2; ++i) {
            const double rate = i == 0 ? CD : PHONE;
            const std::vector<float> x = note(ordinal, rate, 0.35);
            pitch[i] = test::fundamental(x, static_cast<std::size_t>(0.05 * rate), static_cast<std::size_t>(0.28 * rate),
                                         rough, rate);
        }
        EXPECT_LT(std::fabs(1200 * std::log2(pitch[1] / pitch[0])), 0.1)
            << pitch[0] << " Hz at 44,100 Hz, " << pitch[1] << " Hz at 48,000 Hz";
    }
}

// Notes one after the other, each alone: loud and soft, cached and long, across the keyboard.
std::shared_ptr<ListPerformance> score(double rate) {
    auto performance = std::make_shared<ListPerformance>();
    for (int i = 0; i < 10; ++i) {
        const double duration = i % 3 == 2 ? 1.6 : 0.3; // long notes pass the cache's length
        performance->addElement(piano(rate)->realize(test::noteOf(15 + 8 * i, duration, 50 + 7 * i, 0.0123 + 2.0 * i)));
    }
    return performance;
}

// Where each note begins, in seconds: its first frame above -80 dBFS after a silent stretch.
std::vector<double> onsets(const Render& r) {
    std::vector<double> found;
    std::size_t quiet = r.left.size();
    for (std::size_t f = 0; f < r.left.size(); ++f) {
        if (std::fabs(r.left[f]) > 1e-4f) {
            if (quiet > 0.1 * r.rate) found.push_back(static_cast<double>(f) / r.rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

TEST(OutputRate, AScoreAt48000HzHasTheSameNotesAtTheSameTimesAsLoudWithTheSameSpectrum) {
    Render renders[2];
    for (int i = 0; i < 2; ++i) {
        const double rate = i == 0 ? CD : PHONE;
        renders[i] = rendered(score(rate), rate, static_cast<std::size_t>(20.5 * rate));
    }

    const std::vector<double> cd = onsets(renders[0]), phone = onsets(renders[1]);
    ASSERT_EQ(cd.size(), 10u);
    ASSERT_EQ(phone.size(), cd.size());
    for (std::size_t n = 0; n < cd.size(); ++n) {
        EXPECT_NEAR(phone[n], cd[n], 1 / CD) << "note " << n;
    }

    EXPECT_NEAR(renders[1].loudness, renders[0].loudness, 0.1);

    // Each note's spectrum over the same quarter second, 20 Hz to 18 kHz, against the strongest
    // component: the two differ by no more than the read's own error.
    for (std::size_t n : {2u, 5u, 9u}) { // a long note, a short one, the highest
        SCOPED_TRACE(n);
        double strongest = 0, worst = 0;
        std::vector<std::complex<double>> spectra[2];
        for (int i = 0; i < 2; ++i) {
            const double rate = renders[i].rate;
            const auto begin = static_cast<std::size_t>((0.05 + 2.0 * static_cast<double>(n)) * rate);
            const auto length = static_cast<std::size_t>(0.25 * rate);
            for (double f = 20; f <= 18000; f += 43) {
                spectra[i].push_back(test::spectrumAt(renders[i].left, begin, length, f, rate) / static_cast<double>(length));
            }
        }
        for (std::size_t k = 0; k < spectra[0].size(); ++k) {
            strongest = std::max(strongest, std::abs(spectra[0][k]));
            worst = std::max(worst, std::abs(std::abs(spectra[1][k]) - std::abs(spectra[0][k])));
        }
        // (-76 to -106 dB; the most near the top of the highest note, where each rate's read
        // band-limits to its own Nyquist.)
        EXPECT_LT(20 * std::log10(worst / strongest), -70);
    }
}

// The live performance's output over 12 blocks of 128 frames, middle C pressed once: stamped
// with the clock as block 3 starts, or at a frame of the output.
std::vector<float> played(double rate, EventTime when) {
    auto clock = std::make_shared<ManualClock>(1000);
    LivePerformance live(piano(rate), clock);
    constexpr double BLOCK = 128;
    std::vector<float> left;
    for (int block = 0; block < 12; ++block) {
        if (block == 3) live.noteOn(60, 100, when);
        auto sample = live.getSample(BLOCK);
        for (double value : sample->channelData()[0]) left.push_back(static_cast<float>(value));
        sample->destroy();
        clock->advance(BLOCK * 1000 / rate);
    }
    return left;
}

TEST(OutputRate, TheLivePathIsAsManyFramesLateAt48000HzAsAt44100Hz) {
    // A key pressed as a block starts sounds one block (the default delay) later, at any rate.
    for (double rate : {CD, PHONE}) {
        SCOPED_TRACE(rate);
        const std::vector<float> pressed = played(rate, EventTime::now());
        EXPECT_EQ(pressed, played(rate, EventTime::frame(3 * 128 + 128)));
        EXPECT_NE(pressed, played(rate, EventTime::frame(3 * 128 + 127)));
    }
}

TEST(OutputRate, AnInstrumentSoundsAtAWholeRateFrom22050To96000Hz) {
    for (double rate : {22050.0, 32000.0, 96000.0}) {
        EXPECT_EQ(piano(rate)->realize(test::noteOf(48, 0.5))->source()->descriptor().rate(), rate);
    }
    for (double rate : {22049.0, 96001.0, 48000.5, 0.0, std::nan("")}) {
        EXPECT_EQ(test::errorOf([&] { HalcyraInstrument::builtInPiano(rate); }).rfind("An instrument sounds at a whole number of frames per second from 22050 to 96000, not ", 0), 0u) << rate;
    }
}

} // namespace
} // namespace halcyra
