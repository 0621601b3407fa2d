/*
 * Reads and writes numbers, text and raw bytes through one movable position. Reads pass through
 * consume(), which checks bounds before moving, and writes through produce(), which grows the
 * buffer first. Multi-byte values are assembled and split with shifts, so the result follows
 * _endian whatever the host's byte order. Floats travel as the 32-bit integer with the same bits.
 */
#include "halcyra3/utils/ByteArray.h"

#include "halcyra3/utils/Error.h"

#include <cstring>

namespace halcyra {
namespace {

template <typename T>
T fromBytes(const std::uint8_t* p, Endian endian) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The bytes 0x12 0x34 read as 0x1234 in big endian and 0x3412 in little endian.
        const std::size_t shift = endian == Endian::Little ? i : sizeof(T) - 1 - i;
        value = static_cast<T>(value | (static_cast<T>(p[i]) << (8 * shift)));
    }
    return value;
}

// The same bits seen as another type of the same size (std::bit_cast where the standard library
// has it; not every one this engine is built with does).
template <typename To, typename From>
To sameBits(From value) {
    static_assert(sizeof(To) == sizeof(From));
    To result;
    // Copying the bytes avoids reading an object through a pointer to an unrelated type, which is
    // undefined behaviour.
    std::memcpy(&result, &value, sizeof(To));
    return result;
}

template <typename T>
void toBytes(std::uint8_t* p, T value, Endian endian) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = endian == Endian::Little ? i : sizeof(T) - 1 - i;
        p[i] = static_cast<std::uint8_t>(value >> (8 * shift));
    }
}

} // namespace

ByteArray::ByteArray(const void* bytes, std::size_t length)
    : _bytes(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length) {}

void ByteArray::setLength(std::size_t length) {
    // Growing appends zero bytes and leaves the position alone.
    _bytes.resize(length);
    if (_position > length) _position = length;
}

void ByteArray::clear() {
    _bytes.clear();
    _position = 0;
}

const std::uint8_t* ByteArray::consume(std::size_t count) {
    // Comparing with the bytes left, not with position + count, keeps a huge count from wrapping
    // round. A position beyond the end has 0 bytes available, and a failed read does not move it.
    if (count > bytesAvailable()) {
        throw Error("End of data: cannot read " + std::to_string(count) + " bytes at position " +
                    std::to_string(_position) + " of " + std::to_string(_bytes.size()) + ".");
    }
    const std::uint8_t* p = _bytes.data() + _position;
    _position += count;
    return p;
}

std::uint8_t* ByteArray::produce(std::size_t count) {
    // Growing can move the storage, so the pointer is taken afterwards, and pointers obtained
    // earlier from consume(), produce() or data() may no longer be valid. If the position was set
    // beyond the end, the gap is filled with zeros.
    if (_position + count > _bytes.size()) _bytes.resize(_position + count);
    std::uint8_t* p = _bytes.data() + _position;
    _position += count;
    return p;
}

std::uint8_t ByteArray::readUnsignedByte() { return *consume(1); }
std::uint16_t ByteArray::readUnsignedShort() { return fromBytes<std::uint16_t>(consume(2), _endian); }
std::uint32_t ByteArray::readUnsignedInt() { return fromBytes<std::uint32_t>(consume(4), _endian); }
float ByteArray::readFloat() { return sameBits<float>(readUnsignedInt()); }

std::string ByteArray::readUTFBytes(std::size_t count) {
    const std::uint8_t* p = consume(count);
    return std::string(reinterpret_cast<const char*>(p), count);
}

void ByteArray::readBytes(void* target, std::size_t count) {
    const std::uint8_t* p = consume(count);
    // memcpy must not be given a null pointer even for 0 bytes, and an empty buffer may have one.
    if (count > 0) std::memcpy(target, p, count);
}

void ByteArray::writeByte(std::uint8_t value) { *produce(1) = value; }
void ByteArray::writeShort(std::uint16_t value) { toBytes(produce(2), value, _endian); }
void ByteArray::writeUnsignedInt(std::uint32_t value) { toBytes(produce(4), value, _endian); }
void ByteArray::writeFloat(float value) { writeUnsignedInt(sameBits<std::uint32_t>(value)); }
void ByteArray::writeUTFBytes(std::string_view text) { writeBytes(text.data(), text.size()); }

void ByteArray::writeBytes(const void* source, std::size_t count) {
    // Returning before produce() means an empty write does not grow the buffer, even when the
    // position lies beyond its end.
    if (count == 0) return;
    std::uint8_t* p = produce(count);
    std::memmove(p, source, count);
}

void ByteArray::writeBytes(const ByteArray& source, std::size_t offset, std::size_t count) {
    if (offset > source.length()) throw Error("ByteArray.writeBytes: offset beyond the source's end.");
    // The offset check above keeps this subtraction from wrapping, and testing count against the
    // remainder avoids an overflowing offset + count.
    const std::size_t available = source.length() - offset;
    if (count == 0) count = available;
    if (count > available) throw Error("ByteArray.writeBytes: range beyond the source's end.");
    if (&source == this) {
        // Appending to itself can reallocate the storage being read, so the range is copied out
        // first.
        const std::vector<std::uint8_t> copy(source._bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                             source._bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        writeBytes(copy.data(), copy.size());
    } else {
        writeBytes(source._bytes.data() + offset, count);
    }
}

} // namespace halcyra
