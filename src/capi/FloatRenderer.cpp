/*
 * Moves a stereo source's audio into caller-owned float memory, either interleaved through a byte
 * buffer or straight into two channel arrays. Both pulls ask the source for one block after
 * another until the frame count is met, and a count of 0 touches nothing. Neither knows how large
 * its destination is, so callers run requireRoom on each buffer first.
 */
#include "capi/FloatRenderer.h"

#include "capi/CallGuard.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace halcyra::detail {

// Blocks are copied out as the little-endian floats the engine writes.
static_assert(std::endian::native == std::endian::little);

void FloatRenderer::pull(IAudioSource& source, ByteArray& scratch, float* out, std::size_t frames) {
    constexpr std::size_t channels = 2;
    for (std::size_t done = 0; done < frames;) {
        // The last block shrinks to what is left: 10000 frames are pulled as 4096, 4096 and 1808.
        const std::size_t count = std::min(BLOCK, frames - done);
        std::unique_ptr<Sample> block = source.getSample(static_cast<double>(count));
        scratch.clear();
        block->writeBytes(scratch);
        block->destroy();
        // The copy below takes its size from scratch, so a longer block would overrun out.
        if (scratch.length() != count * channels * sizeof(float)) {
            throw Error("The source returned a block of the wrong length.");
        }
        std::memcpy(out + done * channels, scratch.data(), scratch.length());
        done += count;
    }
}

void FloatRenderer::pullPlanar(IAudioSource& source, float* left, float* right, std::size_t frames) {
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(BLOCK, frames - done);
        std::unique_ptr<Sample> block = source.getSample(static_cast<double>(count));
        float* const targets[] = {left + done, right + done};
        block->writePlanar(targets);
        block->destroy();
        done += count;
    }
}

void FloatRenderer::requireRoom(const float* buffer, std::size_t frames, std::size_t channels, const char* function) {
    const std::size_t frameBytes = channels * sizeof(float);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    // Dividing first keeps the multiplication on the next line from wrapping round.
    if (frames <= std::numeric_limits<std::size_t>::max() / frameBytes &&
        frames * frameBytes <= std::numeric_limits<std::uintptr_t>::max() - start)
        return;
    throw CallGuard::BadArgument(std::string(function) + ": " + std::to_string(frames) +
                                 " frames do not fit in memory: the frame count is out of range");
}

} // namespace halcyra::detail
