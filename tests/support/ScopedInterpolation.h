#pragma once

#include "halcyra3/kernel/Kernel.h"

namespace halcyra::test {

// Sets the kernel's wavetable read for one scope and gives the previous one back, so that a
// test of positions can read exact straight-line values whatever the default read is.
class ScopedInterpolation {
public:
    explicit ScopedInterpolation(Interpolation mode) : _previous(Kernel::instance().interpolation()) {
        Kernel::instance().setInterpolation(mode);
    }
    ~ScopedInterpolation() { Kernel::instance().setInterpolation(_previous); }
    ScopedInterpolation(const ScopedInterpolation&) = delete;
    ScopedInterpolation& operator=(const ScopedInterpolation&) = delete;

private:
    Interpolation _previous;
};

} // namespace halcyra::test
