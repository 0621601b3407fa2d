#include "music/Temperament.h"

#include "halcyra3/utils/Error.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace halcyra {

Temperament::Temperament(double centerFrequency, std::optional<Pitch> centerPitch)
    : _centerFrequency(centerFrequency), _centerPitch(centerPitch.value_or(Pitch::STANDARD_A)) {
    initializePitchTable();
}

void Temperament::initializePitchTable() {
    if (_pitchTableBuilt) return;
    const int center = _centerPitch.pitchClass();
    _pitchTable[static_cast<std::size_t>(center)] = _centerFrequency;
    // Each entry is its neighbour times (or divided by) the ratio, not the reference times a
    // power of it.
    double running = _centerFrequency;
    for (int c = center + 1; c < 12; ++c) {
        running *= RATIO_EQUAL_SEMITONE;
        _pitchTable[static_cast<std::size_t>(c)] = running;
    }
    running = _centerFrequency;
    for (int c = center - 1; c >= 0; --c) {
        running /= RATIO_EQUAL_SEMITONE;
        _pitchTable[static_cast<std::size_t>(c)] = running;
    }
    _pitchTableBuilt = true;
}

double Temperament::pitchClassFrequency(int pitchClass) const {
    if (pitchClass < 0 || pitchClass > 11) {
        throw Error("Pitch class out of range: " + std::to_string(pitchClass));
    }
    return _pitchTable[static_cast<std::size_t>(pitchClass)];
}

double Temperament::pitchFrequency(Pitch pitch) const {
    const double entry = _pitchTable[static_cast<std::size_t>(pitch.pitchClass())];
    // Octaves fit in 29 bits, so their difference cannot overflow an int.
    const int d = pitch.octave() - _centerPitch.octave();
    if (d < -16 || d > 14) return std::ldexp(entry, d);
    const std::int32_t scale = std::int32_t{1} << (16 + d);
    return entry * scale / 65536;
}

} // namespace halcyra
