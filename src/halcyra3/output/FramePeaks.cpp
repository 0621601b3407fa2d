/*
 * Measures the largest absolute sample of each channel over interleaved frames.
 */
#include "halcyra3/output/FramePeaks.h"

#include <algorithm>
#include <cmath>

namespace halcyra::detail {

FramePeaks FramePeaks::of(const float* frames, std::size_t count) {
    FramePeaks peaks;
    for (std::size_t i = 0; i < count; ++i) {
        // The frame (0.5, -0.75) gives left 0.5, right 0.75.
        peaks.left = std::max(peaks.left, std::fabs(frames[2 * i]));
        peaks.right = std::max(peaks.right, std::fabs(frames[2 * i + 1]));
    }
    return peaks;
}

} // namespace halcyra::detail
