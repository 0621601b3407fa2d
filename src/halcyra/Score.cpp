/*
 * Finds where a score ends, orders its notes, and refuses with an Error a note end or a
 * speed-scaled length past MAX_SECONDS.
 */
#include "halcyra/Score.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace halcyra {

double Score::endTime() const {
    double end = 0;
    // The last note to start need not be the last to end: one at 0 s lasting 10 s outlasts one at
    // 5 s lasting 1 s.
    for (const ScoreNote& note : notes) end = std::max(end, note.onset + note.duration);
    return end;
}

void Score::sortByOnset() {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScoreNote& a, const ScoreNote& b) { return a.onset < b.onset; });
}

std::string Score::describeLength(double seconds) {
    char text[64];
    const double hours = seconds / 3600;
    // Huge or infinite lengths go without hours, because %.1f writes out every digit: 1e300 s
    // would take 297 digits before the point, and text holds 64 characters.
    if (hours >= 1e6 || !std::isfinite(hours))
        std::snprintf(text, sizeof text, "%.6g s", seconds);
    else
        std::snprintf(text, sizeof text, "%.6g s (%.1f hours)", seconds, hours);
    return text;
}

void Score::checkNoteEnd(double end, const std::string& where) {
    // Written as a pass test so that a NaN, which fails every comparison, is refused too.
    if (end <= MAX_SECONDS) return;
    throw Error(where + ": a note ends at " + describeLength(end) + ", past the longest a score may last, " +
                describeLength(MAX_SECONDS));
}

void Score::checkLength(double speed) const {
    const double length = endTime() / speed;
    if (length <= MAX_SECONDS) return;
    char factor[32];
    std::snprintf(factor, sizeof factor, "%g", speed);
    throw Error(std::string("at speed ") + factor + " the score lasts " + describeLength(length) +
                ", longer than a score may last, " + describeLength(MAX_SECONDS));
}

} // namespace halcyra
