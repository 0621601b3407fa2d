#pragma once

#include <cstdio>
#include <string>

namespace halcyra {

/// A number for a message: six significant digits at most, an exponent when large or small
/// ("0.25", "44100", "1e+300").
inline std::string compactNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace halcyra
