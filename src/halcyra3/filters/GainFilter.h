#pragma once

#include "halcyra3/filters/AbstractFilter.h"

namespace halcyra {

/// Applies a fixed gain to every block, scaling the whole block in sample memory at once.
class GainFilter : public AbstractFilter {
public:
    /// Changes the level of `source` by `decibels`.
    GainFilter(AudioSourcePtr source, double decibels);

    /// Decibels; 0 leaves the signal unchanged. Read anew for every block.
    double gain;

    std::unique_ptr<Sample> getSample(double count) override;
    /// Reads a clone of the source, from its frame 0, at the same gain.
    AudioSourcePtr clone() const override;
};

} // namespace halcyra
