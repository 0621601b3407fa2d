#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace halcyra {

class ByteArray;

// A sound file (WAV, FLAC, Ogg Vorbis and whatever else libsndfile reads) decoded at once and
// held as 44,100 Hz stereo 32-bit floats: mono doubled, more channels reduced to their first
// two, other rates converted by libsoxr at the true ratio. Fails with an Error naming the cause
// when the bytes are not a sound libsndfile can decode.
class DecodedSound {
public:
    static constexpr std::size_t BYTES_PER_FRAME = 8;

    explicit DecodedSound(const std::filesystem::path& path);
    // From the whole of the byte buffer, whatever its position.
    explicit DecodedSound(const ByteArray& bytes);

    // Frames held, at 44,100 Hz.
    double frameCount() const { return static_cast<double>(_frames.size() / 2); }
    // The format of the file as it was before conversion.
    AudioDescriptor sourceDescriptor() const { return _source; }

    // Appends count frames from frame start on (fractions cut; fewer where the sound ends) at
    // the byte buffer's position as little-endian float pairs, left then right. Returns the
    // frames written.
    double extract(ByteArray& bytes, double count, double start = 0) const;

private:
    AudioDescriptor _source;
    std::vector<float> _frames; // interleaved stereo
};

} // namespace halcyra
