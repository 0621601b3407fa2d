#pragma once

#include <cstddef>

namespace halcyra::detail {

// Peak levels of a run of interleaved stereo float frames, as the device side measures what it
// plays (these are device buffers, not sample memory).
struct FramePeaks {
    float left = 0;
    float right = 0;

    static FramePeaks of(const float* frames, std::size_t count);
};

} // namespace halcyra::detail
