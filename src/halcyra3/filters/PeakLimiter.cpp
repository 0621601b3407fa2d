/*
 * Limits each pulled block in place and hands the gain it ends on to the next, so recovery
 * continues across block borders.
 */
#include "halcyra3/filters/PeakLimiter.h"

#include "halcyra3/elements/Sample.h"

#include <cmath>
#include <utility>

namespace halcyra {

PeakLimiter::PeakLimiter(AudioSourcePtr source) : AbstractFilter(std::move(source)) {}

std::unique_ptr<Sample> PeakLimiter::getSample(double count) {
    auto block = upstream().getSample(count);
    // At 44,100 Hz this is 1 - exp(-1 / 2205), about 0.00045 per frame.
    const double recovery = 1 - std::exp(-1 / (RECOVERY * descriptor().rate()));
    _gain = block->limit(THRESHOLD, recovery, _gain);
    return block;
}

void PeakLimiter::resetPosition() {
    AbstractFilter::resetPosition();
    _gain = 1;
}

AudioSourcePtr PeakLimiter::clone() const { return std::make_shared<PeakLimiter>(upstream().clone()); }

} // namespace halcyra
