/*
 * Chooses by pitch, then by velocity, which recording settings serve a note, using inclusive
 * bounds and a first-match search.
 */
#include "instruments/SamplePitchRange.h"

namespace halcyra {

// With a root of ordinal 60 and no bounds, both bounds become 60 and the range serves that one
// pitch.
SamplePitchRange::SamplePitchRange(std::optional<Pitch> root, std::optional<Pitch> min, std::optional<Pitch> max)
    : rootPitch(root), minPitch(min ? min : root), maxPitch(max ? max : root) {}

bool SamplePitchRange::matchesPitch(const Pitch& pitch) const {
    // This test comes first because a range without a root may have no bounds to dereference
    // below; bounds given without a root are ignored.
    if (!rootPitch) {
        return true;
    }
    return minPitch->ordinal() <= pitch.ordinal() && pitch.ordinal() <= maxPitch->ordinal();
}

std::shared_ptr<SampleVelocityRange> SamplePitchRange::findSample(double velocity) const {
    for (const auto& range : velocityMap) {
        // Velocities are real numbers, so spans 0..64 and 65..127 leave 64.5 unserved and give
        // null, while 0..64 and 64..127 give 64 to the span added first.
        if (range->matchesVelocity(velocity)) {
            return range;
        }
    }
    return nullptr;
}

std::shared_ptr<SampleVelocityRange> SamplePitchRange::addSample(std::shared_ptr<Sample> recording,
                                                                 double minVelocity, double maxVelocity,
                                                                 std::uint32_t start, std::uint32_t loopStart,
                                                                 std::uint32_t loopEnd, double tuning,
                                                                 double loopDecay, double gain) {
    auto range = std::make_shared<SampleVelocityRange>(std::move(recording), minVelocity, maxVelocity, start,
                                                       loopStart, loopEnd, tuning, loopDecay, gain);
    velocityMap.push_back(range);
    // The caller shares the stored object, so a recording set on it afterwards reaches the range
    // too.
    return range;
}

} // namespace halcyra
