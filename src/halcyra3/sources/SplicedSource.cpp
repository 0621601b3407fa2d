/*
 * Joins two sources at a fixed split frame by working out how many frames of each block lie before
 * it. A block wholly on one side is handed through from that part, and a crossing one is assembled
 * from both. Each part advances its own read position as it is pulled, so the parts stay aligned
 * with _position only while nothing else reads them.
 */
#include "halcyra3/sources/SplicedSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <utility>

namespace halcyra {

SplicedSource::SplicedSource(AudioSourcePtr head, AudioSourcePtr tail, double frames)
    : _head(std::move(head)), _tail(std::move(tail)), _frames(frames) {
    if (!_head || !_tail) throw Error("Filter has no source.");
    if (!AudioDescriptor::compare(_head->descriptor(), _tail->descriptor())) {
        throw Error("Cannot splice sources with incompatible AudioDescriptors.");
    }
    _directHead = dynamic_cast<IDirectAccessSource*>(_head.get());
    _split = _head->frameCount();
}

AudioDescriptor SplicedSource::descriptor() const { return _head->descriptor(); }

double SplicedSource::frameCount() const { return _frames < 0 ? _split + _tail->frameCount() : _frames; }

void SplicedSource::resetPosition() {
    _position = 0;
    _head->resetPosition();
    _tail->resetPosition();
}

std::unique_ptr<Sample> SplicedSource::getSample(double count) {
    // With a split at 1000, position 900 and count 256, 100 frames come from the head and 156 from
    // the tail. From position 1000 on the clamp gives 0, and the tail supplies everything.
    const double headFrames = std::clamp(_split - _position, 0.0, count);
    std::unique_ptr<Sample> block;
    if (headFrames == count) {
        block = _head->getSample(count);
    } else if (headFrames == 0) {
        block = _tail->getSample(count);
    } else { // the block crosses the split: once per play
        block = std::make_unique<Sample>(descriptor(), count, false);
        for (auto [part, frames, offset] : {std::tuple{_head.get(), headFrames, 0.0},
                                            std::tuple{_tail.get(), count - headFrames, headFrames}}) {
            auto pulled = part->getSample(frames);
            block->copy(*pulled, static_cast<std::int32_t>(offset));
            pulled->destroy();
        }
    }
    _position += count;
    return block;
}

AudioSourcePtr SplicedSource::clone() const {
    return std::make_shared<SplicedSource>(_head->clone(), _tail->clone(), _frames);
}

std::uint32_t SplicedSource::getSamplePointer(double frame) const {
    // The negated comparison also refuses a frame that is not a number.
    if (!_directHead || !(frame < _split)) return 0;
    return _directHead->getSamplePointer(frame);
}

void SplicedSource::useSample(double count) {
    // The head is used in place only when the whole block ends at or before the split. In the
    // other case getSample() moves both the parts and _position, so later blocks still line up.
    if (_directHead && _position + count <= _split) {
        _directHead->useSample(count);
        _position += count;
    } else {
        getSample(count)->destroy(); // frames nobody reads in place: rendered and passed over
    }
}

void SplicedSource::fill(double end) {
    // A negative end fills the head up to the split, and a larger end is cut there; the tail is
    // left alone.
    if (_directHead) _directHead->fill(end < 0 ? _split : std::min(end, _split));
}

} // namespace halcyra
