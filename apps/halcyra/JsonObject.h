#pragma once

#include <string>

namespace halcyra {

// One JSON object written member by member, for the program's --json output. Numbers that are
// not finite (a silent piece's peak in dB) are written as null.
class JsonObject {
public:
    JsonObject& add(const std::string& key, double value);
    JsonObject& add(const std::string& key, long long value);
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonObject& add(const std::string& key, bool value);
    // A value already written as JSON (an array, a nested object).
    JsonObject& addRaw(const std::string& key, const std::string& json);

    std::string text() const { return "{" + _members + "}"; }
    static std::string quoted(const std::string& text);

private:
    std::string _members;
};

} // namespace halcyra
