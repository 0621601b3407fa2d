#pragma once

#include "halcyra3/modulation/IPerformableModulation.h"
#include "music/PerformableNoteArticulation.h"
#include "music/Pitch.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace halcyra {

class SustainPedal;

/// One note handed to an instrument: when it starts, how long it is held (both in seconds),
/// its pitch, strength, articulation and optional pitch modulations.
class PerformableNote {
public:
    /// The strongest velocity.
    static constexpr double MAX_VELOCITY = 127;
    /// The velocity of a note that sets none.
    static constexpr double STANDARD_VELOCITY = 100;
    /// The share of its velocity a key struck with the soft pedal down gets.
    static constexpr double SOFT_PEDAL_VELOCITY = 0.75;

    /// Seconds from the start of the performance.
    double onset = 0;
    /// Not a number until set.
    double duration = std::numeric_limits<double>::quiet_NaN();
    /// The pitch; none until set, and a note must have one to be realized.
    std::optional<Pitch> pitch;
    /// Carried for callers; instruments do not read it.
    std::int32_t channel = 0;
    /// A sampler source takes these over (and empties the list) when it first renders.
    std::vector<std::shared_ptr<IPerformableModulation>> pitchModulations;
    /// 0..MAX_VELOCITY; not clamped.
    double velocity = STANDARD_VELOCITY;
    /// How the note is played; the instrument picks its zones by it.
    std::shared_ptr<PerformableNoteArticulation> articulation = PerformableNoteArticulation::normal();
    /// Struck with the soft pedal down: the hammers hit fewer strings, with a softer part of
    /// their felt (SampledInstrument::softPedalBrightness).
    bool softPedal = false;
    /// The sustain pedal of the performance the note is part of, counted in its frames (the
    /// note's onset x the instrument's rate is its first). Where the instrument's dampers follow
    /// the pedal (SampledInstrument::halfPedal), the duration is how long the key is held, and
    /// the damper then falls as the pedal lets it; none: the damper falls at the duration's end.
    std::shared_ptr<const SustainPedal> sustainPedal;

    /// A note with every field copied: the same articulation and modulation objects, in a list
    /// of its own.
    PerformableNote cloneNote() const { return *this; }
};

} // namespace halcyra
