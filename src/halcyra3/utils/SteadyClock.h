#pragma once

#include "halcyra3/utils/IClock.h"

#include <memory>

namespace halcyra {

// The real clock: milliseconds (with fractions) of the monotonic system clock since the program
// started. Safe to read from any thread.
class SteadyClock : public IClock {
public:
    double milliseconds() const override;

    static std::shared_ptr<SteadyClock> shared(); // one instance for the whole program
};

} // namespace halcyra
