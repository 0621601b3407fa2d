#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/filters/AbstractFilter.h"

namespace halcyra {

// From its fade start on, lowers its source linearly in decibels by MIN_SIGNAL over the fade
// duration, and ends the source where that fade ends. Before the fade start it passes the
// source untouched, and lets direct readers read the source's memory in place there.
//
// Fade start and duration are kept in frames exactly as seconds x rate gives them, so both
// may be fractional.
class DecayFilter : public AbstractFilter, public IDirectAccessSource {
public:
    static constexpr double MIN_SIGNAL = -50; // dB reached at the end of the fade
    static constexpr double DEFAULT_SECONDS = 2147483647;

    explicit DecayFilter(AudioSourcePtr source, double fadeStart = DEFAULT_SECONDS,
                         double fadeDuration = DEFAULT_SECONDS);

    // Seconds.
    double fadeStart() const;
    void setFadeStart(double seconds);
    double fadeDuration() const;
    void setFadeDuration(double seconds);

    AudioDescriptor descriptor() const override { return AbstractFilter::descriptor(); }
    // The source's, or the end of the fade if that comes first, in whole frames.
    double frameCount() const override;
    std::unique_ptr<Sample> getSample(double count) override;
    // Reads a clone of the source and fades at the same frames.
    AudioSourcePtr clone() const override;

    // Direct access, passed on to a source that offers it; without one nothing is in memory.
    // The source's address is handed out only for frames before the fade start, so faded
    // frames are always pulled through getSample().
    std::uint32_t getSamplePointer(double frame = 0) const override;
    void useSample(double count) override;
    void fill(double end = -1) override;

private:
    double fadeGainAtPosition(double frame) const;
    IDirectAccessSource* directSource() const;

    double _fadeStart = 0;
    double _fadeDuration = 0;
};

} // namespace halcyra
