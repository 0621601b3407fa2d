/*
 * Computes a decaying sine from each frame's absolute index, so no oscillator state passes between
 * fills.
 */
#include "halcyra3/generators/ClickGenerator.h"

#include <cmath>
#include <numbers>

namespace halcyra {

ClickGenerator::ClickGenerator(AudioDescriptor descriptor, double frequency)
    : AbstractGenerator(descriptor, DURATION), _frequency(frequency) {}

void ClickGenerator::generateChannel(std::vector<double>& values, int /*channel*/, double /*count*/) {
    const double rate = descriptor().rate();
    const double frames = frameCount();
    // -60 dB is a factor of 0.001, so ln(0.001), about -6.91, is spread evenly over the buffer's
    // frames.
    const double decayPerFrame = std::log(std::pow(10.0, DECAY_DB / 20)) / frames;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Counting from _position keeps phase and decay continuous when the buffer is filled in
        // several steps.
        const double frame = _position + static_cast<double>(i);
        values[i] = std::exp(decayPerFrame * frame) * std::sin(2 * std::numbers::pi * _frequency * frame / rate);
    }
}

} // namespace halcyra
