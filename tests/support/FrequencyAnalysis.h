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

// The share of the power of values[from, from + size) (size a power of two, sampled at `rate`)
// that lies within 3 % of a partial of f0: within a quarter tone, as a string's upper partials
// run sharp of its harmonics.
inline double shareAtPartials(const std::vector<double>& values, std::size_t from, std::size_t size, double f0,
                              double rate) {
    const std::vector<double> power = powerSpectrum(std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(from),
                                                                        values.begin() + static_cast<std::ptrdiff_t>(from + size)),
                                                    size);
    double atPartials = 0, all = 0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double f = static_cast<double>(b) * rate / static_cast<double>(size);
        const double partial = std::round(f / f0);
        if (partial >= 1 && std::fabs(f - partial * f0) < 0.03 * partial * f0) atPartials += power[b];
        all += power[b];
    }
    return atPartials / all;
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

// One partial of a tone: its frequency in Hz and the power of the Hann-windowed spectrum there.
struct Partial {
    double frequency;
    double power;
};

// Partials 1 to `count` of a tone in x[begin, begin + span) whose fundamental is about f0, each
// as fundamental() finds it, with two differences. Partial n is the strongest peak from 3%
// below n f0 to 12% above (a string's stiffness puts its partials sharp of its harmonics), found
// on the spectrum of the first window zero-padded to twice its length or more. And the phase
// refinement is repeated (up to 16 times, until it moves less than a micro-hertz), each time at
// the frequency the last one gave, so that it settles
// where it gives that frequency back: a partial of two close components (the strings of one key
// beating) gives a frequency that depends on where its phase is read, and the one read at itself
// is the same wherever the search began, so a render of a recording at another speed measures
// the same.
// tools/make-grand-piano measures the grand piano's recordings so.
template <class Value>
std::vector<Partial> partialsOf(const std::vector<Value>& x, std::size_t begin, std::size_t span, double f0,
                                int count, double rate) {
    constexpr int REFINEMENTS = 16;
    constexpr double SETTLED = 1e-6; // Hz: a refinement that moves the frequency less ends them
    const std::size_t length = span * 2 / 3, hop = span / 3;
    std::vector<double> first(length), second(length);
    for (std::size_t t = 0; t < length; ++t) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(length));
        first[t] = hann * double{x[begin + t]};
        second[t] = hann * double{x[begin + hop + t]};
    }
    const auto spectrum = [&](const std::vector<double>& windowed, double f) {
        const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * f / rate);
        std::complex<double> rotation = 1, sum = 0;
        for (const double value : windowed) {
            sum += value * rotation;
            rotation *= turn;
        }
        return sum;
    };
    std::size_t size = 1;
    while (size < 2 * length) size <<= 1;
    std::vector<std::complex<double>> padded(first.begin(), first.end());
    padded.resize(size);
    fft(padded);

    const double bin = rate / static_cast<double>(length);
    std::vector<Partial> partials;
    for (int n = 1; n <= count; ++n) {
        std::size_t best = 0;
        for (std::size_t b = 1; b < size / 2; ++b) {
            const double f = static_cast<double>(b) * rate / static_cast<double>(size);
            if (f >= 0.97 * n * f0 && f <= 1.12 * n * f0 && (best == 0 || std::norm(padded[b]) > std::norm(padded[best]))) {
                best = b;
            }
        }
        const double coarse = static_cast<double>(best) * rate / static_cast<double>(size);
        const double below = std::log(std::abs(spectrum(first, coarse - bin)));
        const double at = std::log(std::abs(spectrum(first, coarse)));
        const double above = std::log(std::abs(spectrum(first, coarse + bin)));
        const double curvature = below - 2 * at + above;
        double frequency = curvature < 0 ? coarse + 0.5 * bin * (below - above) / curvature : coarse;
        for (int k = 0; k < REFINEMENTS; ++k) {
            const double advance = std::arg(spectrum(second, frequency) / spectrum(first, frequency));
            const double expected = 2 * std::numbers::pi * frequency * static_cast<double>(hop) / rate;
            const double change =
                std::remainder(advance - expected, 2 * std::numbers::pi) * rate / (2 * std::numbers::pi * static_cast<double>(hop));
            frequency += change;
            if (std::fabs(change) < SETTLED) break;
        }
        partials.push_back({frequency, std::norm(spectrum(first, frequency))});
    }
    return partials;
}

} // namespace halcyra::test
