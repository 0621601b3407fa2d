#pragma once

#include "music/Pitch.h"

#include <cstddef>
#include <string>

namespace halcyra {

// A MIDI key's name as the program shows it: "C4" for 60, "F#4" for 66.
inline std::string keyName(int key) {
    return std::string(Pitch::SHARP_PITCH_NAMES[static_cast<std::size_t>(key % 12)]) + std::to_string(key / 12 - 1);
}

} // namespace halcyra
