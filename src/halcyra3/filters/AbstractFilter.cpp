/*
 * Pulls blocks from an upstream source and passes each channel's values through
 * transformChannel(), which a subclass overrides. Format, length and position are the source's
 * own, so the filter keeps no read position itself.
 */
#include "halcyra3/filters/AbstractFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <utility>

namespace halcyra {

// The qualified call makes plain that no subclass override runs during construction; a null source
// is accepted here.
AbstractFilter::AbstractFilter(AudioSourcePtr source) { AbstractFilter::setSource(std::move(source)); }

void AbstractFilter::setSource(AudioSourcePtr source) {
    _source = std::move(source);
    // Null when the source offers no direct memory access.
    _direct = dynamic_cast<IDirectAccessSource*>(_source.get());
    if (_source) resetPosition();
}

IAudioSource& AbstractFilter::upstream() const {
    // A missing source surfaces here, at first use.
    if (!_source) throw Error("Filter has no source.");
    return *_source;
}

AudioDescriptor AbstractFilter::descriptor() const { return upstream().descriptor(); }
double AbstractFilter::frameCount() const { return upstream().frameCount(); }
double AbstractFilter::position() const { return upstream().position(); }
void AbstractFilter::resetPosition() { upstream().resetPosition(); }

std::unique_ptr<Sample> AbstractFilter::getSample(double count) {
    // Taken before the pull moves the position: at 512 with count 256, start stays 512, the
    // block's first frame.
    const double start = position();
    auto block = upstream().getSample(count);
    Sample::ChannelData& channels = block->channelData();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        transformChannel(channels[c], static_cast<int>(c), start, count);
    }
    // Memory is brought up to date from the vectors, so direct readers see the change too.
    block->invalidateSampleMemory();
    block->commitChannelData();
    return block;
}

AudioSourcePtr AbstractFilter::clone() const { throw Error("clone() not overridden"); }

void AbstractFilter::transformChannel(std::vector<double>& /*values*/, int /*channel*/, double /*start*/,
                                      double /*count*/) {
    throw Error("transformChannel() not overridden");
}

} // namespace halcyra
