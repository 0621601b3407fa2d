#pragma once

#include "halcyra3/filters/AbstractFilter.h"
#include "halcyra3/kernel/BiquadCoefficients.h"

#include <memory>

namespace halcyra {

/// Filters every block of its source through one fixed biquad (one kernel pass a block), with
/// a memory of its own that carries from block to block: consecutive blocks are filtered as one
/// run. Resetting the filter clears that memory along with the source's position.
class BiquadFilter : public AbstractFilter {
public:
    BiquadFilter(AudioSourcePtr source, const BiquadCoefficients& coefficients);

    const BiquadCoefficients& coefficients() const { return _coefficients; }

    std::unique_ptr<Sample> getSample(double count) override;
    void resetPosition() override;
    /// Reads a clone of the source, from its frame 0, through the same biquad with a clear memory.
    AudioSourcePtr clone() const override;

private:
    BiquadCoefficients _coefficients;
    std::unique_ptr<Sample> _state; ///< made with the first block, at its channel count
};

} // namespace halcyra
