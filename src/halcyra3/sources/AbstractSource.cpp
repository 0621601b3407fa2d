/*
 * Builds whole blocks out of per-channel generation. getSample() allocates the block, lets
 * generateChannel() fill a zeroed buffer for each channel, commits it and advances the position
 * last. generateChannel() and clone() throw here, so a class that leaves them inherited fails when
 * they are called, not when it is constructed.
 */
#include "halcyra3/sources/AbstractSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <cmath>
#include <cstddef>

namespace halcyra {

AbstractSource::AbstractSource(AudioDescriptor descriptor, double duration, double initialAmplitude)
    : amplitude(initialAmplitude), _descriptor(descriptor), _duration(duration) {}

double AbstractSource::frameCount() const { return std::floor(duration() * _descriptor.rate()); }

std::unique_ptr<Sample> AbstractSource::getSample(double count) {
    // The block comes first: a negative count fails there, before anything moves.
    auto block = std::make_unique<Sample>(_descriptor, count);
    const auto frames = static_cast<std::size_t>(std::floor(count));
    for (std::uint32_t c = 0; c < _descriptor.channels(); ++c) {
        std::vector<double> values(frames, 0.0);
        generateChannel(values, static_cast<int>(c), count);
        block->commitSlice(values, static_cast<int>(c), 0);
    }
    // Reached only once every channel has been generated, so a generator that throws leaves the
    // position where it was.
    _position += count;
    return block;
}

AudioSourcePtr AbstractSource::clone() const { throw Error("clone() not overridden"); }

void AbstractSource::generateChannel(std::vector<double>& /*values*/, int /*channel*/, double /*count*/) {
    throw Error("generateChannel() not overridden");
}

} // namespace halcyra
