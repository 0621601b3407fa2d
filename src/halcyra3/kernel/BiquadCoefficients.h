#pragma once

namespace halcyra {

// Coefficients of a second-order (biquad) filter, normalised so that a0 = 1:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
// Handed to Kernel::biquad unchanged. The designs follow the audio-EQ cookbook (bilinear
// transform with the frequency pre-warped); frequency and rate in hertz, Q the quality factor
// (0.7071 for a Butterworth response), gain in decibels.
struct BiquadCoefficients {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    // Frames of the state buffer a biquad needs: x[n-1], x[n-2], y[n-1], y[n-2] of each channel.
    static constexpr double STATE_FRAMES = 4;

    static BiquadCoefficients lowPass(double frequency, double rate, double q = 0.7071067811865476);
    static BiquadCoefficients highPass(double frequency, double rate, double q = 0.7071067811865476);
    // A bell around frequency: gain decibels at its centre, 0 dB far from it.
    static BiquadCoefficients peaking(double frequency, double rate, double q, double gain);
    // A high shelf of slope 1: 0 dB well below frequency, gain decibels well above, gain / 2 at it.
    static BiquadCoefficients highShelf(double frequency, double rate, double gain);
};

} // namespace halcyra
