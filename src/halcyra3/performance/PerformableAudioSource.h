#pragma once

#include "halcyra3/elements/IAudioSource.h"

#include <memory>

namespace halcyra {

/// One entry of a performance: a source placed at a start frame, with a level in decibels and a
/// stereo position. The start is a whole frame, floor(onset x rate), fixed from the source's
/// rate when it is set; the end follows the source's current length.
class PerformableAudioSource {
public:
    /// Fails with "PerformableAudioSource needs a source." without one, and with
    /// "PerformableAudioSource onset is not a number." for such an onset (also in setOnset).
    PerformableAudioSource(double onset, AudioSourcePtr source, double gainDecibels = 0, double panPosition = 0);

    /// The source placed.
    const AudioSourcePtr& source() const { return _source; }
    /// The frame where it starts.
    double start() const { return _start; }
    /// The frame where it ends: start() plus the source's length.
    double end() const { return _start + _source->frameCount(); }

    /// Seconds; the write places the start at floor(seconds x rate).
    double onset() const { return startTime(); }
    /// Moves the start to floor(seconds x rate).
    void setOnset(double seconds);
    /// start() in seconds.
    double startTime() const { return _start / rate(); }
    /// end() in seconds.
    double endTime() const { return end() / rate(); }

private:
    double rate() const { return _source->descriptor().rate(); }

    AudioSourcePtr _source;
    double _start = 0;

public:
    double gain; ///< decibels, added to the mixer's own level
    double pan;  ///< -1 full left .. 1 full right; only a mono entry in a stereo mix is panned
};

using PerformableAudioSourcePtr = std::shared_ptr<PerformableAudioSource>;

} // namespace halcyra
