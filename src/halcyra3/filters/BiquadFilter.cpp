/*
 * Pulls each block from upstream and runs the biquad over it in place, with _state handing the
 * filter's history from one getSample() to the next.
 */
#include "halcyra3/filters/BiquadFilter.h"

#include "halcyra3/elements/Sample.h"

#include <utility>

namespace halcyra {

BiquadFilter::BiquadFilter(AudioSourcePtr source, const BiquadCoefficients& coefficients)
    : AbstractFilter(std::move(source)), _coefficients(coefficients) {}

std::unique_ptr<Sample> BiquadFilter::getSample(double count) {
    auto block = upstream().getSample(count);
    if (!_state) {
        _state = std::make_unique<Sample>(block->descriptor(), BiquadCoefficients::STATE_FRAMES);
    }
    block->biquad(*_state, _coefficients);
    return block;
}

void BiquadFilter::resetPosition() {
    AbstractFilter::resetPosition();
    // Dropped rather than zeroed: the next getSample() then builds it from that block's
    // descriptor, whatever format the source has by then.
    _state.reset();
}

AudioSourcePtr BiquadFilter::clone() const { return std::make_shared<BiquadFilter>(upstream().clone(), _coefficients); }

} // namespace halcyra
