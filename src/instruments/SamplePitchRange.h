#pragma once

#include "instruments/SampleVelocityRange.h"
#include "music/Pitch.h"

#include <memory>
#include <optional>
#include <vector>

namespace halcyra {

/// A span of pitches served by recordings made at one root pitch, with the velocity spans
/// inside it in the order they were added. A range without a root serves every pitch.
class SamplePitchRange {
public:
    /// A missing minimum or maximum is the root.
    explicit SamplePitchRange(std::optional<Pitch> root = std::nullopt, std::optional<Pitch> min = std::nullopt,
                              std::optional<Pitch> max = std::nullopt);

    /// Whether the pitch lies between minPitch and maxPitch (any pitch, without a root).
    bool matchesPitch(const Pitch& pitch) const;
    /// The first velocity range that serves the velocity; earlier ranges win where spans overlap.
    std::shared_ptr<SampleVelocityRange> findSample(double velocity) const;
    /// Appends a new velocity range built from these values.
    std::shared_ptr<SampleVelocityRange> addSample(std::shared_ptr<Sample> recording, double minVelocity = 0,
                                                   double maxVelocity = 127, std::uint32_t start = 0,
                                                   std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0,
                                                   double tuning = 0, double loopDecay = 0, double gain = 0);

    std::optional<Pitch> rootPitch; ///< the pitch the recordings were made at
    std::optional<Pitch> minPitch;  ///< the lowest pitch served
    std::optional<Pitch> maxPitch;  ///< the highest pitch served
    std::vector<std::shared_ptr<SampleVelocityRange>> velocityMap; ///< velocity spans, in the order added
};

} // namespace halcyra
