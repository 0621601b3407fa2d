#pragma once

#include "halcyra/ScoreNote.h"

#include <string>
#include <vector>

namespace halcyra {

// The notes of one score file, ordered by onset (notes with equal onsets keep the order in
// which the file started them), and what is known about where they came from.
struct Score {
    /// The longest a score may last, in seconds at the speed it is played: no real piece comes
    /// near 12 hours, and a render of a stray onset such as 1e300 would write silence until the
    /// disk is full. The readers refuse a note that ends later; writable, to raise it.
    static inline double MAX_SECONDS = 12 * 3600;

    std::vector<ScoreNote> notes;
    /// A MIDI file's sustain pedal (controller 64), every change in time order: seconds, channel,
    /// the controller's value (64 and above hold notes on in `notes`' durations).
    struct PedalChange {
        double seconds = 0;
        int channel = 0;
        int value = 0;
    };
    std::vector<PedalChange> sustain;
    std::string sourceFormat;  // "midi" or "note list"
    int midiFormat = -1;       // 0 or 1 for a MIDI file, -1 otherwise
    int trackCount = 0;        // tracks of a MIDI file; 0 for a note list
    double lastEventTime = 0;  // seconds: a MIDI file's last event in any track; for a note list the end time
    // A note list's header line "tempo BPM [N/D]": quarter notes a minute (0: none, 60 is taken)
    // and the time signature (0/0: none, 4/4 is taken).
    double tempo = 0;
    int meterNumerator = 0;
    int meterDenominator = 0;

    // The moment the last note ends (0 for an empty score).
    double endTime() const;
    // Fails unless the score, played at speed (0.5: half speed, twice as long), ends within
    // MAX_SECONDS.
    void checkLength(double speed) const;
    // Fails with "WHERE: a note ends at N s, ..." unless a note ending at `end` seconds (its
    // place in the file: "line 3", "track 2") keeps the score within MAX_SECONDS.
    static void checkNoteEnd(double end, const std::string& where);
    // "43200 s (12 hours)": a length for a message.
    static std::string describeLength(double seconds);
    // Orders the notes by onset, keeping the order of notes with equal onsets.
    void sortByOnset();
};

} // namespace halcyra
