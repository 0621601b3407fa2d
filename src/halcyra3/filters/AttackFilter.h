#pragma once

#include "halcyra3/filters/AbstractFilter.h"

namespace halcyra {

/// Fades its source in over the first frames, linearly in decibels from MIN_SIGNAL up to full
/// level. Blocks after the fade pass untouched.
class AttackFilter : public AbstractFilter {
public:
    static constexpr double MIN_SIGNAL = -50; ///< dB at the very first frame

    /// Fades `source` in over `fadeDuration` seconds.
    explicit AttackFilter(AudioSourcePtr source, double fadeDuration = 0.01);

    /// Seconds; kept as whole frames, floor(seconds x source rate).
    double fadeDuration() const;
    /// Sets the fade's length in seconds.
    void setFadeDuration(double seconds);

    std::unique_ptr<Sample> getSample(double count) override;
    /// Reads a clone of the source with the same fade length in frames.
    AudioSourcePtr clone() const override;

private:
    double fadeGainAtPosition(double frame) const;

    double _fadeFrames = 0;
};

} // namespace halcyra
