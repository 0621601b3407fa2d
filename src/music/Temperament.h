#pragma once

#include "music/Pitch.h"

#include <array>
#include <optional>

namespace halcyra {

/// Twelve-tone equal temperament around one reference pitch and its frequency (A4 = 440 Hz by
/// default). The twelve frequencies of the reference's octave are computed once; any pitch's
/// frequency is then a table read scaled by a power of two.
class Temperament {
public:
    /// e^(ln 2 / 12) = 2^(1/12)
    static constexpr double RATIO_EQUAL_SEMITONE = 1.0594630943592953;

    /// A temperament with `centerPitch` (default A4) at `centerFrequency` hertz.
    explicit Temperament(double centerFrequency = 440, std::optional<Pitch> centerPitch = std::nullopt);

    /// Builds the table once; later calls change nothing.
    void initializePitchTable();

    /// The frequency of a pitch class (0..11) inside the reference's octave. Throws for any
    /// other class.
    double pitchClassFrequency(int pitchClass) const;

    /// Hertz. Octave differences from the reference of -16..14 scale through a 32-bit integer
    /// power of two; wider ones, which no instrument reaches, scale by the same power of two
    /// in floating point (std::ldexp), so the result is exact either way.
    double pitchFrequency(Pitch pitch) const;

    /// The reference pitch's frequency in hertz.
    double centerFrequency() const { return _centerFrequency; }
    /// The reference pitch.
    Pitch centerPitch() const { return _centerPitch; }

private:
    double _centerFrequency;
    Pitch _centerPitch;
    std::array<double, 12> _pitchTable{};
    bool _pitchTableBuilt = false;
};

} // namespace halcyra
