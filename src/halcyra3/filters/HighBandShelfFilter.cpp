/*
 * Adds a share of a ready-made high band to the source, block by block, and scales the result by
 * the level. getSample() first tries blendInPlace(), which reads both inputs from memory; when
 * that returns null it pulls a block and mixes into it instead. Source and high band advance by
 * equal frames until the band runs out, which keeps the two renderings aligned.
 */
#include "halcyra3/filters/HighBandShelfFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

HighBandShelfFilter::HighBandShelfFilter(AudioSourcePtr source, std::shared_ptr<CacheFilter> highBand, double level,
                                         double shelf)
    : AbstractFilter(std::move(source)), _highBand(std::move(highBand)), _level(level), _shelf(shelf) {
    if (!_highBand) throw Error("A high-band shelf needs its high band.");
}

std::unique_ptr<Sample> HighBandShelfFilter::getSample(double count) {
    if (auto block = blendInPlace(count)) return block;
    auto block = upstream().getSample(count);
    if (_level != 1) block->changeGain(_level);
    const double at = _highBand->position();
    const double frames = std::min(std::floor(block->frameCount()), std::floor(_highBand->frameCount() - at));
    if (frames > 0) {
        _highBand->fill(at + frames);
        // The source already carries the level, so the band's share does too: level 0.5 and shelf
        // 1.5 give 0.5 x source + 0.25 x band.
        const double share = _level * (_shelf - 1);
        if (_highBand->getSamplePointer(at + frames - 1) != 0) {
            block->mixInDirectAccessSource(*_highBand, at, share, 0, frames);
            _highBand->useSample(frames);
        } else { // past what its buffer holds: pulled instead
            const auto band = _highBand->getSample(frames);
            block->mixIn(*band, share);
        }
    }
    return block;
}

std::unique_ptr<Sample> HighBandShelfFilter::blendInPlace(double count) {
    IDirectAccessSource* direct = directSource();
    const double at = upstream().position();
    const double bandAt = _highBand->position();
    // With 200 band frames left and a count of 512, banded is 200.
    const double banded = std::clamp(std::floor(_highBand->frameCount() - bandAt), 0.0, count);
    if (!direct || !(count >= 1) || count != std::floor(count)) return nullptr;
    // As the mixer reads a direct source: filled, and the block's last frame in memory.
    direct->fill(at + count);
    // Each null return comes before any useSample(), so getSample() can still pull the same
    // frames.
    if (direct->getSamplePointer(at + count - 1) == 0) return nullptr;
    if (banded > 0) {
        _highBand->fill(bandAt + banded);
        if (_highBand->getSamplePointer(bandAt + banded - 1) == 0) return nullptr;
    }
    auto block = std::make_unique<Sample>(descriptor(), count, false);
    if (banded > 0) {
        block->blendDirectAccessSources(*direct, at, _level, *_highBand, bandAt, _level * (_shelf - 1), 0, banded);
        _highBand->useSample(banded);
    }
    if (banded < count) { // past the high band: the level alone
        // The second reading has factor 0, leaving source x level.
        block->blendDirectAccessSources(*direct, at + banded, _level, *direct, at + banded, 0, banded, count - banded);
    }
    direct->useSample(count);
    return block;
}

void HighBandShelfFilter::resetPosition() {
    // Rewinding just one of the two would shift the band against the source.
    AbstractFilter::resetPosition();
    _highBand->resetPosition();
}

AudioSourcePtr HighBandShelfFilter::clone() const {
    return std::make_shared<HighBandShelfFilter>(upstream().clone(),
                                                 std::static_pointer_cast<CacheFilter>(_highBand->clone()), _level,
                                                 _shelf);
}

} // namespace halcyra
