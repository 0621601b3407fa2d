/*
 * Reads big-endian numbers, variable-length quantities and raw runs of bytes from a span, moving
 * one position forward. The reads check their length through require() before touching a byte, and
 * a failed check throws with the position unmoved.
 */
#include "halcyra/MidiByteCursor.h"

#include "halcyra3/utils/Error.h"

#include <utility>

namespace halcyra::detail {

MidiByteCursor::MidiByteCursor(std::span<const std::uint8_t> bytes, std::string part, std::size_t fileOffset)
    : _bytes(bytes), _part(std::move(part)), _fileOffset(fileOffset) {}

void MidiByteCursor::require(std::size_t count, const char* what) const {
    // Compares with what remains instead of adding to the position, so a huge count cannot wrap
    // around.
    if (count > remaining())
        fail(std::string(_part.empty() ? "the file" : _part) + " ends inside " + what);
}

void MidiByteCursor::failAt(std::size_t fileOffset, const std::string& problem) const {
    throw Error("Invalid MIDI file: " + problem + " at offset " + std::to_string(fileOffset));
}

void MidiByteCursor::fail(const std::string& problem) const { failAt(offset(), problem); }

std::uint8_t MidiByteCursor::readByte(const char* what) {
    require(1, what);
    return _bytes[_position++];
}

std::uint16_t MidiByteCursor::readUint16(const char* what) {
    require(2, what);
    const auto value = static_cast<std::uint16_t>((_bytes[_position] << 8) | _bytes[_position + 1]);
    _position += 2;
    return value;
}

std::uint32_t MidiByteCursor::readUint32(const char* what) {
    require(4, what);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | _bytes[_position++];
    return value;
}

std::uint32_t MidiByteCursor::readVariableLength(const char* what) {
    const std::size_t start = offset();
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = readByte(what);
        // Each byte adds 7 low bits: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0) return value;
    }
    // Reached when the fourth byte still has its high bit set; the message points at the
    // quantity's first byte.
    failAt(start, std::string(what) + " is a variable-length quantity longer than 4 bytes in " + _part);
}

std::span<const std::uint8_t> MidiByteCursor::readBytes(std::size_t count, const char* what) {
    require(count, what);
    const auto bytes = _bytes.subspan(_position, count);
    _position += count;
    return bytes;
}

MidiByteCursor MidiByteCursor::readPart(std::size_t count, std::string part, const char* what) {
    // Taken before readBytes() moves on, so the new cursor still reports offsets in the whole
    // file.
    const std::size_t start = offset();
    return MidiByteCursor(readBytes(count, what), std::move(part), start);
}

} // namespace halcyra::detail
