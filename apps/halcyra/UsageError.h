#pragma once

#include "halcyra3/utils/Error.h"

namespace halcyra {

// A command line the program cannot act on (exit code 2), as against a failure while acting on it.
class UsageError : public Error {
public:
    using Error::Error;
};

} // namespace halcyra
