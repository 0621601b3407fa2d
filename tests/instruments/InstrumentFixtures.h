#pragma once

#include "halcyra3/elements/IAudioFilter.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SamplerSource.h"
#include "instruments/WavSampleSet.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace halcyra::test {

// A 16-bit PCM WAV file of a quiet 220 Hz sine, written byte by byte.
inline std::vector<std::uint8_t> sineWav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    std::vector<std::uint8_t> bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto text = [&bytes](const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); };
    const std::uint32_t dataSize = frames * channels * 2;
    text("RIFF");
    put(36 + dataSize, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    text("data");
    put(dataSize, 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double value = 0.25 * std::sin(2 * std::numbers::pi * 220 * f / rate);
        for (std::uint16_t c = 0; c < channels; ++c) {
            put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))), 2);
        }
    }
    return bytes;
}

// Recordings held in memory by name, for instruments built in a test.
class MemorySampleSet final : public WavSampleSet {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;

    ByteArray getWavSampleBytes(const std::string& name) const override {
        const auto found = files.find(name);
        if (found == files.end()) throw Error("No test recording named " + name);
        return ByteArray(found->second);
    }
};

// The filter or source directly below a filter; none below anything else.
inline AudioSourcePtr below(const AudioSourcePtr& source) {
    const auto filter = std::dynamic_pointer_cast<IAudioFilter>(source);
    return filter ? filter->source() : nullptr;
}

// The sampler at the bottom of a chain.
inline std::shared_ptr<SamplerSource> samplerOf(AudioSourcePtr source) {
    while (source && !std::dynamic_pointer_cast<SamplerSource>(source)) source = below(source);
    return std::dynamic_pointer_cast<SamplerSource>(source);
}

} // namespace halcyra::test
