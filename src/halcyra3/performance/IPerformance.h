#pragma once

#include "halcyra3/performance/PerformableAudioSource.h"

#include <memory>
#include <utility>
#include <vector>

namespace halcyra {

/// A time line of placed sources, as the block mixer reads it.
class IPerformance {
public:
    virtual ~IPerformance() = default;

    /// The entries with from <= start < to, in start order: the entries themselves, in a new list.
    virtual std::vector<PerformableAudioSourcePtr> getElementsInRange(double from, double to) = 0;
    /// The same entries appended to list, which the block mixer keeps from block to block so
    /// that finding them allocates nothing once it has room.
    virtual void appendElementsInRange(double from, double to, std::vector<PerformableAudioSourcePtr>& list) {
        for (auto& element : getElementsInRange(from, to)) list.push_back(std::move(element));
    }
    /// Length of the performance in frames.
    virtual double frameCount() const = 0;
    /// An independent performance on clones of the sources.
    virtual std::shared_ptr<IPerformance> clone() const = 0;
};

using PerformancePtr = std::shared_ptr<IPerformance>;

} // namespace halcyra
