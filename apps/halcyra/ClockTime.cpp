/*
 * Splits a time into whole minutes and the remaining seconds: 125.5 becomes 2 and 5.5, written
 * 2:05.5.
 */
#include "halcyra/ClockTime.h"

#include <cstdio>

namespace halcyra {

std::string clockTime(double seconds) {
    if (seconds < 0) seconds = 0;
    const int minutes = static_cast<int>(seconds / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    return text;
}

} // namespace halcyra
