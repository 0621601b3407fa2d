/*
 * Completes a score once its notes are in: finish() orders them, extends the end to the last
 * note's end and gives each note a hand. lastBar() then relies on that end, read through the tempo
 * and meter maps.
 */
#include "halcyra3/transport/MusicalScore.h"

#include <algorithm>
#include <cmath>

namespace halcyra {

namespace {

constexpr int MIDDLE_C = 60;

// The distinct values of `of` over the notes, lowest first.
template <class Of>
std::vector<int> valuesUsed(const std::vector<MusicalNote>& notes, Of of) {
    std::vector<int> seen;
    seen.reserve(notes.size());
    for (const MusicalNote& note : notes) seen.push_back(of(note));
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
}

} // namespace

void MusicalScore::finish() {
    std::stable_sort(notes.begin(), notes.end(), [](const MusicalNote& a, const MusicalNote& b) { return a.onset < b.onset; });
    // The latest end need not belong to the last note to start, so each is looked at. An end
    // already set later, by a last event, stays.
    for (const MusicalNote& note : notes) endSeconds = std::max(endSeconds, note.end());
    assignHands();
}

void MusicalScore::assignHands() {
    const auto split = [](const MusicalNote& note) { return note.key >= MIDDLE_C ? Hand::Right : Hand::Left; };
    const std::vector<int> tracks = valuesUsed(notes, [](const MusicalNote& note) { return note.track; });
    const std::vector<int> channels = valuesUsed(notes, [](const MusicalNote& note) { return note.channel; });
    for (MusicalNote& note : notes) {
        if (tracks.size() >= 2) {
            // Notes on a third or later track fall back to the split at middle C.
            note.hand = note.track == tracks[0] ? Hand::Right : note.track == tracks[1] ? Hand::Left : split(note);
        } else if (channels.size() >= 2) {
            note.hand = note.channel == channels[0] ? Hand::Right : note.channel == channels[1] ? Hand::Left : split(note);
        } else {
            note.hand = split(note);
        }
    }
}

long MusicalScore::lastBar() const {
    const double end = endTick();
    // In 4/4 a piece ending exactly where bar 5 starts has bar 4 as its last; an empty piece still
    // has bar 1.
    const MeterMap::Place place = meter.at(end);
    // A piece that ends on a bar line ends with the bar before it.
    return meter.barStart(place.bar) < end ? place.bar : std::max(1L, place.bar - 1);
}

} // namespace halcyra
