/*
 * Scans all notes for the latest end, since the last to start need not end last, and sorts by
 * onset.
 */
#include "halcyra/Score.h"

#include <algorithm>

namespace halcyra {

double Score::endTime() const {
    double end = 0;
    for (const ScoreNote& note : notes) end = std::max(end, note.onset + note.duration);
    return end;
}

void Score::sortByOnset() {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScoreNote& a, const ScoreNote& b) { return a.onset < b.onset; });
}

} // namespace halcyra
