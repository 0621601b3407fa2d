#pragma once

// Counts as the kernel's operations take them; shared by the kernel's source files only.

#include "halcyra3/utils/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace halcyra::detail {

inline constexpr std::uint32_t MAX_KERNEL_CHANNELS = 65535;

// Whole frames of a count: fractions cut, NaN and anything below 1 give 0.
inline std::size_t wholeFrames(double frames) {
    if (!(frames >= 1)) return 0;
    if (frames >= 4294967296.0) throw Error("DSP kernel: frame count " + std::to_string(frames) + " is too large.");
    return static_cast<std::size_t>(frames);
}

inline std::size_t checkedChannels(std::uint32_t channels) {
    if (channels > MAX_KERNEL_CHANNELS) throw Error("DSP kernel: bad channel count " + std::to_string(channels) + ".");
    return channels;
}

} // namespace halcyra::detail
