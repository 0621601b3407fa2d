#pragma once

#include "halcyra3/filters/AbstractFilter.h"

namespace halcyra {

/// Keeps an output from clipping without colouring what does not need it: a peak limiter with
/// an instant attack and no look-ahead (it adds no latency). Below THRESHOLD, while it is not
/// limiting, every value passes exactly as it came, bit for bit. A frame that would pass
/// THRESHOLD brings the gain down at once so that it lands on it; the gain then recovers
/// towards 1 with the time constant RECOVERY, and is 1 again, exactly, once it has come within
/// 1e-5 of it (0.0001 dB). No value ever leaves it above THRESHOLD, below full scale.
class PeakLimiter : public AbstractFilter {
public:
    static constexpr double THRESHOLD = 0.98; ///< the largest magnitude that passes (the player's clipping mark)
    static constexpr double RECOVERY = 0.05;  ///< seconds over which the gain recovers 63 % of the way to 1

    explicit PeakLimiter(AudioSourcePtr source);

    /// The factor reached after the last frame handed out: 1 while not limiting.
    double gain() const { return _gain; }

    std::unique_ptr<Sample> getSample(double count) override;
    /// Rewinds the source; the gain is 1 again.
    void resetPosition() override;
    /// A limiter over a clone of the source, from frame 0.
    AudioSourcePtr clone() const override;

private:
    double _gain = 1;
};

} // namespace halcyra
