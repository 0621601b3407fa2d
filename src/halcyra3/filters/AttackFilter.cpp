/*
 * Pulls each block from the source, compares the position before and after the pull with the fade
 * length in frames, and lays a decibel ramp over the part inside the fade.
 */
#include "halcyra3/filters/AttackFilter.h"

#include "halcyra3/elements/Sample.h"

#include <cmath>
#include <utility>

namespace halcyra {

AttackFilter::AttackFilter(AudioSourcePtr source, double fadeDuration) : AbstractFilter(std::move(source)) {
    setFadeDuration(fadeDuration);
}

double AttackFilter::fadeDuration() const { return _fadeFrames / descriptor().rate(); }

void AttackFilter::setFadeDuration(double seconds) { _fadeFrames = std::floor(seconds * descriptor().rate()); }

double AttackFilter::fadeGainAtPosition(double frame) const {
    return frame > _fadeFrames ? 0 : MIN_SIGNAL * (1 - frame / _fadeFrames);
}

std::unique_ptr<Sample> AttackFilter::getSample(double count) {
    const double p0 = position();
    auto block = upstream().getSample(count);
    const double p1 = position();
    // A fade of zero frames leaves here too, which keeps fadeGainAtPosition() from dividing by
    // zero.
    if (!(p0 < _fadeFrames)) return block;

    // When the fade ends inside the block, the rest of the block is left as it is.
    const double length = p1 > _fadeFrames ? _fadeFrames - p0 : count;
    // With a fade of 441 frames, the block from 256 to 512 ramps over 185 frames, from about -21
    // dB to 0.
    const double from = fadeGainAtPosition(p0);
    const double to = fadeGainAtPosition(p1);
    block->envelope(Mod(from, from, to, to), length, 0);
    return block;
}

AudioSourcePtr AttackFilter::clone() const {
    auto copy = std::make_shared<AttackFilter>(upstream().clone(), 0);
    // Copied as frames, because a round trip through seconds and floor() could lose one.
    copy->_fadeFrames = _fadeFrames;
    return copy;
}

} // namespace halcyra
