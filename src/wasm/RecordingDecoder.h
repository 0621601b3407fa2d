#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace halcyra {

// Turns a recording in a compressed form (FLAC, Ogg Vorbis) into a WAV file of 32-bit floats at
// its own rate and channel count, which the instrument reads as fast as it copies. The web page
// decodes its recordings so in a worker of their own, off the audio thread, and hands the
// engine's worklet the WAV file: decoding a grand piano's zone takes far longer than a quantum.
// A WAV file is handed back as it is. Fails (Error) as SoundFile and the WAV reader fail.
class RecordingDecoder {
public:
    // Most bytes of floats one recording may decode to.
    static constexpr std::uint64_t MAX_BYTES = std::uint64_t{256} << 20;

    static std::vector<std::uint8_t> decode(std::span<const std::uint8_t> recording);
};

} // namespace halcyra
