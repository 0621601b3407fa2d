#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halcyra::detail {

// Coefficients of the windowed-sinc wavetable read for one band of speeds.
//
// A reading point at table frame i + f (0 <= f < 1) takes taps() frames, from i - taps()/2 + 1
// to i + taps()/2. Their weights come from the row of phase p = floor(f x PHASES) plus
// w = f x PHASES - p times that row's delta to the next phase, so one multiply-add per tap gives
// the weight at the exact fraction. Every phase's weights sum to 1: a constant stays exact.
//
// Band 0 serves speeds up to 1: a Kaiser-windowed sinc cut at the table's Nyquist, 8 taps,
// exact at whole frames. Band k serves speeds up to 2^(k/4): the cutoff falls to the output's
// Nyquist (1/2 of 2^(-k/4) cycles per table frame) and the kernel widens with the speed, so
// reading faster does not fold the table's top back into the output.
class SincTable {
public:
    static constexpr std::size_t PHASES = 256;
    static constexpr std::size_t BANDS = 13; // up to 8 table frames per output frame

    // The table for a speed in table frames per output frame (made on first use; speeds past
    // the last band use the last).
    static const SincTable& forStep(double step);

    std::size_t taps() const { return _taps; } // a multiple of 4
    // taps() weights of a phase, and their deltas to the next phase.
    const float* weights(std::size_t phase) const { return &_weights[phase * _taps]; }
    const float* deltas(std::size_t phase) const { return &_deltas[phase * _taps]; }
    // The same, each value twice in a row: the weights of an interleaved stereo run.
    const float* stereoWeights(std::size_t phase) const { return &_stereoWeights[phase * 2 * _taps]; }
    const float* stereoDeltas(std::size_t phase) const { return &_stereoDeltas[phase * 2 * _taps]; }

    explicit SincTable(std::size_t band);

private:
    std::size_t _taps;
    std::vector<float> _weights, _deltas, _stereoWeights, _stereoDeltas;
};

} // namespace halcyra::detail
