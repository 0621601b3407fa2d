/*
 * Renders a performance into consecutive blocks. getSample() collects the elements that start
 * within the block, adds them to those still sounding, has mixEntry() add each one's share and
 * drops those that are over. Position and active list carry over from call to call, so blocks come
 * out in order and only resetPosition() goes back to the start.
 */
#include "halcyra3/performance/AudioPerformer.h"

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {
namespace {

constexpr const char* INCOMPATIBLE = "Cannot mix sources with incompatible AudioDescriptors.";

// Direct reading is possible when the last frame the block needs is in memory once the source
// has rendered up to it. The source is advanced before the mix reads its memory, so it keeps
// the frames it has just handed out readable.
bool readsDirectly(IDirectAccessSource& direct, double position, double count) {
    // For position 1000 and count 512 the source renders up to 1512 and is asked for frame 1511. A
    // 0 sends the caller to getSample() on the source instead.
    direct.fill(position + count);
    return direct.getSamplePointer(position + count - 1) != 0;
}

} // namespace

AudioPerformer::AudioPerformer(PerformancePtr performance, AudioDescriptor descriptor)
    : _performance(std::move(performance)), _frameCount(0), _descriptor(descriptor) {
    if (!_performance) throw Error("AudioPerformer needs a performance.");
    _frameCount = _performance->frameCount();
    resetPosition();
}

// Rounds down to whole frames: 0.0001 s at 44,100 Hz is 4.41 and becomes 4.
void AudioPerformer::setDuration(double seconds) { _frameCount = std::floor(seconds * _descriptor.rate()); }

void AudioPerformer::resetPosition() {
    _position = 0;
    _activeElements.clear();
}

std::unique_ptr<Sample> AudioPerformer::getSample(double count) {
    auto block = std::make_unique<Sample>(_descriptor, count, true);
    const double blockEnd = _position + count;

    _starting.clear();
    _performance->appendElementsInRange(_position, blockEnd, _starting);
    for (auto& element : _starting) {
        IAudioSource* source = element->source().get();
        // The source may have been read before, so it is rewound as its element starts.
        source->resetPosition();
        auto* direct = dynamic_cast<IDirectAccessSource*>(source);
        _activeElements.push_back({std::move(element), source, direct, false});
    }

    // Mix everything first and only then drop the finished entries, so that a failing entry
    // leaves the active list as it was.
    for (ActiveEntry& entry : _activeElements) {
        const PerformableAudioSource& element = *entry.element;
        // With the block at 1000, count 512 and an element from 1200 to 1400.6, offset is 200 and
        // frames is 200.6, rounded to 201. An element that began in an earlier block gets offset
        // 0.
        const double offset = std::max(0.0, element.start() - _position);
        const double frames = std::floor(std::min(count - offset, element.end() - (_position + offset)) + 0.5);
        if (frames > 0) mixEntry(*block, entry, offset, frames);
        // An element ending exactly at the block's end is finished.
        entry.survives = element.end() > blockEnd;
    }
    std::erase_if(_activeElements, [](const ActiveEntry& entry) { return !entry.survives; });

    _position = blockEnd;
    return block;
}

void AudioPerformer::mixEntry(Sample& block, const ActiveEntry& entry, double offset, double count) const {
    const PerformableAudioSource& element = *entry.element;
    IAudioSource& source = *entry.source;
    const AudioDescriptor format = source.descriptor();
    // The two gains add up in decibels: -6 and 2 give -4.
    const double factor = AudioUtils::decibelsToFactor(mixGain + element.gain);

    // Mono into stereo needs only equal rates, and only here does the element's pan count.
    if (_descriptor.channels() == AudioDescriptor::CHANNELS_STEREO &&
        format.channels() == AudioDescriptor::CHANNELS_MONO) {
        if (format.rate() != _descriptor.rate()) throw Error(INCOMPATIBLE);
        const AudioUtils::PanFactors pan = AudioUtils::panToFactors(element.pan);
        const double left = pan.left * factor;
        const double right = pan.right * factor;
        if (entry.direct && readsDirectly(*entry.direct, source.position(), count)) {
            // Taken before useSample() moves the source on; read later, it would lie past the
            // frames to mix.
            const double readPosition = source.position();
            entry.direct->useSample(count);
            block.mixInPanDirectAccessSource(*entry.direct, readPosition, left, right, offset, count);
        } else {
            auto pulled = source.getSample(count);
            block.mixInPan(*pulled, left, right, offset);
            pulled->destroy();
        }
        return;
    }

    if (!AudioDescriptor::compare(_descriptor, format)) throw Error(INCOMPATIBLE);
    if (entry.direct && readsDirectly(*entry.direct, source.position(), count)) {
        const double readPosition = source.position();
        entry.direct->useSample(count);
        block.mixInDirectAccessSource(*entry.direct, readPosition, factor, offset, count);
    } else {
        auto pulled = source.getSample(count);
        block.mixIn(*pulled, factor, offset);
        pulled->destroy();
    }
}

AudioSourcePtr AudioPerformer::clone() const {
    auto copy = std::make_shared<AudioPerformer>(_performance->clone(), _descriptor);
    // Copied because setDuration() may have replaced the performance's own length. Position and
    // active elements are not carried over: the copy starts at 0.
    copy->_frameCount = _frameCount;
    return copy;
}

} // namespace halcyra
