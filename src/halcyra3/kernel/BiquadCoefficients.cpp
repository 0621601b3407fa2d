/*
 * Each design gets the cosine and alpha of its frequency from warp(), which also rejects bad
 * arguments, forms six raw filter terms from them and has normalised() divide the other five by
 * a0.
 */
#include "halcyra3/kernel/BiquadCoefficients.h"

#include "halcyra3/utils/Error.h"

#include <cmath>
#include <numbers>

namespace halcyra {
namespace {

struct Warp {
    double cosw;
    double alpha;
};

Warp warp(double frequency, double rate, double q) {
    // Written as negated comparisons so that NaN, which fails each of them, is rejected too.
    if (!(rate > 0) || !(frequency > 0) || !(frequency < rate / 2) || !(q > 0)) {
        throw Error("Biquad design needs 0 < frequency < rate / 2 and Q > 0.");
    }
    // At 12000 Hz and rate 48000, w is pi / 2: cosw is 0 and, with Q 0.7071, alpha is 0.7071.
    // lowPass then gives b0 = 0.5 / 1.7071 = 0.2929.
    const double w = 2 * std::numbers::pi * frequency / rate;
    return {std::cos(w), std::sin(w) / (2 * q)};
}

// With alpha above 0, a0 is positive in each design, so the division is defined.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

BiquadCoefficients BiquadCoefficients::lowPass(double frequency, double rate, double q) {
    const auto [cosw, alpha] = warp(frequency, rate, q);
    return normalised((1 - cosw) / 2, 1 - cosw, (1 - cosw) / 2, 1 + alpha, -2 * cosw, 1 - alpha);
}

BiquadCoefficients BiquadCoefficients::highPass(double frequency, double rate, double q) {
    const auto [cosw, alpha] = warp(frequency, rate, q);
    return normalised((1 + cosw) / 2, -(1 + cosw), (1 + cosw) / 2, 1 + alpha, -2 * cosw, 1 - alpha);
}

BiquadCoefficients BiquadCoefficients::peaking(double frequency, double rate, double q, double gain) {
    const auto [cosw, alpha] = warp(frequency, rate, q);
    // Divided by 40, not 20, because the gain at the centre is a squared: 6 dB gives a = 1.4125
    // and a factor of 1.995.
    const double a = std::pow(10.0, gain / 40);
    return normalised(1 + alpha * a, -2 * cosw, 1 - alpha * a, 1 + alpha / a, -2 * cosw, 1 - alpha / a);
}

BiquadCoefficients BiquadCoefficients::highShelf(double frequency, double rate, double gain) {
    // A gain of 0 makes a 1; numerator and denominator then match and sound passes unchanged.
    const double a = std::pow(10.0, gain / 40);
    // Slope 1 is Q = 1 / sqrt(2) in the cookbook's shelf formula: alpha = sin(w) / 2 * sqrt(2).
    const auto [cosw, alpha] = warp(frequency, rate, std::numbers::sqrt2 / 2);
    const double root = 2 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1) + (a - 1) * cosw + root), -2 * a * ((a - 1) + (a + 1) * cosw),
                      a * ((a + 1) + (a - 1) * cosw - root), (a + 1) - (a - 1) * cosw + root,
                      2 * ((a - 1) - (a + 1) * cosw), (a + 1) - (a - 1) * cosw - root);
}

} // namespace halcyra
