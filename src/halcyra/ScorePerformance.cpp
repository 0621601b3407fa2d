#include "halcyra/ScorePerformance.h"

#include "halcyra3/performance/ListPerformance.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "music/PerformableNoteArticulation.h"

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

ScorePerformance ScorePerformance::build(const Score& score, SampledInstrument& instrument, double speed) {
    ScorePerformance result;
    result.performance = std::make_shared<ListPerformance>();
    for (const PerformableNote& note : notesOf(score, speed)) {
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
