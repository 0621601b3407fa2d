/*
 * Adds the sound of sympathetic strings to each block of a stereo mix as it is pulled, and rewinds
 * or clones the strings together with the mix.
 */
#include "instruments/PedalResonanceFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SympatheticStrings.h"

#include <utility>

namespace halcyra {

PedalResonanceFilter::PedalResonanceFilter(AudioSourcePtr source, std::unique_ptr<SympatheticStrings> strings)
    : AbstractFilter(std::move(source)), _strings(std::move(strings)) {
    if (!_strings) throw Error("PedalResonanceFilter needs its strings.");
    if (descriptor().channels() != AudioDescriptor::CHANNELS_STEREO) {
        throw Error("PedalResonanceFilter needs a stereo mix.");
    }
}

PedalResonanceFilter::~PedalResonanceFilter() = default;

std::unique_ptr<Sample> PedalResonanceFilter::getSample(double count) {
    // Taken before the pull, so that it is the frame at which this block begins and not the one
    // after it.
    const double first = position();
    auto block = upstream().getSample(count);
    _strings->resonate(*block, first);
    return block;
}

void PedalResonanceFilter::resetPosition() {
    AbstractFilter::resetPosition();
    _strings->reset();
}

AudioSourcePtr PedalResonanceFilter::clone() const {
    return std::make_shared<PedalResonanceFilter>(upstream().clone(), _strings->fresh());
}

} // namespace halcyra
