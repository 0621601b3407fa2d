#pragma once

#include "halcyra3/elements/Sample.h"

#include <memory>
#include <vector>

namespace halcyra::test {

// The value a ramp source holds at frame f of channel c: distinct for every frame, never 0,
// never near clipping, and exact in 32-bit floats.
inline float rampValue(double frame, int channel) {
    const float v = 0.001f + static_cast<float>(static_cast<long>(frame) % 4096) / 8192.0f;
    return channel == 0 ? v : -v;
}

// A stereo 44,100 Hz buffer of `frames` frames holding the ramp (or `level` everywhere).
inline std::shared_ptr<Sample> rampSource(double frames, AudioDescriptor descriptor = {}) {
    auto sample = std::make_shared<Sample>(descriptor, frames);
    for (int c = 0; c < static_cast<int>(descriptor.channels()); ++c) {
        std::vector<double> values(static_cast<std::size_t>(frames));
        for (std::size_t f = 0; f < values.size(); ++f) values[f] = rampValue(static_cast<double>(f), c);
        if (!values.empty()) sample->commitSlice(values, c, 0);
    }
    return sample;
}

inline std::shared_ptr<Sample> levelSource(double frames, double level) {
    auto sample = std::make_shared<Sample>(AudioDescriptor{}, frames);
    sample->setSamples(level);
    return sample;
}

} // namespace halcyra::test
