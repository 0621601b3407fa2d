/*
 * Passes blocks through until the source's position crosses the fade start, then multiplies the
 * faded part by the envelope frames that lie under it. The filter keeps no read position of its
 * own: the source's position tells it where in the envelope a block falls. Several filters can
 * therefore share one envelope, each addressing it by frame number.
 */
#include "halcyra3/filters/FadeOutFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

FadeOutFilter::FadeOutFilter(AudioSourcePtr source, EnvelopePtr envelope, double fadeStart)
    : AbstractFilter(std::move(source)), _envelope(std::move(envelope)) {
    if (!_envelope) throw Error("FadeOutFilter needs an envelope.");
    // The two are multiplied frame by frame, so their formats have to match.
    if (!AudioDescriptor::compare(descriptor(), _envelope->descriptor())) {
        throw Error("Incompatible source and envelope descriptors.");
    }
    if (fadeStart < 0) {
        // A source of 10000 frames with an envelope of 4410 starts fading at frame 5590.
        _fadeStart = std::floor(upstream().frameCount() - _envelope->frameCount());
    } else {
        setFadeStart(fadeStart);
    }
    _fadeDuration = std::floor(_envelope->frameCount());
}

double FadeOutFilter::fadeStart() const { return _fadeStart / descriptor().rate(); }
void FadeOutFilter::setFadeStart(double seconds) { _fadeStart = std::floor(seconds * descriptor().rate()); }
void FadeOutFilter::setFadeStartFrame(double frame) { _fadeStart = std::floor(frame); }
double FadeOutFilter::fadeDuration() const { return _fadeDuration / descriptor().rate(); }

double FadeOutFilter::frameCount() const {
    return std::floor(std::min(upstream().frameCount(), _fadeStart + _fadeDuration));
}

std::unique_ptr<Sample> FadeOutFilter::getSample(double count) {
    const double p0 = position();
    auto block = upstream().getSample(count);
    if (!(position() > _fadeStart)) return block;

    // e: the envelope frame under the block's first faded frame.
    double e = p0 - _fadeStart;
    double length = count;
    double offset = 0;
    if (e < 0) { // the fade starts inside the block
        // With a fade start of 1000, a block of 256 frames at 900 has e = -100: its first 100
        // frames stay as they are and the other 156 meet the envelope from frame 0. The next
        // block, at 1156, goes on from envelope frame 156.
        length = e + count;
        offset = _fadeStart - p0;
        e = 0;
    }
    // The envelope is read in place below, so its frames must be rendered first.
    _envelope->fill(e + length);
    block->multiplyInDirectAccessSource(*_envelope, e, 1, offset, length);
    return block;
}

AudioSourcePtr FadeOutFilter::clone() const {
    // The 0 only keeps the constructor from deriving a start from the source's length; the exact
    // frame is copied next.
    auto copy = std::make_shared<FadeOutFilter>(upstream().clone(), _envelope, 0);
    copy->_fadeStart = _fadeStart;
    return copy;
}


std::uint32_t FadeOutFilter::getSamplePointer(double frame) const {
    IDirectAccessSource* direct = directSource();
    if (!direct || !(frame < _fadeStart)) return 0;
    return direct->getSamplePointer(frame);
}

void FadeOutFilter::useSample(double count) {
    // Advancing the source also advances this filter, so a later getSample() finds the right place
    // in the fade.
    if (IDirectAccessSource* direct = directSource()) direct->useSample(count);
}

void FadeOutFilter::fill(double end) {
    if (IDirectAccessSource* direct = directSource()) direct->fill(end);
}

} // namespace halcyra
