#pragma once

#include "halcyra3/transport/MeterMap.h"
#include "halcyra3/transport/TempoMap.h"

#include <string>
#include <vector>

namespace halcyra {

/// Which hand plays a note.
enum class Hand { Right, Left };

/// One note of a score in musical time. Seconds are score seconds, at the score's own tempo,
/// as the score's reader gives them, so that the note sounds where a planned render of the
/// same file places it.
struct MusicalNote {
    double onsetTick = 0; ///< musical time of its start
    double endTick = 0;   ///< musical time of its end
    double onset = 0;    ///< score seconds
    double duration = 0; ///< score seconds, > 0
    int key = 60;        ///< MIDI key (middle C = 60)
    double velocity = 100; ///< MIDI velocity, 1 to 127
    int track = 0;       ///< the MIDI track it came from (0 for a note list)
    int channel = 0;     ///< MIDI channel 0..15
    Hand hand = Hand::Right; ///< see MusicalScore::assignHands
    std::string articulation = "normal"; ///< a name the instrument knows (PerformableNoteArticulation)

    /// Score seconds of its key-up, where the sustain pedal holds the note on past it (to its
    /// end); negative: its key comes up at its end.
    double keyEnd = -1;
    bool softPedal = false; ///< struck with the soft pedal down

    /// Score seconds of its end.
    double end() const { return onset + duration; }
    /// Score seconds of its key-up.
    double keyUp() const { return keyEnd < 0 ? end() : keyEnd; }
};

/// A score in musical time: notes ordered by onset, the tempo map and the time signatures.
/// Hands are given by assignHands(): the first note track is the right hand and the second the
/// left (a two-staff piano file); with one track, the first channel that plays is the right hand
/// and the second the left; else the keys from middle C up are the right hand, below it the left.
struct MusicalScore {
    std::vector<MusicalNote> notes;             ///< ordered by onset
    /// The sustain pedal: where its depth (0 up to 1 down, SustainPedal) changes, in score
    /// seconds, ordered; the deepest of the channels' pedals.
    struct PedalChange {
        double seconds = 0; ///< score seconds from which the pedal stands at depth
        double depth = 0;   ///< 0 (up) to 1 (down)
    };
    std::vector<PedalChange> sustain; ///< every change, in time order
    TempoMap tempo = TempoMap::constant(60, 1); ///< ticks against score seconds
    MeterMap meter{1, {}};                      ///< bars and beats over ticks
    bool hasTimeSignature = false; ///< false: 4/4 is assumed
    double endSeconds = 0;         ///< where the piece ends: its last note's end or last event

    /// Orders the notes by onset (equal onsets keep their order) and gives each its hand.
    void finish();
    /// The default hands described above.
    void assignHands();
    /// The tick where the piece ends.
    double endTick() const { return tempo.tick(endSeconds); }
    /// The last bar that holds any of the piece.
    long lastBar() const;
};

} // namespace halcyra
