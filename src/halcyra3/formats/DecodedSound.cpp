/*
 * Decodes a whole sound on construction, converts it to the standard rate and two channels, and
 * keeps the result in memory. Both constructors go through decodeToStandard(); extract() then
 * copies out ranges without touching the decoder again.
 */
#include "halcyra3/formats/DecodedSound.h"

#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace halcyra {
namespace {

static_assert(std::endian::native == std::endian::little, "decoded floats are copied out as little-endian bytes");

// Decodes an open file into 44,100 Hz stereo floats.
void decodeToStandard(SoundFile& file, AudioDescriptor& source, std::vector<float>& frames) {
    source = AudioDescriptor(file.rate(), file.channels());
    const std::vector<float> decoded = file.readAll();
    const std::size_t sourceFrames = decoded.size() / file.channels();
    // Rounded to the nearest frame: 1000 frames at 48,000 Hz are 918.75 at 44,100 Hz, so 919 are
    // held.
    const std::size_t standardFrames =
        static_cast<std::size_t>(std::llround(static_cast<double>(sourceFrames) * 44100.0 / file.rate()));
    frames.assign(2 * standardFrames, 0.0f);
    Kernel::convertToStandard(decoded.data(), sourceFrames, source.channels(), file.rate(), frames.data(),
                              standardFrames);
}

} // namespace

DecodedSound::DecodedSound(const std::filesystem::path& path) {
    SoundFile file(path);
    decodeToStandard(file, _source, _frames);
}

DecodedSound::DecodedSound(const ByteArray& bytes) {
    SoundFile file(bytes);
    decodeToStandard(file, _source, _frames);
}

double DecodedSound::extract(ByteArray& bytes, double count, double start) const {
    const double held = frameCount();
    // Start and count are cut to what is held: of 100 frames, start 90.7 and count 20 give first
    // 90 and n 10. A start past the end leaves n at 0, and nothing is written.
    const double first = std::clamp(std::floor(start), 0.0, held);
    const double n = std::clamp(std::floor(count), 0.0, held - first);
    if (!(n > 0)) return 0;
    const auto values = static_cast<std::size_t>(n) * 2;
    std::memcpy(bytes.produce(values * sizeof(float)), _frames.data() + static_cast<std::size_t>(first) * 2,
                values * sizeof(float)); // floats are little-endian in memory, as written
    return n;
}

} // namespace halcyra
