#include "halcyra3/filters/ReleaseSoundFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

ReleaseSoundFilter::ReleaseSoundFilter(AudioSourcePtr source, EnvelopePtr envelope, double fadeStart,
                                       std::shared_ptr<const Sample> releaseSound, double gain)
    : FadeOutFilter(std::move(source), std::move(envelope), fadeStart), _releaseSound(std::move(releaseSound)),
      _gain(gain) {
    if (!_releaseSound || !AudioDescriptor::compare(descriptor(), _releaseSound->descriptor())) {
        throw Error("A release sound must have its note's rate and channel count.");
    }
}

double ReleaseSoundFilter::holdDecibels(double seconds) { return -10 * std::log10(1 + std::max(0.0, seconds) / HOLD_HALVING); }

double ReleaseSoundFilter::frameCount() const {
    const double faded = FadeOutFilter::frameCount();
    const double thump = fadingFrame();
    if (!(thump < upstream().frameCount())) return faded;
    return std::max(faded, thump + _releaseSound->frameCount());
}

double ReleaseSoundFilter::position() const { return FadeOutFilter::position() + _beyond; }

void ReleaseSoundFilter::resetPosition() {
    FadeOutFilter::resetPosition();
    _beyond = 0;
}

std::unique_ptr<Sample> ReleaseSoundFilter::getSample(double count) {
    const double p0 = position();
    // The source's part: up to the end of the fade (or of the source), then silence.
    const double head = std::clamp(FadeOutFilter::frameCount() - p0, 0.0, count);
    std::unique_ptr<Sample> block;
    if (head == count) {
        block = FadeOutFilter::getSample(count);
    } else {
        block = std::make_unique<Sample>(descriptor(), count);
        if (head > 0) {
            auto faded = FadeOutFilter::getSample(head);
            block->copy(*faded);
            faded->destroy();
        }
        _beyond += count - head;
    }
    // The damper meets the strings where the fade begins to move: at the fade start, or under
    // the sustain pedal where the pedal first lets it fall; brushing them under half pedal, it
    // sounds as much less as the pedal holds it off.
    const double fadeStart = fadingFrame();
    if (fadeStart < upstream().frameCount()) {
        // The release sound's frames under this block: from the fade start on.
        const double from = std::max(p0, fadeStart);
        const double to = std::min(p0 + count, fadeStart + _releaseSound->frameCount());
        if (to > from) {
            const double lifted = pedal() ? 1 - pedal()->depthAt(pedalFrame(fadeStart)) : 1;
            const double factor =
                lifted * AudioUtils::decibelsToFactor(_gain + holdDecibels(fadeStart / descriptor().rate()));
            block->mixInDirectAccessSource(*_releaseSound, from - fadeStart, factor, from - p0, to - from);
        }
    }
    return block;
}

void ReleaseSoundFilter::fill(double end) {
    const double faded = FadeOutFilter::frameCount();
    FadeOutFilter::fill(end < 0 ? faded : std::min(end, faded));
}

AudioSourcePtr ReleaseSoundFilter::clone() const {
    auto copy = std::make_shared<ReleaseSoundFilter>(upstream().clone(), envelope(), 0, _releaseSound, _gain);
    copy->setFadeStartFrame(fadeStartFrame());
    if (pedal()) copy->followPedal(pedal(), pedalFrame(0));
    return copy;
}

} // namespace halcyra
