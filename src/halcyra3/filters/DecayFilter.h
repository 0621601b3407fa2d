#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/filters/AbstractFilter.h"

namespace halcyra {

/// From its fade start on, lowers its source linearly in decibels by MIN_SIGNAL over the fade
/// duration, and ends the source where that fade ends. Before the fade start it passes the
/// source untouched, and lets direct readers read the source's memory in place there.
///
/// Fade start and duration are kept in frames exactly as seconds x rate gives them, so both
/// may be fractional.
class DecayFilter : public AbstractFilter, public IDirectAccessSource {
public:
    static constexpr double MIN_SIGNAL = -50; ///< dB reached at the end of the fade
    static constexpr double DEFAULT_SECONDS = 2147483647; ///< fade start and duration by default: never

    /// Decays `source` from `fadeStart` over `fadeDuration` seconds.
    explicit DecayFilter(AudioSourcePtr source, double fadeStart = DEFAULT_SECONDS,
                         double fadeDuration = DEFAULT_SECONDS);

    /// Seconds into the source where the fade begins.
    double fadeStart() const;
    /// Sets where the fade begins, in seconds.
    void setFadeStart(double seconds);
    /// Seconds the fade takes to reach MIN_SIGNAL.
    double fadeDuration() const;
    /// Sets the fade's length in seconds.
    void setFadeDuration(double seconds);

    AudioDescriptor descriptor() const override { return AbstractFilter::descriptor(); }
    /// The source's, or the end of the fade if that comes first, in whole frames.
    double frameCount() const override;
    std::unique_ptr<Sample> getSample(double count) override;
    /// Reads a clone of the source and fades at the same frames.
    AudioSourcePtr clone() const override;

    /// Direct access, passed on to a source that offers it; without one nothing is in memory.
    /// The source's address is handed out only for frames before the fade start, so faded
    /// frames are always pulled through getSample().
    std::uint32_t getSamplePointer(double frame = 0) const override;
    void useSample(double count) override;
    void fill(double end = -1) override;

private:
    double fadeGainAtPosition(double frame) const;

    double _fadeStart = 0;
    double _fadeDuration = 0;
};

} // namespace halcyra
