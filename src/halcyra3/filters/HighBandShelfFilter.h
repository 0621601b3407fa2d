#pragma once

#include "halcyra3/filters/AbstractFilter.h"

#include <memory>

namespace halcyra {

class CacheFilter;

/// A high shelf made from two renderings of one sound: its source (the full band) plus a share
/// of a rendering of the same sound's high band (a high-pass of it, made once and shared by
/// every note of the pitch):
///
///   out = level x (source + (shelf - 1) x highBand)
///
/// Far above the high band's corner this is the shelf's factor, far below it 1 (times level),
/// so every note of the pitch gets its own shelf from one mix over the block, where a filter per
/// note would run a recursion over every frame. Where the high band ends (it may be shorter than
/// the source, faded out by then) the source passes on at the level alone.
class HighBandShelfFilter final : public AbstractFilter {
public:
    /// highBand: a reader of the high band's rendering, from its frame 0, of the source's
    /// channel count; level and shelf as factors.
    HighBandShelfFilter(AudioSourcePtr source, std::shared_ptr<CacheFilter> highBand, double level, double shelf);

    double level() const { return _level; }
    double shelf() const { return _shelf; }

    std::unique_ptr<Sample> getSample(double count) override;
    void resetPosition() override;
    /// Reads clones of the source and of the high band, from their frame 0.
    AudioSourcePtr clone() const override;

private:
    // The block in one pass over the frames where the source offers them in place (a shared
    // rendering's reader); none where it does not.
    std::unique_ptr<Sample> blendInPlace(double count);

    std::shared_ptr<CacheFilter> _highBand;
    double _level;
    double _shelf;
};

} // namespace halcyra
