// How cleanly the default wavetable read shifts a recording's pitch: pure tones recorded at
// 44,100 Hz, played through a SamplerSource at 44,100 Hz and at 48,000 Hz and measured on its
// float output against the tone the shift should give.

#include "instruments/SamplerSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace halcyra;

namespace {

constexpr double RATE = 44100; // the recordings'
constexpr double AMPLITUDE = 0.5;
constexpr std::size_t SKIP = 4096;     // output frames left out: the read near the table's start
constexpr std::size_t MEASURED = 8192; // output frames measured

std::shared_ptr<Sample> toneRecording(double frequency, double seconds) {
    auto recording = std::make_shared<Sample>(AudioDescriptor(44100, 2), seconds * RATE);
    Sample::ChannelData& data = recording->channelData();
    for (std::size_t f = 0; f < data[0].size(); ++f) {
        data[0][f] = AMPLITUDE * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / RATE);
        data[1][f] = -data[0][f];
    }
    recording->invalidateSampleMemory();
    recording->commitChannelData();
    return recording;
}

// The left channel of MEASURED output frames after SKIP, the recording read at shift by a
// source of that output rate.
std::vector<double> shifted(double frequency, double shift, double outputRate) {
    SamplerSource source(AudioDescriptor(static_cast<std::uint32_t>(outputRate), 2), toneRecording(frequency, 2.0));
    source.frequencyShift = shift;
    auto block = source.getSample(static_cast<double>(SKIP + MEASURED));
    const Sample::ChannelData& data = block->channelData();
    std::vector<double> left(data[0].begin() + SKIP, data[0].end());
    for (std::size_t k = 0; k < MEASURED; ++k) EXPECT_EQ(data[1][SKIP + k], -data[0][SKIP + k]);
    block->destroy();
    return left;
}

// The largest component of the values, sampled at `rate`, in dB relative to a tone of AMPLITUDE
// (Hann window), leaving out the bins within 8 of the frequency (none when it is negative).
double largestComponent(const std::vector<double>& values, double leaveOut, double rate) {
    std::vector<std::complex<double>> x(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) /
                                                 static_cast<double>(values.size()));
        x[k] = values[k] * hann;
    }
    test::fft(x);
    const double binWidth = rate / static_cast<double>(values.size());
    double largest = 0;
    for (std::size_t b = 0; b <= values.size() / 2; ++b) {
        if (leaveOut >= 0 && std::fabs(static_cast<double>(b) * binWidth - leaveOut) <= 8 * binWidth) continue;
        largest = std::max(largest, std::abs(x[b]));
    }
    return 20 * std::log10(largest / (AMPLITUDE * static_cast<double>(values.size()) / 4));
}

struct ShiftCase {
    double semitones;
    double minimumSnr; // dB
};

// The output rate the tones are played at: the recordings' own, and a phone's.
class PitchShiftFidelity : public testing::TestWithParam<double> {};

} // namespace

TEST_P(PitchShiftFidelity, ShiftedToneMatchesTheExactlyShiftedToneWithoutSpuriousComponents) {
    ASSERT_EQ(Kernel::instance().interpolation(), Interpolation::Sinc); // the default read
    const double outputRate = GetParam();
    // At the recording's own rate an unshifted tone is the recording itself and an octave down
    // reads exact frames and half frames; at another rate both are reads like any other.
    const bool own = outputRate == RATE;
    const ShiftCase cases[] = {{3, 90}, {-5, 90}, {5, 90}, {9, 90}, {12, 95}, {-12, own ? 110.0 : 90.0}, {0, own ? 140.0 : 90.0}};
    for (const ShiftCase& c : cases) {
        const double shift = std::exp2(c.semitones / 12);
        const std::vector<double> out = shifted(1000, shift, outputRate);
        const double step = shift * RATE / outputRate; // recording frames per output frame
        std::vector<double> error(MEASURED);
        double signal = 0, noise = 0;
        for (std::size_t k = 0; k < MEASURED; ++k) {
            const double at = step * static_cast<double>(SKIP + k); // recording frame read
            const double exact = AMPLITUDE * std::sin(2 * std::numbers::pi * 1000 * at / RATE);
            error[k] = out[k] - exact;
            signal += exact * exact;
            noise += error[k] * error[k];
        }
        const double snr = noise == 0 ? 400 : 10 * std::log10(signal / noise);
        EXPECT_GE(snr, c.minimumSnr) << c.semitones << " semitones";
        if (noise > 0) {
            EXPECT_LE(largestComponent(error, 1000 * shift, outputRate), -90) << c.semitones << " semitones";
        }
    }
}

TEST_P(PitchShiftFidelity, PitchingUpDoesNotFoldTheTopOfTheRecordingBack) {
    // 15 kHz read 12 semitones' worth of recording frames faster than the output's frames is
    // 30 kHz at 44,100 Hz and 32.7 kHz at 48,000 Hz, as far above either output's Nyquist:
    // whatever comes out is an image.
    for (double semitones : {12.0, 10.0, 16.0}) {
        const double shift = std::exp2(semitones / 12) * GetParam() / RATE;
        const std::vector<double> out = shifted(15000, shift, GetParam());
        EXPECT_LE(largestComponent(out, -1, GetParam()), -80) << semitones << " semitones";
    }
}

INSTANTIATE_TEST_SUITE_P(Output, PitchShiftFidelity, testing::Values(44100.0, 48000.0),
                         [](const testing::TestParamInfo<double>& param) {
                             return "At" + std::to_string(static_cast<int>(param.param)) + "Hz";
                         });
