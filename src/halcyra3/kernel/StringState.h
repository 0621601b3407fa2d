#pragma once

#include <cstdint>

namespace halcyra {

// One string of a bank that rings with what it is fed (Kernel::strings): a feedback comb,
// y[t] = feed x[t] + a y[t - delay] + b y[t - delay - 1]. Its loop lasts delay + b / (a + b) frames
// (the two taps are a straight-line read between them, which also takes a little off the
// highest partials, as a string's losses do), and a + b < 1 of its sound survives each round.
// Its state is its line: capacity values at `line` in sample memory, whose last delay + 1
// outputs end at value `head` (the kernel moves head on and, at the end of the line, moves
// those values back to its start).
struct StringState {
    std::uint32_t line = 0;     // address of the line
    std::uint32_t capacity = 0; // values of the line, at least delay + 2
    std::uint32_t delay = 1;    // whole frames of the loop, at least 1
    std::uint32_t head = 0;     // where the outputs kept end, delay + 1 to capacity
    float feed = 1;             // factor of what the string is fed
    float a = 0;                // factor of the output delay frames ago
    float b = 0;                // factor of the output delay + 1 frames ago
};

// What the bank's sum passes on its way out (Kernel::strings): a one-pole high pass,
// out = s - s[t-1] + pole out[t-1], since every comb answers at 0 Hz as at its partials and the
// bank would add up a mix's slowest swells. Its last input and output carry it across calls.
struct StringBankOutput {
    float pole = 0;       // 1 - 2 pi corner / rate
    float lastIn = 0;
    float lastOut = 0;
};

} // namespace halcyra
