#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/filters/AbstractFilter.h"

#include <memory>

namespace halcyra {

/// From its fade start on, multiplies its source frame by frame by an envelope read in place,
/// and ends the source where the envelope ends. The envelope is shared (all notes of an
/// instrument use one release envelope): the filter fills it on demand and never releases it.
/// Before the fade start it passes the source untouched, and lets direct readers (the mix) read
/// the source's memory in place there: a cached note is mixed straight from its cache.
class FadeOutFilter : public AbstractFilter, public IDirectAccessSource {
public:
    /// The release envelope, read in place (a generated fade, shared by an instrument's notes).
    using EnvelopePtr = std::shared_ptr<IDirectAccessSource>;

    /// A negative fade start puts the fade over the source's last frames; it may then itself be
    /// negative, when the source is shorter than the envelope, and the source meets the
    /// envelope's tail. Fails with "Incompatible source and envelope descriptors." when rate or
    /// channel count differ.
    FadeOutFilter(AudioSourcePtr source, EnvelopePtr envelope, double fadeStart = -1);

    /// Seconds; the fade start is kept in whole frames, floor(seconds x rate).
    double fadeStart() const;
    /// Sets where the fade begins, in seconds (negative: over the source's last frames).
    void setFadeStart(double seconds);
    /// The same in frames of the source, for callers that count frames (a key released live).
    double fadeStartFrame() const { return _fadeStart; }
    /// Sets where the fade begins, in frames of the source.
    void setFadeStartFrame(double frame);
    double fadeDuration() const; ///< fixed by the envelope
    /// The envelope the fade multiplies by.
    const EnvelopePtr& envelope() const { return _envelope; }

    AudioDescriptor descriptor() const override { return AbstractFilter::descriptor(); }
    double frameCount() const override; ///< whole frames, up to the end of the fade at most
    std::unique_ptr<Sample> getSample(double count) override;
    /// Reads a clone of the source, with the same envelope, from the same fade start.
    AudioSourcePtr clone() const override;

    /// Direct access, passed on to a source that offers it, for frames before the fade start
    /// only: faded frames are always pulled through getSample().
    std::uint32_t getSamplePointer(double frame = 0) const override;
    void useSample(double count) override;
    void fill(double end = -1) override;

private:
    EnvelopePtr _envelope;
    double _fadeStart = 0;
    double _fadeDuration = 0;
};

} // namespace halcyra
