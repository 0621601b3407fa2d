#pragma once

#include <stdexcept>
#include <string>

namespace halcyra {

/// Every failure of the engine: a message text and nothing else. The texts are part of the
/// interface (callers and tests compare them), so they are written exactly where raised.
class Error : public std::runtime_error {
public:
    /// A failure with the given text.
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace halcyra
