#pragma once

#include "halcyra/Score.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace halcyra {

class ListPerformance;
class PerformableNote;
class SampledInstrument;

/// A score turned into the engine's time line: every note realized by the instrument at the
/// chosen speed and placed in one performance list.
struct ScorePerformance {
    std::shared_ptr<ListPerformance> performance; ///< the realized notes
    std::size_t notes = 0;  ///< notes of the score
    std::size_t silent = 0; ///< of them, notes the instrument has no zone for (outside A0..C8)

    /// speed scales time: 0.5 plays at half speed (onsets and durations divided by speed). A
    /// score that would last longer than Score::MAX_SECONDS at that speed fails.
    static ScorePerformance build(const Score& score, SampledInstrument& instrument, double speed);
    /// The score's notes as the engine plays them at that speed (what build() realizes).
    static std::vector<PerformableNote> notesOf(const Score& score, double speed);
};

} // namespace halcyra
