#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/filters/AbstractFilter.h"

#include <memory>
#include <vector>

namespace halcyra {

class SustainPedal;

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

    /// The share of its fade after which a damper has stopped its strings (two thirds: 64 dB
    /// down the instrument's release): from there the fade runs on at its own pace to its end
    /// whatever the pedal does, so a pedal pressed again catches what still rings, not what a
    /// damper has silenced.
    static constexpr double SEATED_SHARE = 2.0 / 3;

    /// From now on the fade is read at the pace the sustain pedal lets the damper fall
    /// (SustainPedal::pace): from the fade start on, each frame moves the fade on by the pace at
    /// that frame, so the fade stands still while the pedal is down and catches the note at the
    /// level it has reached. `startFrame`: the frame, in the pedal's frames, of this filter's
    /// frame 0. While the pedal stays up the fade is the one read without it, frame for frame.
    void followPedal(std::shared_ptr<const SustainPedal> pedal, double startFrame);
    /// The pedal the fade follows; none: the fade runs from its start at its own pace.
    const std::shared_ptr<const SustainPedal>& pedal() const { return _pedal; }
    /// The first frame from the fade start on where the fade moves (the fade start without a
    /// pedal, +infinity while the pedal holds it and has not yet been lifted).
    double fadingFrame() const;
    /// The pedal's frame of the source's frame.
    double pedalFrame(double frame) const { return _pedalStart + frame; }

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
    // The fade under a pedal that moves it at another pace than 1 somewhere in the block's frames.
    void pacedFade(Sample& block, double first, double offset, double length) const;
    // The pedal's first whole frame by which SEATED_SHARE of the fade has passed (+infinity: never).
    double seatedFrame() const;
    // Frames of the fade passed by the pedal's frame: at the pedal's pace, then at 1 once seated.
    double fadedAt(double frame) const;
    // The envelope's value at a frame of it (its first channel), on the line between its frames.
    double envelopeAt(double frame) const;
    // Whether the pedal lets the fade run at pace 1 from its start to that frame of the source,
    // as it runs without a pedal.
    bool pedalIsUp(double end) const;

    EnvelopePtr _envelope;
    std::shared_ptr<const SustainPedal> _pedal;
    double _pedalStart = 0; ///< the pedal's frame of this filter's frame 0
    mutable std::vector<double> _splits; ///< where the pedal changes inside a block
    double _fadeStart = 0;
    double _fadeDuration = 0;
};

} // namespace halcyra
