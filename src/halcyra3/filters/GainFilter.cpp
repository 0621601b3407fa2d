/*
 * Scales each pulled block in place, converting the gain from decibels to a factor on every
 * request, so that a changed gain takes effect with the next block.
 */
#include "halcyra3/filters/GainFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/AudioUtils.h"

#include <utility>

namespace halcyra {

GainFilter::GainFilter(AudioSourcePtr source, double decibels) : AbstractFilter(std::move(source)), gain(decibels) {}

std::unique_ptr<Sample> GainFilter::getSample(double count) {
    auto block = upstream().getSample(count);
    block->changeGain(AudioUtils::decibelsToFactor(gain));
    return block;
}

AudioSourcePtr GainFilter::clone() const { return std::make_shared<GainFilter>(upstream().clone(), gain); }

} // namespace halcyra
