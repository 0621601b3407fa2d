#pragma once

#include "halcyra3/filters/FadeOutFilter.h"

#include <memory>

namespace halcyra {

class Sample;

/// A release fade that also sounds the damper's release at the fade start: a key coming up
/// stops its strings with a short thump. The release recording (of this filter's rate and
/// channel count) is mixed in from the fade start, at a level of `gain` decibels lowered by how
/// long the key was held (holdDecibels: strings that have rung longer have less to give up).
/// The filter lasts until the fade or the release sound ends, whichever is later; a source that
/// ends before its fade start ends the note with no release sound, as a note that died away
/// before its key came up has none.
class ReleaseSoundFilter : public FadeOutFilter {
public:
    /// Seconds of holding over which the release sound falls by 3 dB (then 6 dB at three times
    /// as long, 10 dB at nine times).
    static constexpr double HOLD_HALVING = 0.5;

    ReleaseSoundFilter(AudioSourcePtr source, EnvelopePtr envelope, double fadeStart,
                       std::shared_ptr<const Sample> releaseSound, double gain);

    /// The release sound's level change, in decibels, after the key was held for that long:
    /// -10 log10(1 + seconds / HOLD_HALVING).
    static double holdDecibels(double seconds);

    double frameCount() const override;
    double position() const override;
    void resetPosition() override;
    std::unique_ptr<Sample> getSample(double count) override;
    /// Readers in place are served up to the end of the fade at most: past it the source has
    /// nothing more to give (a pitch's shared rendering ends there).
    void fill(double end = -1) override;
    AudioSourcePtr clone() const override;

private:
    std::shared_ptr<const Sample> _releaseSound;
    double _gain;
    double _beyond = 0; ///< frames delivered after the source's part of the note ended
};

} // namespace halcyra
