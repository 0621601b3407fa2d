#pragma once

// Readable names for the cases of parameterised tests, built from what a case holds, so that
// test listings and ctest say which case ran: caseName("from", 100.5, "to", -1) is
// "from_100p5_to_minus1". A test name may hold letters, digits and underscores only.

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace halcyra::test {

// Letters and digits stay; a minus sign is "minus", a plus sign "plus", a decimal point "p",
// '#' "sharp", anything else an underscore; nothing at all is "empty".
inline std::string nameWord(std::string_view text) {
    if (text.empty()) return "empty";
    std::string word;
    const auto digit = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) word += c;
        else if (c == '-') word += "minus";
        else if (c == '+') word += "plus";
        else if (c == '.' && i > 0 && digit(i - 1) && digit(i + 1)) word += "p"; // a decimal point
        else if (c == '#') word += "sharp";
        else word += '_';
    }
    return word;
}

template <class Number, std::enable_if_t<std::is_arithmetic_v<Number>, int> = 0>
std::string nameWord(Number value) {
    if constexpr (std::is_same_v<Number, bool>) {
        return value ? "yes" : "no";
    } else {
        std::ostringstream text;
        text << +value; // a byte as a number, not a character
        return nameWord(text.str());
    }
}

// The values one after another; none is "none".
template <class Value>
std::string nameWord(const std::vector<Value>& values) {
    if (values.empty()) return "none";
    std::string word;
    for (const Value& value : values) word += (word.empty() ? "" : "_") + nameWord(value);
    return word;
}

template <class... Parts>
std::string caseName(const Parts&... parts) {
    std::string name;
    ((name += (name.empty() ? "" : "_") + nameWord(parts)), ...);
    return name;
}

} // namespace halcyra::test
