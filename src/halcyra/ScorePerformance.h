#pragma once

#include "halcyra/Score.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace halcyra {

class ListPerformance;
class PerformableNote;
class SampledInstrument;
class SustainPedal;

/// A score turned into the engine's time line: every note realized by the instrument at the
/// chosen speed and placed in one performance list.
struct ScorePerformance {
    std::shared_ptr<ListPerformance> performance; ///< the realized notes
    std::size_t notes = 0;  ///< notes of the score
    std::size_t silent = 0; ///< of them, notes the instrument has no zone for (outside A0..C8)

    /// speed scales time: 0.5 plays at half speed (onsets and durations divided by speed). A
    /// score that would last longer than Score::MAX_SECONDS at that speed fails.
    static ScorePerformance build(const Score& score, SampledInstrument& instrument, double speed);
    /// The score's sustain pedal (what the instrument's sympathetic strings follow), in frames
    /// of the instrument's rate; none when the score has no pedal changes.
    std::shared_ptr<const SustainPedal> sustainPedal;

    /// The score's notes as the engine plays them at that speed (what build() realizes).
    static std::vector<PerformableNote> notesOf(const Score& score, double speed);
    /// The same for that instrument: where its dampers follow the pedal (halfPedal), each note
    /// is held as long as its key and carries the score's pedal (pedalOf, channel -1: one piano,
    /// one pedal, the deepest of the channels'); a soft-pedalled note is struck
    /// as the live performance strikes one (PerformableNote::SOFT_PEDAL_VELOCITY, softPedal).
    static std::vector<PerformableNote> notesOf(const Score& score, double speed, const SampledInstrument& instrument);
    /// The sustain pedal of a channel (0..15) at that speed in frames at `rate`; channel -1: the
    /// deepest of all channels at each frame. None when the score has no changes for it.
    static std::shared_ptr<SustainPedal> pedalOf(const Score& score, double speed, double rate, int channel);
};

} // namespace halcyra
