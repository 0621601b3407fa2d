#include "halcyra3/filters/DecayFilter.h"

#include "halcyra3/elements/Sample.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

DecayFilter::DecayFilter(AudioSourcePtr source, double fadeStart, double fadeDuration)
    : AbstractFilter(std::move(source)) {
    setFadeStart(fadeStart);
    setFadeDuration(fadeDuration);
}

double DecayFilter::fadeStart() const { return _fadeStart / descriptor().rate(); }
void DecayFilter::setFadeStart(double seconds) { _fadeStart = seconds * descriptor().rate(); }
double DecayFilter::fadeDuration() const { return _fadeDuration / descriptor().rate(); }
void DecayFilter::setFadeDuration(double seconds) { _fadeDuration = seconds * descriptor().rate(); }

double DecayFilter::frameCount() const {
    // The fade's end may be fractional; a length is whole frames.
    return std::floor(std::min(upstream().frameCount(), _fadeStart + _fadeDuration));
}

double DecayFilter::fadeGainAtPosition(double frame) const {
    return frame < _fadeStart ? 0 : MIN_SIGNAL * (frame - _fadeStart) / _fadeDuration;
}

std::unique_ptr<Sample> DecayFilter::getSample(double count) {
    const double p0 = position();
    auto block = upstream().getSample(count);
    const double p1 = position();
    if (!(p1 > _fadeStart)) return block;

    // The ramp starts at the first block frame at or after the fade start, ceil(fade start - p0),
    // and always runs to the block's last frame. With a fractional fade start this leaves the
    // frame it falls in untouched (as direct readers see it) and keeps the whole ramp, start
    // and length, on whole frames inside the block. For a whole fade start it is exactly
    // fade start - p0 with gain 0 there.
    const double first = p0 < _fadeStart ? std::ceil(_fadeStart - p0) : 0;
    const double length = count - first;
    if (!(length > 0)) return block;
    const double from = fadeGainAtPosition(p0 + first);
    const double to = fadeGainAtPosition(p1);
    block->envelope(Mod(from, from, to, to), length, first);
    return block;
}

AudioSourcePtr DecayFilter::clone() const {
    auto copy = std::make_shared<DecayFilter>(upstream().clone());
    copy->_fadeStart = _fadeStart;
    copy->_fadeDuration = _fadeDuration;
    return copy;
}


std::uint32_t DecayFilter::getSamplePointer(double frame) const {
    IDirectAccessSource* direct = directSource();
    if (!direct || !(frame < _fadeStart)) return 0;
    return direct->getSamplePointer(frame);
}

void DecayFilter::useSample(double count) {
    if (IDirectAccessSource* direct = directSource()) direct->useSample(count);
}

void DecayFilter::fill(double end) {
    if (IDirectAccessSource* direct = directSource()) direct->fill(end);
}

} // namespace halcyra
