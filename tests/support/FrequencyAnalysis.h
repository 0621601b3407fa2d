#pragma once

// A radix-2 FFT for tests that measure spectra (levels, images, spurious components), and the
// frequency of a tone's fundamental partial.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace halcyra::test {

// In place; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= turn) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

// The A-weighting's gain at f Hz, as a power factor (0 dB at 1 kHz).
inline double aWeightPower(double f) {
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    const double gain = ra * std::pow(10.0, 2.0 / 20.0);
    return gain * gain;
}

// The power spectrum of values (zero-padded to size, a power of two), bins 0 to size / 2 - 1.
inline std::vector<double> powerSpectrum(const std::vector<double>& values, std::size_t size) {
    std::vector<std::complex<double>> x(size);
    for (std::size_t k = 0; k < values.size() && k < size; ++k) x[k] = values[k];
    fft(x);
    std::vector<double> power(size / 2);
    for (std::size_t b = 0; b < power.size(); ++b) power[b] = std::norm(x[b]);
    return power;
}

// The Hann-windowed spectrum of x[begin, begin + length), sampled at `rate`, at one frequency.
template <class Value>
std::complex<double> spectrumAt(const std::vector<Value>& x, std::size_t begin, std::size_t length, double frequency,
                                double rate) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * frequency / rate);
    std::complex<double> rotation = 1, sum = 0;
    for (std::size_t t = 0; t < length; ++t) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(length));
        sum += hann * double{x[begin + t]} * rotation;
        rotation *= turn;
    }
    return sum;
}

// The frequency of the fundamental partial of a tone in x[begin, begin + span), given a rough
// value within 4%. The spectral peak near the rough value, located between grid points by a
// parabola, is refined by the phase the partial advances between two windows a third of the
// span apart: a measure of the partial's own frequency, whatever the other partials do.
template <class Value>
double fundamental(const std::vector<Value>& x, std::size_t begin, std::size_t span, double rough, double rate) {
    const std::size_t length = span * 2 / 3, hop = span / 3;
    const double bin = rate / static_cast<double>(length);
    double best = rough;
    double bestLevel = -1;
    for (double f = rough * 0.96; f <= rough * 1.04; f += bin) {
        const double level = std::abs(spectrumAt(x, begin, length, f, rate));
        if (level > bestLevel) {
            bestLevel = level;
            best = f;
        }
    }
    const double below = std::log(std::abs(spectrumAt(x, begin, length, best - bin, rate)));
    const double at = std::log(bestLevel);
    const double above = std::log(std::abs(spectrumAt(x, begin, length, best + bin, rate)));
    const double curvature = below - 2 * at + above;
    const double peak = curvature < 0 ? best + 0.5 * bin * (below - above) / curvature : best;

    const double advance =
        std::arg(spectrumAt(x, begin + hop, length, peak, rate) / spectrumAt(x, begin, length, peak, rate));
    const double expected = 2 * std::numbers::pi * peak * static_cast<double>(hop) / rate;
    const double offset = std::remainder(advance - expected, 2 * std::numbers::pi);
    return peak + offset * rate / (2 * std::numbers::pi * static_cast<double>(hop));
}

} // namespace halcyra::test
