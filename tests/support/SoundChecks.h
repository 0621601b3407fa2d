#pragma once

// What a test needs to know about a recorded stream of one channel: where sound starts, which
// pitch sounds, and where it is silent.

#include <cmath>
#include <cstddef>
#include <vector>

namespace halcyra::test {

// Quieter than this (-80 dBFS) counts as silence.
constexpr float SILENCE = 1e-4f;

// The first frame at or after `from` louder than `floor`, or `samples.size()`. Where nothing
// else sounds the first frame of a note is its first frame that is not 0.
inline std::size_t firstSound(const std::vector<float>& samples, std::size_t from, float floor = 0) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > floor) return i;
    }
    return samples.size();
}

inline float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float loudest = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) loudest = std::fmax(loudest, std::fabs(samples[i]));
    return loudest;
}

// The period, in frames, that repeats best in `length` frames from `from`, searched within a
// few semitones of `expected` (normalised autocorrelation, parabola through the best lag).
inline double period(const std::vector<float>& samples, std::size_t from, std::size_t length, double expected) {
    const auto lo = static_cast<std::size_t>(expected * 0.84), hi = static_cast<std::size_t>(expected * 1.19) + 1;
    std::vector<double> score(hi + 2, -2);
    for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double product = 0, a = 0, b = 0;
        for (std::size_t i = from; i < from + length && i + lag < samples.size(); ++i) {
            product += double(samples[i]) * samples[i + lag];
            a += double(samples[i]) * samples[i];
            b += double(samples[i + lag]) * samples[i + lag];
        }
        score[lag] = a > 0 && b > 0 ? product / std::sqrt(a * b) : -2;
    }
    std::size_t best = lo;
    for (std::size_t lag = lo; lag <= hi; ++lag) {
        if (score[lag] > score[best]) best = lag;
    }
    const double left = score[best - 1], middle = score[best], right = score[best + 1];
    const double curve = left - 2 * middle + right;
    return best + (curve < 0 ? 0.5 * (left - right) / curve : 0.0);
}

// Frames per period of MIDI key `key` at 44,100 frames a second (A4 = key 69 = 440 Hz).
inline double periodOfKey(int key) { return 44100.0 / (440.0 * std::pow(2.0, (key - 69) / 12.0)); }

} // namespace halcyra::test
