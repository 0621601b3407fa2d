#pragma once

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/IRandomAccessSource.h"

#include <cmath>
#include <memory>

namespace halcyra {

// Levels, pan law and note numbers.
class AudioUtils {
public:
    static constexpr double DECIBELS_PER_DECADE = 20;
    static constexpr double MINIMUM_SIGNAL = 1.0 / 65536; // fades run between this and 1
    static constexpr double MINIMUM_CONTROL = 1.0 / 128;
    static inline const double ZERO_GAIN_DECIBELS = DECIBELS_PER_DECADE * std::log10(MINIMUM_SIGNAL);
    static inline const double MINIMUM_CONTROL_LN = std::log(MINIMUM_CONTROL);

    struct PanFactors {
        double left;
        double right;
    };

    static double decibelsToFactor(double decibels) {
        return std::exp(decibels * std::log(10.0) / DECIBELS_PER_DECADE);
    }
    // 0 gives minus infinity, a negative factor NaN.
    static double factorToDecibels(double factor) { return std::log(factor) * std::log10(std::exp(1.0)) * DECIBELS_PER_DECADE; }

    // Linear crossfade from the centre level on both sides (pan 0) to 1 on the side panned to
    // and 0 on the other (pan +-1). Pan is clamped to -1..1.
    static PanFactors panToFactors(double pan, double centreDecibels = -3);
    /// The left and right factors of a voice at decibels: a mono voice panned to the centre, a
    /// stereo one at the level on each side.
    static PanFactors voiceFactors(double decibels, bool mono);

    // 1 at and below MINIMUM_CONTROL, 0 at 1, logarithmic between; negative above 1.
    static double concaveUnipolar(double control) {
        return std::log(std::fmax(MINIMUM_CONTROL, control)) / MINIMUM_CONTROL_LN;
    }

    static double noteNumberToFrequency(double noteNumber, double a4 = 440) {
        return a4 * std::exp2((noteNumber - 69) / 12);
    }
    static double frequencyToNoteNumber(double frequency, double a4 = 440) {
        return 69 + 12 * std::log2(frequency / a4);
    }

    // The source itself when it already offers ranges (a Sample does); otherwise a new cache
    // filter on it with the class-level sizes, not resizable: a source of CacheFilter::MAX_CACHE
    // frames or more is held only as far as its first CacheFilter::INITIAL_SIZE frames.
    static std::shared_ptr<IRandomAccessSource> toRandomAccessSource(const AudioSourcePtr& source);
};

} // namespace halcyra
