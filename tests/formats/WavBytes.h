#pragma once

// Builds RIFF WAVE files byte by byte, so a test shows the exact layout it feeds the reader.

#include "halcyra3/utils/ByteArray.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra::test {

class WavBytes {
public:
    // "RIFF", a size patched by finish() (or the one given), "WAVE".
    explicit WavBytes(std::string_view group = "RIFF", std::string_view type = "WAVE") {
        text(group);
        u32(0);
        text(type);
    }

    WavBytes& text(std::string_view s) {
        for (char c : s) _bytes.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    WavBytes& u8(std::uint8_t v) {
        _bytes.push_back(v);
        return *this;
    }
    WavBytes& u16(std::uint32_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    WavBytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    WavBytes& fill(std::size_t n, std::uint8_t v = 0) {
        _bytes.insert(_bytes.end(), n, v);
        return *this;
    }

    WavBytes& format(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t tag = 1) {
        text("fmt ").u32(16).u16(tag).u16(channels).u32(rate);
        return u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
    }
    // A WAVE_FORMAT_EXTENSIBLE format chunk (40 bytes): bits per container, validBits of them
    // used, and the sub-format GUID of subTag (the standard one unless another tail is given).
    WavBytes& extensible(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t validBits,
                         std::uint32_t subTag, std::uint8_t guidByte15 = 0x71) {
        text("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(rate);
        u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
        u16(22).u16(validBits).u32((1u << channels) - 1).u16(subTag);
        for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B}) u8(b);
        return u8(guidByte15);
    }
    WavBytes& f32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    // A chunk header with the given size and that many bytes of body (plus a pad byte if odd).
    WavBytes& chunk(std::string_view id, std::uint32_t size, std::uint8_t body = 0xEE) {
        text(id).u32(size).fill(size, body);
        if (size % 2) u8(0xAA);
        return *this;
    }
    WavBytes& dataHeader(std::uint32_t size) { return text("data").u32(size); }

    // The bytes with the RIFF size set to what follows the size field (or to riffSize).
    ByteArray finish(std::int64_t riffSize = -1) const {
        std::vector<std::uint8_t> b = _bytes;
        const auto size = static_cast<std::uint32_t>(riffSize >= 0 ? riffSize : static_cast<std::int64_t>(b.size()) - 8);
        for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        return ByteArray(std::move(b));
    }

private:
    std::vector<std::uint8_t> _bytes;
};

} // namespace halcyra::test
