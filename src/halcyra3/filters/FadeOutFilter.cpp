/*
 * Multiplies a source by an envelope from a fade start on, and ends it where the envelope runs
 * out. Without a pedal, or with the pedal up throughout, one envelope frame is used per source
 * frame. A followed pedal changes that pace: getSample() then hands the block to pacedFade(),
 * which splits it where the depth changes and asks fadedAt() how much envelope is already used.
 * Fade positions count from the source's frame 0, while pedal queries add _pedalStart to them.
 */
#include "halcyra3/filters/FadeOutFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/Mod.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

FadeOutFilter::FadeOutFilter(AudioSourcePtr source, EnvelopePtr envelope, double fadeStart)
    : AbstractFilter(std::move(source)), _envelope(std::move(envelope)) {
    // Checked first, since the lines below dereference the envelope; descriptor() in turn needs a
    // source to be present.
    if (!_envelope) throw Error("FadeOutFilter needs an envelope.");
    if (!AudioDescriptor::compare(descriptor(), _envelope->descriptor())) {
        throw Error("Incompatible source and envelope descriptors.");
    }
    // A negative start lines the fade up with the source's end: 1000 source frames and a 200-frame
    // envelope give frame 800.
    if (fadeStart < 0) {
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
    double end = _fadeStart + _fadeDuration;
    // With the pedal in play, the end is the seated frame plus the envelope still unused there.
    // With _pedalStart 1000, a 50-frame fade, seated at 1180 and 45 frames used, that is 180 + 5 =
    // 185. If the fade never gets that far, the source's own length decides.
    if (_pedal && !pedalIsUp(end)) {
        const double seated = seatedFrame();
        end = std::isfinite(seated) ? seated - _pedalStart + (_fadeDuration - fadedAt(seated)) : INFINITY;
    }
    return std::floor(std::min(upstream().frameCount(), end));
}

// The pedal-timeline frame by which SEATED_SHARE of the fade is used up, rounded up to a whole
// frame. From there on the envelope runs at pace 1 whatever the pedal does.
double FadeOutFilter::seatedFrame() const {
    return std::ceil(_pedal->frameAfterFade(_pedalStart + _fadeStart, SEATED_SHARE * _fadeDuration));
}

// Envelope frames used up by a pedal-timeline frame: paced by the pedal up to the seated frame,
// then one per frame.
double FadeOutFilter::fadedAt(double frame) const {
    const double from = _pedalStart + _fadeStart;
    const double seated = seatedFrame();
    if (frame > seated) return _pedal->fadeFrames(from, seated) + (frame - seated);
    return _pedal->fadeFrames(from, frame);
}

// startFrame is where this source's frame 0 lies on the pedal's timeline. A null pedal brings back
// the plain fade.
void FadeOutFilter::followPedal(std::shared_ptr<const SustainPedal> pedal, double startFrame) {
    _pedal = std::move(pedal);
    _pedalStart = std::floor(startFrame);
}

double FadeOutFilter::fadingFrame() const {
    if (!_pedal) return _fadeStart;
    return std::ceil(_pedal->firstFadingFrame(_pedalStart + _fadeStart) - _pedalStart);
}

// True when the pedal leaves the fade unchanged up to `end`: it is up at the fade start and has no
// change after it. Overwrites _splits, so its contents don't survive this call.
bool FadeOutFilter::pedalIsUp(double end) const {
    if (_pedal->changeCount() == 0) return true;
    const double from = _pedalStart + _fadeStart;
    if (_pedal->depthAt(from) != 0) return false;
    _pedal->changesBetween(from, _pedalStart + end, _splits);
    return _splits.empty();
}

void FadeOutFilter::pacedFade(Sample& block, double first, double offset, double length) const {
    // In each stretch of one depth the envelope is read at the pedal's pace, on straight lines
    // between its frames.
    const double last = _fadeDuration - 1; // the envelope's last frame
    const double from = _pedalStart + _fadeStart;
    const double start = _pedalStart + first;
    const double end = start + length;
    const double seated = seatedFrame();
    _pedal->changesBetween(start, end, _splits);
    if (seated > start && seated < end) {
        // Inserted in order, because the loop walks the splits forward. A split equal to its
        // neighbour yields an empty stretch, which the loop skips.
        _splits.insert(std::upper_bound(_splits.begin(), _splits.end(), seated), seated);
    }
    _splits.push_back(end);
    // Filled as a whole, since the places read below don't advance with the block's frames.
    _envelope->fill();
    double at = start;
    for (const double until : _splits) {
        const double frames = until - at;
        if (!(frames > 0)) continue;
        const double at0 = offset + (at - start); // the stretch's first frame in the block
        const double faded = fadedAt(at);
        const double pace = at >= seated ? 1 : SustainPedal::pace(_pedal->depthAt(at));
        // Both conditions matter: after an earlier slowdown the pace may be 1 again while the
        // envelope place lags behind the elapsed frames.
        if (pace == 1 && faded == at - from) {
            // Up from the fade start until here: the envelope itself, as without a pedal.
            block.multiplyInDirectAccessSource(*_envelope, faded, 1, at0, frames);
            at = until;
            continue;
        }
        if (pace == 0) {
            // Held where it stands: one factor over the stretch (none at all where it is 1).
            const double factor = envelopeAt(std::min(faded, last));
            // Zero has no finite decibel value, so silence is written directly.
            if (factor == 0) {
                block.setSamples(0, at0, frames);
            } else if (factor != 1) {
                const double decibels = AudioUtils::factorToDecibels(factor);
                block.envelope(Mod(decibels, decibels, decibels, decibels), frames, at0);
            }
            at = until;
            continue;
        }
        double inside = frames; // frames whose place in the envelope lies on it
        if (!(faded <= last)) {
            inside = 0;
        } else if (pace > 0) {
            // Counts the frames whose place is still at or before the last one: with last 99,
            // faded 90 and pace 0.5, floor(18) + 1 = 19, the 19th reading place 99.
            inside = std::min(frames, std::floor((last - faded) / pace) + 1);
        }
        const auto multiply = [&](double place, double step, double blockFrame, double count) {
            if (!(count > 0)) return;
            Sample shape(block.descriptor(), count, false);
            shape.resampleInDirectAccessSource(*_envelope, place, step, 0, count);
            block.multiplyIn(shape, 1, blockFrame);
            shape.destroy();
        };
        multiply(faded, pace, at0, inside);
        // The frames past the envelope's last frame, before the fade's end, keep its last value.
        multiply(last, 0, at0 + inside, frames - inside);
        at = until;
    }
}

// Reads channel 0 at a possibly fractional place. The envelope must already be filled there, as
// pacedFade() sees to.
double FadeOutFilter::envelopeAt(double frame) const {
    Sample value(descriptor(), 1, false);
    value.resampleInDirectAccessSource(*_envelope, frame, 0, 0, 1);
    const double factor = value.getChannelSample(0, 0);
    value.destroy();
    return factor;
}

std::unique_ptr<Sample> FadeOutFilter::getSample(double count) {
    // Taken before the pull, which moves the position on.
    const double p0 = position();
    auto block = upstream().getSample(count);
    if (!(position() > _fadeStart)) return block;

    // e: the envelope frame under the block's first faded frame.
    double e = p0 - _fadeStart;
    double length = count;
    double offset = 0;
    // For a block of 128 frames at 900 and a fade start of 1000, e is -100: the first 100 frames
    // stay as they are and the last 28 are faded from envelope frame 0.
    if (e < 0) { // the fade starts inside the block
        length = e + count;
        offset = _fadeStart - p0;
        e = 0;
    }
    if (_pedal && !pedalIsUp(p0 + offset + length)) {
        pacedFade(*block, p0 + offset, offset, length);
        return block;
    }
    // The multiply reads the envelope in place, so its frames must be rendered first.
    _envelope->fill(e + length);
    block->multiplyInDirectAccessSource(*_envelope, e, 1, offset, length);
    return block;
}

AudioSourcePtr FadeOutFilter::clone() const {
    // The 0 keeps the constructor from deriving a start from the source's length. The frames are
    // then copied directly, avoiding a round trip through seconds; envelope and pedal are shared
    // with the copy.
    auto copy = std::make_shared<FadeOutFilter>(upstream().clone(), _envelope, 0);
    copy->_fadeStart = _fadeStart;
    copy->_pedal = _pedal;
    copy->_pedalStart = _pedalStart;
    return copy;
}


std::uint32_t FadeOutFilter::getSamplePointer(double frame) const {
    IDirectAccessSource* direct = directSource();
    // Faded frames get 0, so a direct reader can't pick up the source's unfaded memory and has to
    // pull them through getSample().
    if (!direct || !(frame < _fadeStart)) return 0;
    return direct->getSamplePointer(frame);
}

void FadeOutFilter::useSample(double count) {
    if (IDirectAccessSource* direct = directSource()) direct->useSample(count);
}

void FadeOutFilter::fill(double end) {
    if (IDirectAccessSource* direct = directSource()) direct->fill(end);
}

} // namespace halcyra
