#pragma once

#include <cstdint>

namespace halcyra {

// A feedback delay, handed to Kernel::delay. The line is a block of length frames (of the
// signal's channel count) that holds the last length frames fed into it, oldest first; it is
// the effect's whole state, so consecutive blocks continue the echo without a seam.
struct DelaySettings {
    std::int32_t length = 0; // frames of the line; 0 or less: no delay, the wet signal is the input
    double dryMix = 0;       // factor of the direct signal
    double wetMix = 1;       // factor of the delayed signal
    double feedback = 0;     // factor of the delayed signal fed back into the line
};

} // namespace halcyra
