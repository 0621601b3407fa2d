#pragma once

#include "halcyra3/elements/Sample.h"

#include <cstdint>
#include <memory>

namespace halcyra::test {

// A recording whose frame f holds f + 1 in channel 0 and -(f + 1) in channel 1, so every value
// read tells the recording frame it came from (exact in floats up to 2^24 frames).
inline std::shared_ptr<Sample> rampRecording(double frames, std::uint32_t rate = 44100, std::uint32_t channels = 2) {
    auto recording = std::make_shared<Sample>(AudioDescriptor(rate, channels), frames);
    Sample::ChannelData& data = recording->channelData();
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::size_t f = 0; f < data[c].size(); ++f) {
            data[c][f] = (c == 0 ? 1.0 : -1.0) * static_cast<double>(f + 1);
        }
    }
    recording->invalidateSampleMemory();
    recording->commitChannelData();
    return recording;
}

// The recording frame a ramp value came from.
inline double rampFrame(double value) {
    return (value < 0 ? -value : value) - 1;
}

} // namespace halcyra::test
