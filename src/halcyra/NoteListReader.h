#pragma once

#include "halcyra/Score.h"
#include "halcyra3/transport/MusicalScore.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace halcyra {

// Reads a note list: one note a line,
//     onset duration pitch [velocity [articulation]]
// separated by spaces or tabs; onset and duration in seconds, pitch as a note name with
// octave (C4, F#1, Db4, C-1) or an ordinal (48 = C4), velocity 0..127 (default 100),
// articulation any word (default "normal"). A word that begins with '#' starts a comment
// that runs to the end of the line (a '#' inside a word, as in F#1, is an accidental);
// blank lines are ignored. A bad line fails with an Error "line N: ...". The notes come out
// ordered by onset, lines with equal onsets in file order.
//
// A header line before the first note, "tempo BPM [N/D]" (tempo 96 3/4), gives the quarter
// notes a minute and the time signature the score's bars and beats count in; without one a
// note list counts 60 quarters a minute in 4/4, so a beat is a second.
class NoteListReader {
public:
    static inline std::size_t MAX_NOTES = 10'000'000;
    static constexpr double MIN_TEMPO = 10;   // quarter notes a minute a header may set
    static constexpr double MAX_TEMPO = 1000;
    static constexpr double TICKS_PER_QUARTER = 960; // the musical time of a note list

    static Score read(std::string_view text);
    // The same notes in musical time, at the header's tempo and meter.
    static MusicalScore readMusical(std::string_view text);
    // A score read by read() in musical time.
    static MusicalScore musicalOf(const Score& score);

    // The strict pitch words of a note list: the whole word must be a note letter A-G, at
    // most one '#' or 'b' and an integer octave, or an integer ordinal. Anything else: none.
    static std::optional<int> parsePitch(std::string_view word);
};

} // namespace halcyra
