#pragma once

#include <cstddef>
#include <map>

namespace halcyra {

/// How a stretch of a take went: a bar, or the whole take.
struct TimingFigures {
    std::size_t notes = 0;   ///< score notes decided: played or missed
    std::size_t played = 0;  ///< notes matched by a key
    std::size_t missed = 0;  ///< notes the clock passed with no key
    std::size_t wrong = 0;   ///< keys with no note
    double meanOffsetMs = 0; ///< of the played notes (0 with none)
    double spreadMs = 0;     ///< their standard deviation
    double within30 = 0;     ///< share of the played notes within +-30 ms (0 to 1)
    double within60 = 0;     ///< share of the played notes within +-60 ms
    double meanVelocity = 0;      ///< of the keys played for notes
    double meanScoreVelocity = 0; ///< of the notes they were played for
};

/// The figures of a take so far: over the whole take and bar by bar.
struct TimingSummary {
    TimingFigures take;                 ///< over the whole take
    std::map<long, TimingFigures> bars; ///< by bar number, for the bars with notes or keys
};

} // namespace halcyra
