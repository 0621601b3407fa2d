#include "instruments/SamplerSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/StreamingRecording.h"

#include <algorithm>
#include <cmath>

namespace halcyra {

SamplerSource::SamplerSource(AudioDescriptor descriptor, std::shared_ptr<IDirectAccessSource> generator)
    : AbstractSource(descriptor, 0, 1), _generator(std::move(generator)),
      _streaming(dynamic_cast<StreamingRecording*>(_generator.get())) {}

double SamplerSource::step() const {
    return frequencyShift * (static_cast<double>(_generator->descriptor().rate()) / _descriptor.rate());
}

double SamplerSource::tableLength() const {
    return endFrame != 0 ? std::floor(endFrame) : _generator->frameCount();
}

double SamplerSource::duration() const {
    return frameCount() / _descriptor.rate();
}

double SamplerSource::frameCount() const {
    if (endFrame != 0) {
        return LOOP_MAX * _descriptor.rate();
    }
    return std::floor((_generator->frameCount() - firstFrame) / step());
}

void SamplerSource::resetPosition() {
    _phase = 0;
    _position = 0;
}

std::unique_ptr<Sample> SamplerSource::getSample(double count) {
    while (!pitchModulations.empty()) {
        std::shared_ptr<IPerformableModulation> modulation = pitchModulations.front();
        pitchModulations.erase(pitchModulations.begin());
        modulation->realize(_pitchModulationData);
        _realizedModulations.push_back(std::move(modulation));
    }
    auto block = std::make_unique<Sample>(_descriptor, count, false);

    const double stepNow = step();
    const double length = tableLength();
    const double increment = stepNow / length;
    const double reset = startFrame != 0 && endFrame != 0 ? startFrame / length : -1;
    // Every block that starts from phase 0 starts at the first frame: the first block, and the
    // first after a clone or a reset.
    if (_phase == 0 && firstFrame != 0) {
        _phase = firstFrame / length;
    }
    _generator->fill(std::ceil(_position / stepNow) + 1);
    if (_streaming) decodeAhead(count, length);

    // Reads the frames from a to b (positions of this source) with the line's bend over them.
    const auto readFrames = [&](double a, double b) {
        const Mod ramp = _pitchModulationData.getModForRange(a, b);
        _phase = block->wavetableInDirectAccessSource(*_generator, length, _phase, increment, reset, a - _position,
                                                      b - a + 1, &ramp);
    };
    if (_pitchModulationData.keyframes().size() <= 1) { // no bend: the line's one value over the block
        if (count >= 1) readFrames(_position, _position + count - 1);
        _position += count;
        return block;
    }
    // The segments pair keyframes that are neighbours; keyframes that are not (a plain
    // two-point bend) leave frames between two segments, which are read with the line's own
    // values over them, so no frame keeps what the block held before.
    const std::vector<double> segments = _pitchModulationData.getSegments(_position, _position + count - 1);
    double covered = 0; // block frames written so far
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2) {
        const double a = segments[i];
        const double b = segments[i + 1];
        if (b < a) {
            continue; // an empty block has an empty segment
        }
        const double first = std::floor(a - _position);
        if (first > covered) readFrames(_position + covered, _position + first - 1);
        readFrames(a, b);
        covered = std::max(covered, first + std::floor(b - a + 1));
    }
    if (covered < std::floor(count)) readFrames(_position + covered, _position + std::floor(count) - 1);
    _position += count;
    return block;
}

void SamplerSource::decodeAhead(double count, double length) {
    // Bent reads may run faster than the step: those decode the whole table.
    double reach = length;
    if (_pitchModulationData.keyframes().size() <= 1) {
        const Mod bend = _pitchModulationData.getModForRange(_position, _position + count - 1);
        const double fastest = std::exp2(std::max({0.0, bend.y1, bend.y2}) / 12); // semitones
        reach = _phase * length + (count + 1) * step() * fastest;
    }
    _streaming->decodeTo(std::min(reach, length));
}

std::shared_ptr<IAudioSource> SamplerSource::clone() const {
    auto copy = std::make_shared<SamplerSource>(_descriptor, _generator);
    copy->frequencyShift = frequencyShift;
    copy->firstFrame = firstFrame;
    copy->startFrame = startFrame;
    copy->endFrame = endFrame;
    return copy;
}

} // namespace halcyra
