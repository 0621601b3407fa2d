/*
 * Stretches one exponential table over the whole buffer. fill() replaces the base version and does
 * not use generateChannel(): it has the table made on first need, resamples it into the stretch
 * past _position, then advances _position.
 */
#include "halcyra3/generators/FadeEnvelopeGenerator.h"

#include "halcyra3/utils/AudioUtils.h"

#include <cmath>
#include <utility>

namespace halcyra {

FadeEnvelopeGenerator::FadeEnvelopeGenerator(AudioDescriptor descriptor, double duration, std::string type)
    : AbstractGenerator(descriptor, duration), _type(std::move(type)) {}

void FadeEnvelopeGenerator::fill(double target) {
    target = clampTarget(target);
    if (!(target > _position)) return;
    generateEnvelope(_position, target - _position);
    _position = target;
}

void FadeEnvelopeGenerator::destroy() {
    if (_envTable) _envTable->destroy();
    AbstractGenerator::destroy();
}

void FadeEnvelopeGenerator::generateTable() {
    _envTable = std::make_unique<Sample>(descriptor(), TABLE_FRAMES);
    if (_type == FADE_IN) {
        generateExponentialTable(*_envTable, AudioUtils::MINIMUM_SIGNAL, 1);
    } else if (_type == FADE_OUT) {
        generateExponentialTable(*_envTable, 1, AudioUtils::MINIMUM_SIGNAL);
    }
}

void FadeEnvelopeGenerator::generateEnvelope(double from, double count) {
    if (!_envTable) generateTable();
    const double frames = frameCount();
    const double span = TABLE_FRAMES - 1;
    const double step = span / frames;
    // Taken from the absolute frame, so successive fills join on one curve. With 2048 frames, step
    // is 0.5 and from = 1024 starts at entry 512; the last frame reads at 1023.5, between two
    // equal entries.
    const double start = from / frames * span;
    _sample.resampleInDirectAccessSource(*_envTable, start, step, from, std::floor(count));
}

} // namespace halcyra
