/*
 * Gives instrument tests made-up recordings, notes and a way to look inside a chain of sources.
 * Bytes from sineWav can be stored under a name in a MemorySampleSet, which then serves them like
 * any other sample set. Going the other way, samplerOf steps down from the top of a chain with
 * below until it meets a sampler or runs out.
 */
#pragma once

#include "halcyra3/elements/IAudioFilter.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SamplerSource.h"
#include "instruments/WavSampleSet.h"
#include "music/PerformableNote.h"
#include "music/Pitch.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace halcyra::test {

// A 16-bit PCM WAV file of a quiet 220 Hz sine, written field by field.
inline std::vector<std::uint8_t> sineWav(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    ByteArray bytes;
    bytes.setEndian(Endian::Little);
    // Two bytes per sample and channel: 100 stereo frames give 400 bytes of data.
    const std::uint32_t dataSize = frames * channels * 2;
    bytes.writeUTFBytes("RIFF");
    // The size leaves out the tag and itself: 4 bytes of WAVE, 24 of format chunk and 8 of data
    // header make 36.
    bytes.writeUnsignedInt(36 + dataSize);
    bytes.writeUTFBytes("WAVEfmt ");
    bytes.writeUnsignedInt(16);
    bytes.writeShort(1);
    bytes.writeShort(channels);
    bytes.writeUnsignedInt(rate);
    bytes.writeUnsignedInt(rate * channels * 2);
    bytes.writeShort(static_cast<std::uint16_t>(channels * 2));
    bytes.writeShort(16);
    bytes.writeUTFBytes("data");
    bytes.writeUnsignedInt(dataSize);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double value = 0.25 * std::sin(2 * std::numbers::pi * 220 * f / rate);
        for (std::uint16_t c = 0; c < channels; ++c) {
            // The amplitude of 0.25 keeps values within 8192 either way. Going through int16_t
            // first keeps the sign bits of negative samples.
            bytes.writeShort(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))));
        }
    }
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// Recordings held in memory by name, for instruments built in a test.
class MemorySampleSet final : public WavSampleSet {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;

    ByteArray getWavSampleBytes(const std::string& name) const override {
        const auto found = files.find(name);
        // An unknown name throws, so a misspelt recording can't pass as an empty one.
        if (found == files.end()) throw Error("No test recording named " + name);
        return ByteArray(found->second);
    }
};

inline PerformableNote noteOf(int ordinal, double duration, double velocity = 100, double onset = 0) {
    PerformableNote note;
    note.pitch = Pitch(ordinal);
    note.duration = duration;
    note.velocity = velocity;
    note.onset = onset;
    return note;
}

// The filter or source directly below a filter; none below anything else.
inline AudioSourcePtr below(const AudioSourcePtr& source) {
    const auto filter = std::dynamic_pointer_cast<IAudioFilter>(source);
    return filter ? filter->source() : nullptr;
}

// The sampler at the bottom of a chain.
inline std::shared_ptr<SamplerSource> samplerOf(AudioSourcePtr source) {
    while (source && !std::dynamic_pointer_cast<SamplerSource>(source)) source = below(source);
    // Yields null when the loop ran off the end of the chain without meeting a sampler.
    return std::dynamic_pointer_cast<SamplerSource>(source);
}

} // namespace halcyra::test
