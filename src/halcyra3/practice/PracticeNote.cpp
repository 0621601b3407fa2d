/*
 * Builds a practice note from a score note, turning its tick into a bar and a fractional beat.
 */
#include "halcyra3/practice/PracticeNote.h"

namespace halcyra {

PracticeNote PracticeNote::of(const MusicalScore& score, std::size_t index, double dueFrame,
                              std::optional<int> soundingKey) {
    const MusicalNote& note = score.notes.at(index);
    const MeterMap::Place place = score.meter.at(note.onsetTick);
    const TimeSignature& signature = place.signature;
    // With 480 ticks per quarter, denominator 8 and 3 notes per beat, a beat is 720 ticks; tick
    // 360 adds 0.5.
    const double beatTicks = score.meter.ticksPerQuarter() * 4 / signature.denominator * signature.notesPerBeat();
    return {index, place.bar, place.beat + place.tickInBeat / beatTicks, soundingKey.value_or(note.key), note.velocity, dueFrame, note.hand};
}

} // namespace halcyra
