#pragma once

#include "halcyra3/utils/Error.h"

#include <functional>
#include <string>

namespace halcyra::test {

// The message of the Error the operation raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace halcyra::test
