/*
 * Builds the text between an object's braces by appending, each typed add() turning its value into
 * JSON and handing it to addRaw(), which sets the commas.
 */
#include "halcyra/JsonObject.h"

#include <cmath>
#include <cstdio>

namespace halcyra {

// Members keep the order of the calls, and a repeated key is written again.
JsonObject& JsonObject::addRaw(const std::string& key, const std::string& json) {
    if (!_members.empty()) _members += ",";
    _members += quoted(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, double value) {
    if (!std::isfinite(value)) return addRaw(key, "null");
    char text[32];
    // Ten significant digits at most: 1.0 / 3 is written as 0.3333333333.
    std::snprintf(text, sizeof text, "%.10g", value);
    return addRaw(key, text);
}

JsonObject& JsonObject::add(const std::string& key, long long value) { return addRaw(key, std::to_string(value)); }

JsonObject& JsonObject::add(const std::string& key, const std::string& value) { return addRaw(key, quoted(value)); }

JsonObject& JsonObject::add(const std::string& key, bool value) { return addRaw(key, value ? "true" : "false"); }

std::string JsonObject::quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and
            // would count as below 0x20 without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace halcyra
