#pragma once

#include "music/Pitch.h"

#include <optional>
#include <string_view>

namespace halcyra {

/// How an instrument's keys are tuned against twelve-tone equal temperament.
enum class Tuning {
    EQUAL,     ///< every key at its equal-tempered frequency (the default)
    STRETCHED, ///< octaves stretched as a tuner stretches a piano's: the bass flatter, the treble sharper
};

/// "equal" or "stretched".
std::string_view tuningName(Tuning tuning);
/// The tuning of that name ("equal" or "stretched"); none for any other text.
std::optional<Tuning> tuningNamed(std::string_view name);

/// Cents the key of that pitch lies off equal temperament in the tuning: 0 for EQUAL. For
/// STRETCHED, a smooth curve after the one O. L. Railsback measured on well-tuned pianos
/// ("Scale temperament as applied to piano tuning", J. Acoust. Soc. Am. 9, 274, 1938): 0 at A4,
/// so the reference pitch keeps its frequency, flat to -30 cents at A0 and sharp to +30 at C8,
/// rising slowly near the middle and fastest at the ends. Pitches beyond A0 and C8 continue the
/// same curve.
double tuningCents(Tuning tuning, const Pitch& pitch);

} // namespace halcyra
