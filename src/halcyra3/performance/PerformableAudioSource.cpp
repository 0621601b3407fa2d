#include "halcyra3/performance/PerformableAudioSource.h"

#include "halcyra3/utils/Error.h"

#include <cmath>
#include <utility>

namespace halcyra {

PerformableAudioSource::PerformableAudioSource(double onset, AudioSourcePtr source, double gainDecibels,
                                               double panPosition)
    : _source(std::move(source)), gain(gainDecibels), pan(panPosition) {
    if (!_source) throw Error("PerformableAudioSource needs a source.");
    setOnset(onset);
}

void PerformableAudioSource::setOnset(double seconds) {
    const double start = std::floor(seconds * rate());
    // A start that is not a number has no place in start order: a list holding one could not be
    // sorted, and its range queries would stop at it and miss every later entry.
    if (std::isnan(start)) throw Error("PerformableAudioSource onset is not a number.");
    _start = start;
}

} // namespace halcyra
