/*
 * Measures the gated loudness of a piece fed in blocks. add() runs each block through the two
 * weighting filters and sums its energy into steps of fixed length; integrated() slides a window
 * over the steps and averages the windows that pass a gate, in two rounds. Blocks must come in
 * playing order, since the filter states and the last, partly filled step carry over from one to
 * the next.
 */
#include "halcyra/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace halcyra {
namespace {

// The K-weighting stages, designed for any rate from their analogue prototypes (at 48 kHz they
// give the coefficients BS.1770 tabulates).
BiquadCoefficients shelfFor(double rate) {
    const double k = std::tan(std::numbers::pi * 1681.974450955533 / rate);
    const double q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

BiquadCoefficients highPassFor(double rate) {
    const double k = std::tan(std::numbers::pi * 38.13547087602444 / rate);
    const double q = 0.5003270373238773;
    const double a0 = 1 + k / q + k * k;
    // The numerator 1, -2, 1 sums to 0, so a constant offset is filtered out.
    return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

double loudnessOf(double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); }

} // namespace

LoudnessMeter::LoudnessMeter(AudioDescriptor descriptor)
    : _descriptor(descriptor), _shelf(shelfFor(descriptor.rate())), _highPass(highPassFor(descriptor.rate())),
      _shelfState(std::make_unique<Sample>(descriptor, BiquadCoefficients::STATE_FRAMES)),
      _highPassState(std::make_unique<Sample>(descriptor, BiquadCoefficients::STATE_FRAMES)),
      _stepLength(std::round(SECONDS_PER_STEP * descriptor.rate())) {}

void LoudnessMeter::add(const Sample& block) {
    Sample weighted(_descriptor, block.frameCount());
    // Filtered on a copy, so the caller's block stays as it is.
    weighted.copy(block);
    weighted.biquadCascade(*_shelfState, _shelf, *_highPassState, _highPass);
    for (double done = 0; done < block.frameCount();) {
        if (_stepFrames.empty() || _stepFrames.back() == _stepLength) {
            _stepEnergy.push_back(0);
            _stepFrames.push_back(0);
        }
        // Stops at the end of the step or of the block: with steps of 4800 frames and 3000 in the
        // last one, a block of 4000 is split into 1800 and 2200.
        const double n = std::min(_stepLength - _stepFrames.back(), block.frameCount() - done);
        _stepEnergy.back() += weighted.measureEnergy(done, n);
        _stepFrames.back() += n;
        done += n;
    }
    weighted.destroy();
}

double LoudnessMeter::integrated() const {
    std::vector<double> windows; // mean squares
    const std::size_t steps = _stepEnergy.size();
    // A piece shorter than a window is measured as one window of the steps it has; with no steps
    // there are no windows.
    const std::size_t span = std::min<std::size_t>(STEPS_PER_WINDOW, steps);
    for (std::size_t first = 0; span > 0 && first + span <= steps; ++first) {
        double energy = 0;
        double frames = 0;
        for (std::size_t i = first; i < first + span; ++i) {
            energy += _stepEnergy[i];
            frames += _stepFrames[i];
        }
        if (frames > 0) windows.push_back(energy / frames);
    }
    const auto gatedMean = [&](double gate) {
        double sum = 0;
        std::size_t n = 0;
        for (const double z : windows) {
            if (z > 0 && loudnessOf(z) > gate) {
                sum += z;
                ++n;
            }
        }
        return n > 0 ? sum / static_cast<double>(n) : 0.0;
    };
    const double absolute = gatedMean(-70);
    if (absolute <= 0) return -std::numeric_limits<double>::infinity();
    // A first mean of -20 sets the second gate at -30, so quiet passages do not pull the result
    // down.
    const double relative = gatedMean(loudnessOf(absolute) - 10);
    return relative > 0 ? loudnessOf(relative) : -std::numeric_limits<double>::infinity();
}

} // namespace halcyra
