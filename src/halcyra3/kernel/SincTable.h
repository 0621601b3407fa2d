#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace halcyra::detail {

// Coefficients of the windowed-sinc wavetable read for one band of speeds.
//
// A reading point at table frame i + f (0 <= f < 1) takes taps() frames, from i - taps()/2 + 1
// to i + taps()/2. Their weights come from the row of phase p = floor(f x PHASES) plus
// w = f x PHASES - p times that row's delta to the next phase, so one multiply-add per tap gives
// the weight at the exact fraction. Every phase's weights sum to 1: a constant stays exact.
//
// Band 0 serves speeds below 1: a Kaiser-windowed sinc cut at the table's Nyquist, 20 taps,
// exact at whole frames (speed 1 itself has a table of its own). Band k serves speeds up to
// 2^(k/4): the cutoff falls to the output's Nyquist (1/2 of 2^(-k/4) cycles per table frame)
// and the kernel widens with the speed, so reading faster does not fold the table's top back
// into the output.
class SincTable {
public:
    static constexpr std::size_t PHASES = 256;
    static constexpr std::size_t BANDS = 13; // up to 8 table frames per output frame

    // The table for a speed in table frames per output frame (made on first use; speeds past
    // the last band use the last).
    static const SincTable& forStep(double step);
    // The table for a read at exactly one table frame per output frame, forward or back. Every
    // point of such a read lies at the same fraction between table frames, so the read is a
    // fixed filter of the table and leaves no image: 8 taps, exact at whole frames.
    static const SincTable& forUnitStep();

    std::size_t taps() const { return _taps; } // a multiple of 4
    // taps() weights of a phase, and their deltas to the next phase.
    const float* weights(std::size_t phase) const { return &_weights[phase * _taps]; }
    const float* deltas(std::size_t phase) const { return &_deltas[phase * _taps]; }
    // The same, each value twice in a row: the weights of an interleaved stereo run.
    const float* stereoWeights(std::size_t phase) const { return &_stereoWeights[phase * 2 * _taps]; }
    const float* stereoDeltas(std::size_t phase) const { return &_stereoDeltas[phase * 2 * _taps]; }

    // A Kaiser window of the given beta over taps frames, around a sinc cut at cutoff cycles per
    // table frame (0.5: exact at whole frames).
    SincTable(std::size_t taps, double cutoff, double beta);

private:
    // Values from the start of a 64-byte line on, so that no 4-value load of a mono row and no
    // 8-value load of a stereo row straddles two lines.
    template <class T>
    struct LineAllocator {
        using value_type = T;
        LineAllocator() = default;
        template <class U>
        LineAllocator(const LineAllocator<U>&) {}
        T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
        void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{64}); }
        bool operator==(const LineAllocator&) const = default;
    };
    using Values = std::vector<float, LineAllocator<float>>;

    std::size_t _taps;
    Values _weights, _deltas, _stereoWeights, _stereoDeltas;
};

} // namespace halcyra::detail
