#pragma once

#include <optional>
#include <string_view>

namespace halcyra {

// Lenient readers for numbers written by hand (pitch texts, instrument specification values).
// Both skip leading white space, read the longest leading part that forms a number and ignore
// whatever follows it.

// One optional sign, then decimal digits up to the first other character. Empty when no digit
// was read. Digits beyond 64 bits wrap around, so the low bits of the result (all a 32-bit
// ordinal keeps) are always those of the written number.
std::optional<long long> parseLenientInteger(std::string_view text);

// Sign, digits, decimal point, exponent: "2.5dB" reads 2.5, "1e3x" reads 1000, "7e" reads 7.
// Not-a-number when no digit leads the text. No "inf", "nan" or hexadecimal forms.
double parseLenientReal(std::string_view text);

// The strict form: the whole text is one finite decimal number (an optional minus, digits with
// an optional point, an optional exponent), else none. Read in the classic locale.
std::optional<double> parseDecimal(std::string_view text);

} // namespace halcyra
