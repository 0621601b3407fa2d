/*
 * Finds where a number ends by scanning the text by hand, then leaves the conversion of real
 * numbers to a stream. parseLenientInteger adds up its digits itself, while parseLenientReal and
 * parseDecimal mark off a span with skipDigits and pass it to readDecimal. When that conversion
 * fails, the lenient parser settles on infinity or zero and the strict one returns none.
 */
#include "music/LenientNumber.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace halcyra {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    return i;
}

// Returns i unchanged when no digit stands there; callers compare the two positions to learn
// whether digits were read.
std::size_t skipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && isDigit(text[i])) ++i;
    return i;
}

// The correctly rounded value of a plain decimal number (digits, point, exponent), read with the
// classic locale's decimal point whatever the process's locale; none when it is out of range.
std::optional<double> readDecimal(std::string_view number) {
    std::istringstream in{std::string(number)};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail()) return std::nullopt;
    return value;
}

} // namespace

std::optional<long long> parseLenientInteger(std::string_view text) {
    std::size_t i = skipSpace(text);
    bool negative = false;
    // The sign is compared before i steps past it, so a plus is consumed and leaves negative
    // false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digitsStart = i;
    std::uint64_t magnitude = 0; // unsigned: wraps instead of overflowing
    for (; i < text.size() && isDigit(text[i]); ++i) magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (i == digitsStart) return std::nullopt;
    // Negation is modulo 2^64: for "-5" the magnitude becomes 2^64 - 5, which the cast below turns
    // into -5.
    if (negative) magnitude = 0 - magnitude;
    return static_cast<long long>(magnitude);
}

double parseLenientReal(std::string_view text) {
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t mantissaStart = i;
    const std::size_t intEnd = skipDigits(text, i);
    std::size_t end = intEnd;
    std::size_t fracEnd = intEnd;
    if (end < text.size() && text[end] == '.') {
        fracEnd = skipDigits(text, end + 1);
        end = fracEnd;
    }
    // A lone point puts fracEnd at intEnd + 1, so "." has no digits, while ".5" and "5." both
    // pass.
    const bool hasDigits = intEnd > mantissaStart || fracEnd > intEnd + 1;
    if (!hasDigits) return std::numeric_limits<double>::quiet_NaN();
    // An exponent counts only when at least one digit follows its letter and sign.
    long long exponent = 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t j = end + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        const std::size_t expDigits = j;
        j = skipDigits(text, j);
        if (j > expDigits) {
            // Stops adding digits once the exponent reaches 100000, so it never exceeds 999999 and
            // a long run of digits cannot overflow it.
            for (std::size_t k = expDigits; k < j && exponent < 100000; ++k) exponent = exponent * 10 + (text[k] - '0');
            if (negativeExponent) exponent = -exponent;
            end = j;
        }
    }
    // The sign stays out of the span and is applied at the end, so "-0" yields negative zero.
    const std::string_view number = text.substr(mantissaStart, end - mantissaStart);
    const std::optional<double> decimal = readDecimal(number);
    double value = decimal.value_or(0.0);
    if (!decimal) {
        // Tell overflow from underflow by where the first significant digit stands.
        long long scale = exponent;
        const std::size_t firstNonZeroInt = text.find_first_not_of('0', mantissaStart);
        // The scale is the decimal exponent plus the place of the first significant digit: "1e400"
        // gives 400 + 1 = 401, hence infinity; "0.001e-400" gives -400 - 3 = -403, hence zero.
        if (firstNonZeroInt < intEnd) {
            scale += static_cast<long long>(intEnd - firstNonZeroInt);
        } else {
            std::size_t k = intEnd + 1;
            while (k < fracEnd && text[k] == '0') ++k;
            scale -= static_cast<long long>(k - intEnd);
        }
        value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::optional<double> parseDecimal(std::string_view text) {
    // Only a minus is stepped over, so a leading plus or space leaves no digits at i and the text
    // is refused.
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t intEnd = skipDigits(text, i);
    std::size_t end = intEnd;
    if (end < text.size() && text[end] == '.') end = skipDigits(text, end + 1);
    const bool hasDigits = intEnd > i || end > intEnd + 1;
    if (!hasDigits) return std::nullopt;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t j = end + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        end = skipDigits(text, j);
        // An exponent letter without digits refuses the whole text: "7e" gives none here but 7 in
        // parseLenientReal.
        if (end == j) return std::nullopt;
    }
    if (end != text.size()) return std::nullopt;
    const std::optional<double> value = readDecimal(text);
    // Overflow is refused too: "1e400" gives none.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace halcyra
