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
#include <string>
#include <vector>

using namespace halcyra;

namespace {

constexpr double RATE = 44100; // the recordings'
constexpr double AMPLITUDE = 0.5;
constexpr std::size_t SKIP = 4096;     // output frames left out: the read near the table's start
constexpr std::size_t MEASURED = 8192; // output frames measured

std::shared_ptr<Sample> toneRecording(double frequency, double seconds, double rate = RATE) {
    auto recording = std::make_shared<Sample>(AudioDescriptor(static_cast<std::uint32_t>(rate), 2), seconds * rate);
    Sample::ChannelData& data = recording->channelData();
    for (std::size_t f = 0; f < data[0].size(); ++f) {
        data[0][f] = AMPLITUDE * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / rate);
        data[1][f] = -data[0][f];
    }
    recording->invalidateSampleMemory();
    recording->commitChannelData();
    return recording;
}

// The left channel of MEASURED output frames after SKIP, the recording (made at recordingRate)
// read at shift by a source of that output rate.
std::vector<double> shifted(double frequency, double shift, double outputRate, double recordingRate = RATE) {
    SamplerSource source(AudioDescriptor(static_cast<std::uint32_t>(outputRate), 2),
                         toneRecording(frequency, 2.0, recordingRate));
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

// The largest component of the values, sampled at `rate`, in dB relative to the tone at
// `frequency`, leaving out the tone's own main lobe. A four-term Blackman-Harris window keeps
// the tone's leakage 92 dB down outside it.
double largestImage(const std::vector<double>& values, double frequency, double rate) {
    const std::size_t n = values.size();
    std::vector<std::complex<double>> x(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        const double window = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        x[k] = values[k] * window;
    }
    test::fft(x);
    const double binWidth = rate / static_cast<double>(n);
    double tone = 0, largest = 0;
    for (std::size_t b = 0; b <= n / 2; ++b) {
        const bool inTone = std::fabs(static_cast<double>(b) * binWidth - frequency) <= 5 * binWidth;
        double& into = inTone ? tone : largest;
        into = std::max(into, std::abs(x[b]));
    }
    return 20 * std::log10(largest / tone);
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

// Reading slower than the recording's own frames leaves images of each tone at the recording's
// rate minus the tone and beyond, scaled by the speed: at 44,100 Hz a 16 kHz tone has its
// first at 28.1 kHz of the recording's frequencies, which a read at 0.749 (5 semitones down)
// puts at 21 kHz. Every shift down, at either recording rate and either output rate, keeps each
// image 60 dB below its tone, and the tone at its exact pitch and phase.
TEST(PitchShiftImages, ShiftingDownKeepsEveryImage60DbBelowTheToneAtItsExactPitch) {
    ASSERT_EQ(Kernel::instance().interpolation(), Interpolation::Sinc); // the default read
    struct Rates {
        double recording, output;
    };
    const Rates rates[] = {{44100, 44100}, {48000, 48000}, {44100, 48000}, {48000, 44100}};
    for (const Rates& r : rates) {
        for (double semitones : {-1.0, -3.0, -5.0, -12.0, -24.0}) {
            for (double tone : {1000.0, 8000.0, 15000.0, 16000.0}) {
                const double shift = std::exp2(semitones / 12);
                const std::vector<double> out = shifted(tone, shift, r.output, r.recording);
                const double heard = tone * shift; // Hz at the output
                const std::string label = std::to_string(static_cast<int>(r.recording)) + " Hz read at " +
                                          std::to_string(static_cast<int>(r.output)) + " Hz, " +
                                          std::to_string(static_cast<int>(tone)) + " Hz " +
                                          std::to_string(static_cast<int>(semitones)) + " semitones";
                const double image = largestImage(out, heard, r.output);
                RecordProperty(label, std::to_string(image));
                EXPECT_LE(image, -60) << label;

                // The exact tone the shift gives: recording frame step x k at output frame k.
                const double step = shift * r.recording / r.output;
                std::vector<double> exact(MEASURED);
                for (std::size_t k = 0; k < MEASURED; ++k) {
                    const double at = step * static_cast<double>(SKIP + k);
                    exact[k] = AMPLITUDE * std::sin(2 * std::numbers::pi * tone * at / r.recording);
                }
                // A read faster than the recording's frames (a 48 kHz recording at 44,100 Hz, a
                // semitone down) cuts below the output's Nyquist, where 16 kHz loses 1.3 dB.
                const double levelTolerance = step < 1 ? 0.5 : 1.5;
                for (std::size_t half : {0, 1}) { // a pitch off by a little drifts from one half to the next
                    const std::size_t begin = half * MEASURED / 2;
                    const std::complex<double> ratio = test::spectrumAt(out, begin, MEASURED / 2, heard, r.output) /
                                                       test::spectrumAt(exact, begin, MEASURED / 2, heard, r.output);
                    EXPECT_NEAR(std::arg(ratio), 0, 1e-3) << label << ", half " << half;
                    EXPECT_NEAR(20 * std::log10(std::abs(ratio)), 0, levelTolerance) << label << ", half " << half;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Output, PitchShiftFidelity, testing::Values(44100.0, 48000.0),
                         [](const testing::TestParamInfo<double>& param) {
                             return "At" + std::to_string(static_cast<int>(param.param)) + "Hz";
                         });
