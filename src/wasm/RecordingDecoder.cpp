/*
 * Input not recognised as compressed is copied out unparsed, while compressed input is decoded in
 * full and put behind a WAV header.
 */
#include "wasm/RecordingDecoder.h"

#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

namespace halcyra {

std::vector<std::uint8_t> RecordingDecoder::decode(std::span<const std::uint8_t> recording) {
    const ByteArray bytes(recording.data(), recording.size());
    if (!SoundFile::isCompressed(bytes)) {
        return {recording.begin(), recording.end()};
    }
    SoundFile file(bytes);
    const std::vector<std::uint8_t> floats = file.readAllBytes(MAX_BYTES);
    ByteArray wav;
    // The header states the byte length of the samples, so decoding finishes before it is written;
    // MAX_BYTES, 2^28, fits its 32-bit count.
    WaveFile::writeHeader(wav, static_cast<std::uint32_t>(floats.size()), file.rate(), file.channels(), 32,
                          WaveFile::FLOAT_FORMAT);
    wav.writeBytes(floats.data(), floats.size());
    return {wav.bytes().begin(), wav.bytes().end()};
}

} // namespace halcyra
