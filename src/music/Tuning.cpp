#include "music/Tuning.h"

namespace halcyra {
namespace {

constexpr int A0 = 9;
constexpr int A4 = 57;
constexpr int C8 = 96;
constexpr double END_CENTS = 30; // at A0 (flat) and at C8 (sharp)

// A cubic on each side of A4, reaching END_CENTS at the keyboard's end on that side: flat, with
// no bend, through A4 (its first and second derivatives are 0 there on both sides), and steepest
// at the ends, as the stretch a tuner gives the outer octaves (where the strings' partials run
// sharpest) outgrows that of the middle ones.
double stretchCents(int ordinal) {
    const double span = ordinal >= A4 ? C8 - A4 : A4 - A0;
    const double x = (ordinal - A4) / span;
    return END_CENTS * x * x * x;
}

} // namespace

std::string_view tuningName(Tuning tuning) { return tuning == Tuning::STRETCHED ? "stretched" : "equal"; }

std::optional<Tuning> tuningNamed(std::string_view name) {
    if (name == "equal") return Tuning::EQUAL;
    if (name == "stretched") return Tuning::STRETCHED;
    return std::nullopt;
}

double tuningCents(Tuning tuning, const Pitch& pitch) {
    return tuning == Tuning::STRETCHED ? stretchCents(pitch.ordinal()) : 0;
}

} // namespace halcyra
