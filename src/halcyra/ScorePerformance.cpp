/*
 * Turns a score into realized notes on one time line. Score seconds become playing seconds through
 * division by speed; the instrument's overload of notesOf then adds the soft and sustain pedals,
 * and build has the instrument realize the result note by note. The length check sits in the plain
 * notesOf, which the other overload calls first, so both refuse an overlong score before making a
 * note.
 */
#include "halcyra/ScorePerformance.h"

#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "music/PerformableNoteArticulation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace halcyra {

std::vector<PerformableNote> ScorePerformance::notesOf(const Score& score, double speed) {
    score.checkLength(speed);
    std::vector<PerformableNote> notes;
    notes.reserve(score.notes.size());
    for (const ScoreNote& scoreNote : score.notes) {
        PerformableNote& note = notes.emplace_back();
        note.onset = scoreNote.onset / speed;
        note.duration = scoreNote.duration / speed;
        note.pitch = Pitch(scoreNote.pitch);
        note.velocity = scoreNote.velocity;
        note.channel = scoreNote.channel;
        if (scoreNote.articulation != PerformableNoteArticulation::NORMAL) {
            note.articulation = std::make_shared<PerformableNoteArticulation>(scoreNote.articulation);
        }
    }
    return notes;
}

std::shared_ptr<SustainPedal> ScorePerformance::pedalOf(const Score& score, double speed, double rate, int channel) {
    std::array<double, 16> depths{};
    std::shared_ptr<SustainPedal> pedal;
    for (const Score::PedalChange& change : score.sustain) {
        if (channel >= 0 && change.channel != channel) continue;
        if (!pedal) pedal = std::make_shared<SustainPedal>();
        // Each channel's latest depth is remembered, so when one channel lifts its pedal the
        // result falls only to the deepest of the others. The mask keeps the index within the 16
        // entries.
        depths[static_cast<std::size_t>(change.channel & 15)] = SustainPedal::depthOf(change.value);
        const double deepest = *std::max_element(depths.begin(), depths.end());
        // Pedal times are cut to whole frames: a change at 1.5 s, at speed 0.5 and 44100 frames a
        // second, lands on frame 132300.
        pedal->set(std::floor(change.seconds / speed * rate), deepest);
    }
    return pedal;
}

std::vector<PerformableNote> ScorePerformance::notesOf(const Score& score, double speed,
                                                       const SampledInstrument& instrument) {
    std::vector<PerformableNote> notes = notesOf(score, speed);
    // One piano, one pedal: the deepest of the channels' pedals holds every string's damper.
    const std::shared_ptr<SustainPedal> pedal =
        instrument.halfPedal ? pedalOf(score, speed, instrument.rate(), -1) : nullptr;
    // One index serves both lists because the plain notesOf makes exactly one note per score note,
    // in the same order; dropping a note there would give the later ones the wrong pedal data.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const ScoreNote& scoreNote = score.notes[i];
        PerformableNote& note = notes[i];
        if (scoreNote.softPedal) {
            note.velocity *= PerformableNote::SOFT_PEDAL_VELOCITY;
            note.softPedal = true;
        }
        if (pedal) {
            // The score's duration already includes the time the pedal holds the note. With the
            // pedal attached, the key's time replaces it: duration 4 s with keyHeld 1 s at speed
            // 0.5 gives 2 s, where a note without the pedal keeps 8 s.
            note.duration = scoreNote.keyDuration() / speed;
            note.sustainPedal = pedal;
        }
    }
    return notes;
}

ScorePerformance ScorePerformance::build(const Score& score, SampledInstrument& instrument, double speed) {
    ScorePerformance result;
    result.performance = std::make_shared<ListPerformance>();
    result.sustainPedal = pedalOf(score, speed, instrument.rate(), -1);
    for (const PerformableNote& note : notesOf(score, speed, instrument)) {
        ++result.notes;
        if (auto placed = instrument.realize(note)) {
            result.performance->addElement(std::move(placed));
        } else {
            ++result.silent;
        }
    }
    return result;
}

} // namespace halcyra
