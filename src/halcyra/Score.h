#pragma once

#include "halcyra/ScoreNote.h"

#include <string>
#include <vector>

namespace halcyra {

// The notes of one score file, ordered by onset (notes with equal onsets keep the order in
// which the file started them), and what is known about where they came from.
struct Score {
    std::vector<ScoreNote> notes;
    std::string sourceFormat;  // "midi" or "note list"
    int midiFormat = -1;       // 0 or 1 for a MIDI file, -1 otherwise
    int trackCount = 0;        // tracks of a MIDI file; 0 for a note list
    double lastEventTime = 0;  // seconds: a MIDI file's last event in any track; for a note list the end time

    // The moment the last note ends (0 for an empty score).
    double endTime() const;
    // Orders the notes by onset, keeping the order of notes with equal onsets.
    void sortByOnset();
};

} // namespace halcyra
