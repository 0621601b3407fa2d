#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra {

enum class Endian { Little, Big };

/// A growable byte buffer with one read/write position and a selectable byte order for its
/// multi-byte values. Reads past the end fail with a clear Error and never touch memory
/// outside the buffer; writes at the position overwrite, and writes past the end grow it.
class ByteArray {
public:
    ByteArray() = default;
    /// A buffer holding the bytes, positioned at 0.
    explicit ByteArray(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}
    /// A buffer holding a copy of length bytes, positioned at 0.
    ByteArray(const void* bytes, std::size_t length);

    /// Bytes held.
    std::size_t length() const { return _bytes.size(); }
    void setLength(std::size_t length); ///< keeps the position inside the new length
    /// Where the next read or write happens.
    std::size_t position() const { return _position; }
    /// Moves the read/write position.
    void setPosition(std::size_t position) { _position = position; }
    /// Bytes from the position to the end.
    std::size_t bytesAvailable() const { return _position < _bytes.size() ? _bytes.size() - _position : 0; }
    /// The byte order of multi-byte reads and writes.
    Endian endian() const { return _endian; }
    /// Sets the byte order of multi-byte reads and writes.
    void setEndian(Endian endian) { _endian = endian; }
    void clear(); ///< no bytes, position 0

    /// Reads one byte.
    std::uint8_t readUnsignedByte();
    /// Reads one byte as a signed number.
    std::int8_t readByte() { return static_cast<std::int8_t>(readUnsignedByte()); }
    /// Reads 16 bits.
    std::uint16_t readUnsignedShort();
    /// Reads 16 bits as a signed number.
    std::int16_t readShort() { return static_cast<std::int16_t>(readUnsignedShort()); }
    /// Reads 32 bits.
    std::uint32_t readUnsignedInt();
    /// Reads 32 bits as a signed number.
    std::int32_t readInt() { return static_cast<std::int32_t>(readUnsignedInt()); }
    /// Reads a 32-bit float.
    float readFloat();
    std::string readUTFBytes(std::size_t count); ///< count bytes as text, taken as they are
    /// Copies the next count bytes to target.
    void readBytes(void* target, std::size_t count);

    /// Writes one byte.
    void writeByte(std::uint8_t value);
    void writeShort(std::uint16_t value); ///< the low 16 bits
    /// Writes 32 bits.
    void writeUnsignedInt(std::uint32_t value);
    /// Writes a signed 32-bit number.
    void writeInt(std::int32_t value) { writeUnsignedInt(static_cast<std::uint32_t>(value)); }
    /// Writes a 32-bit float.
    void writeFloat(float value);
    /// Writes the text's bytes as they are.
    void writeUTFBytes(std::string_view text);
    /// Writes count bytes from source.
    void writeBytes(const void* source, std::size_t count);
    /// Writes count bytes of source from offset on (count 0: all from offset), wherever
    /// source's own position stands; source is not changed.
    void writeBytes(const ByteArray& source, std::size_t offset = 0, std::size_t count = 0);

    /// Checks that count bytes can be read, returns them and moves the position behind them.
    const std::uint8_t* consume(std::size_t count);
    /// Makes room for count bytes at the position (growing the buffer), returns them and moves
    /// the position behind them. The bytes hold whatever was there, zeros when new.
    std::uint8_t* produce(std::size_t count);

    /// Every byte held.
    std::span<const std::uint8_t> bytes() const { return _bytes; }
    /// The first byte held.
    const std::uint8_t* data() const { return _bytes.data(); }
    /// The first byte held, writable.
    std::uint8_t* data() { return _bytes.data(); }

private:
    std::vector<std::uint8_t> _bytes;
    std::size_t _position = 0;
    Endian _endian = Endian::Big;
};

} // namespace halcyra
