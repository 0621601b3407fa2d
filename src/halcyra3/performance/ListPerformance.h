#pragma once

#include "halcyra3/performance/IPerformance.h"

#include <cstddef>
#include <vector>

namespace halcyra {

/// A performance kept as a list of entries. The list is sorted by start only when it is read
/// after an out-of-order add, so a performance built in time order is never sorted. A cursor
/// left behind by each range query makes the next query for the following range start where
/// the last one ended; a query for an earlier range walks the cursor back.
class ListPerformance final : public IPerformance {
public:
    ListPerformance() = default;

    /// Adds a placed source.
    void addElement(PerformableAudioSourcePtr element);
    /// Places a source at onset seconds with a gain in decibels and a pan position, and adds it.
    void addSourceAt(double onset, AudioSourcePtr source, double gain = 0, double pan = 0);

    /// The live list in start order (sorted first if needed).
    const std::vector<PerformableAudioSourcePtr>& elements() const;
    /// Start of the last entry in start order; 0 when empty.
    double lastStart() const;
    /// The largest end seen when entries were added (never below 0); later changes of a
    /// source's length do not revise it.
    double frameCount() const override { return _frameCount; }

    /// The entries that start in frames from..to (from included, to excluded), in start order.
    std::vector<PerformableAudioSourcePtr> getElementsInRange(double from, double to) override;
    void appendElementsInRange(double from, double to, std::vector<PerformableAudioSourcePtr>& list) override;
    /// Clones of the sources at the entries' start times, with gain 0 dB and pan 0. A start is
    /// recomputed from seconds and can come back one frame earlier.
    std::shared_ptr<IPerformance> clone() const override;

private:
    mutable bool _dirty = false;
    double _frameCount = 0;
    std::size_t _lastIndex = 0;
    mutable std::vector<PerformableAudioSourcePtr> _elements;
};

} // namespace halcyra
