/*
 * Converts pitches from and to text. A leading integer is taken as the ordinal; otherwise letter,
 * accidental and octave are consumed from the front in that order and combined by pitchAt.
 */
#include "music/Pitch.h"

#include "halcyra3/utils/Error.h"
#include "music/LenientNumber.h"

#include <algorithm>
#include <string>

namespace halcyra {

Pitch Pitch::pitchFromString(std::string_view text) {
    if (const auto ordinal = parseLenientInteger(text)) return Pitch(static_cast<std::int32_t>(*ordinal));

    // Only the one-character names (the naturals) can match a single letter.
    int pitchClass = -1;
    if (!text.empty()) {
        const auto found = std::find(FLAT_PITCH_NAMES.begin(), FLAT_PITCH_NAMES.end(), text.substr(0, 1));
        if (found != FLAT_PITCH_NAMES.end()) pitchClass = static_cast<int>(found - FLAT_PITCH_NAMES.begin());
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '#') {
        // The class may leave 0..11 here or below, which pitchAt accepts: "Cb4" gives -1 + 48 =
        // 47, the B just under C4.
        ++pitchClass;
        text.remove_prefix(1);
    } else if (!text.empty() && text.front() == 'b') {
        --pitchClass;
        text.remove_prefix(1);
    }
    const auto octave = parseLenientInteger(text);
    if (!octave) throw Error("Unrecognized octave: " + std::string(text));
    return pitchAt(pitchClass, static_cast<int>(*octave));
}

std::string Pitch::toString() const {
    return "[Pitch class=" + std::to_string(pitchClass()) + " octave=" + std::to_string(octave()) + "]";
}

} // namespace halcyra
