#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <memory>

namespace halcyra {

class Sample;

/// A pull source. Positions and counts are whole numbers of frames held in doubles.
/// getSample(count) returns a new block of exactly count frames that belongs to the caller
/// (destroy it, or hand it on) and advances the position by count.
class IAudioSource {
public:
    virtual ~IAudioSource() = default;

    /// The rate and channel count of the frames it yields.
    virtual AudioDescriptor descriptor() const = 0;
    /// Its length in frames.
    virtual double frameCount() const = 0;
    /// The frame the next getSample() starts at.
    virtual double position() const = 0;
    /// Moves the position back to frame 0.
    virtual void resetPosition() = 0;
    /// A new block of the next count frames, owned by the caller; the position moves by count.
    virtual std::unique_ptr<Sample> getSample(double count) = 0;
    /// An independent source yielding the same frames from frame 0, with a position of its own.
    virtual std::shared_ptr<IAudioSource> clone() const = 0;
};

/// How sources are shared: in chains, performances and players.
using AudioSourcePtr = std::shared_ptr<IAudioSource>;

} // namespace halcyra
