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

void PerformableAudioSource::setOnset(double seconds) { _start = std::floor(seconds * rate()); }

} // namespace halcyra
