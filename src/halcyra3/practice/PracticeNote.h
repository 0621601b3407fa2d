#pragma once

#include "halcyra3/transport/MusicalScore.h"

#include <cstddef>
#include <optional>

namespace halcyra {

/// A note of the score the pianist is to play, where the output's frame clock has it due.
struct PracticeNote {
    std::size_t index = 0; ///< the note's index in the score
    long bar = 1;          ///< the bar it lies in, from 1
    double beat = 1;       ///< the beat of that bar, from 1 (fractions are parts of the beat)
    int key = 60;          ///< MIDI key (middle C = 60)
    double velocity = 100; ///< the score's velocity
    double dueFrame = 0;   ///< the output frame at which it sounds in the accompaniment
    Hand hand = Hand::Right; ///< the hand that plays it

    /// The score's note `index`, due at `dueFrame` (as the transport starts it: NoteOn's frame).
    /// Under a transposition the key to judge is the one that sounds (the transport's event's key),
    /// not the score's: give it as `soundingKey`.
    static PracticeNote of(const MusicalScore& score, std::size_t index, double dueFrame,
                           std::optional<int> soundingKey = std::nullopt);
};

} // namespace halcyra
