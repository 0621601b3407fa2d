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
};

} // namespace halcyra::detail
