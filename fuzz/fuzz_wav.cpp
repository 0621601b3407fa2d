// Feeds arbitrary bytes to the WAV reader: it must either decode them or fail with a
// halcyra::Error, never read or write outside the bytes or sample memory.

#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halcyra::ByteArray bytes(data, size);
    try {
        auto sample = halcyra::WaveFile::createSample(bytes);
        if (sample && sample->frameCount() > 0) {
            // What was decoded is usable: read it back and write it out again.
            (void)sample->channelData();
            halcyra::ByteArray out = halcyra::WaveFile::writeSampleToWavFile(*sample);
        }
    } catch (const halcyra::Error&) {
    }
    return 0;
}
