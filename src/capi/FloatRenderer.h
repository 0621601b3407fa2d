#pragma once

#include <cstddef>

namespace halcyra {
class ByteArray;
class IAudioSource;
} // namespace halcyra

namespace halcyra::detail {

// Pulls frames from a stereo source into an application's buffer of interleaved floats, block
// by block (so that no request asks sample memory for a huge block), through a byte buffer the
// caller keeps from call to call.
class FloatRenderer {
public:
    // Longest block pulled at once.
    static constexpr std::size_t BLOCK = 4096;

    static void pull(IAudioSource& source, ByteArray& scratch, float* out, std::size_t frames);
    // The same into two arrays, the left channel and the right (planar, as web audio takes them).
    static void pullPlanar(IAudioSource& source, float* left, float* right, std::size_t frames);

    // Throws CallGuard::BadArgument, naming the function, unless `frames` frames of `channels`
    // floats from `buffer` on have a byte size that size_t holds and end inside the address
    // space: a count such as (size_t)-1 would otherwise run the copy through all memory.
    static void requireRoom(const float* buffer, std::size_t frames, std::size_t channels, const char* function);
};

} // namespace halcyra::detail
