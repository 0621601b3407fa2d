#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace halcyra::detail {

// A bounds-checked reader over a part of a MIDI file. Every read checks that its bytes lie
// inside the part and fails with an Error naming the part, what was being read and the
// offset in the whole file; nothing is ever read outside the span it was given.
class MidiByteCursor {
public:
    // part: what these bytes are ("the header", "track 2"), for messages;
    // fileOffset: where bytes[0] lies in the file.
    MidiByteCursor(std::span<const std::uint8_t> bytes, std::string part, std::size_t fileOffset = 0);

    bool atEnd() const { return _position >= _bytes.size(); }
    std::size_t remaining() const { return _bytes.size() - _position; }
    std::size_t offset() const { return _fileOffset + _position; } // in the whole file
    const std::string& part() const { return _part; }

    std::uint8_t readByte(const char* what);
    std::uint16_t readUint16(const char* what); // big-endian
    std::uint32_t readUint32(const char* what); // big-endian
    // A variable-length quantity: 7 bits a byte, high bit set on all but the last, at most
    // four bytes (so at most 0x0FFFFFFF).
    std::uint32_t readVariableLength(const char* what);
    std::span<const std::uint8_t> readBytes(std::size_t count, const char* what);
    // The next count bytes as a cursor of their own (a chunk's body).
    MidiByteCursor readPart(std::size_t count, std::string part, const char* what);

    [[noreturn]] void fail(const std::string& problem) const; // "... in <part> at offset N"
    [[noreturn]] void failAt(std::size_t fileOffset, const std::string& problem) const;

private:
    void require(std::size_t count, const char* what) const;

    std::span<const std::uint8_t> _bytes;
    std::string _part;
    std::size_t _fileOffset;
    std::size_t _position = 0;
};

} // namespace halcyra::detail
