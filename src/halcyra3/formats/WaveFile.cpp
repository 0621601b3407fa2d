#include "halcyra3/formats/WaveFile.h"

#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <string>

namespace halcyra {
namespace {

// Little-endian fields written into a buffer whatever byte order it is set to.
void writeLittle16(ByteArray& out, std::uint32_t value) {
    out.writeByte(static_cast<std::uint8_t>(value & 0xFF));
    out.writeByte(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void writeLittle32(ByteArray& out, std::uint32_t value) {
    writeLittle16(out, value & 0xFFFF);
    writeLittle16(out, value >> 16);
}

// A real cut to a whole number, kept to its low 32 bits as the header's fields are.
std::uint32_t cutToField(double value) {
    return static_cast<std::uint32_t>(std::fmod(std::trunc(value), 4294967296.0));
}

constexpr const char* COMPRESSED = "Cannot handle compressed WAV data";

// The sub-format GUID of an extensible header after its first two bytes (the format tag):
// the same for PCM and IEEE float; any other tail names a format of its own.
constexpr std::array<std::uint8_t, 14> SUBFORMAT_GUID_TAIL{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bytes of an extensible format chunk: the plain 16, the extension's size field and its 22.
constexpr std::uint32_t EXTENSIBLE_FORMAT_SIZE = 40;
constexpr std::uint16_t EXTENSION_SIZE = 22;

struct Format {
    bool read = false;
    bool floating = false;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t bits = 0;
};

// The extension of a WAVE_FORMAT_EXTENSIBLE chunk: the sub-format's tag, once its valid bits
// are known to fit the values. Values are left-justified in their containers, so they decode
// by their container width whatever the valid bits.
std::uint16_t readExtension(ByteArray& bytes, std::uint32_t chunkSize, std::uint32_t bits) {
    if (chunkSize < EXTENSIBLE_FORMAT_SIZE || bytes.readUnsignedShort() < EXTENSION_SIZE) {
        throw Error("Invalid WAV format chunk: an extensible format needs " + std::to_string(EXTENSIBLE_FORMAT_SIZE) +
                    " bytes.");
    }
    const std::uint32_t validBits = bytes.readUnsignedShort();
    bytes.readUnsignedInt(); // speaker positions of the channels: the engine places channels itself
    const std::uint16_t tag = bytes.readUnsignedShort();
    for (const std::uint8_t expected : SUBFORMAT_GUID_TAIL) {
        if (bytes.readUnsignedByte() != expected) throw Error(COMPRESSED);
    }
    if (validBits > bits) {
        throw Error("Invalid WAV format chunk: " + std::to_string(validBits) + " valid bits in values of " +
                    std::to_string(bits) + " bits.");
    }
    return tag;
}

void readFormat(ByteArray& bytes, std::uint32_t chunkSize, Format& format) {
    std::uint16_t tag = bytes.readUnsignedShort();
    format.channels = bytes.readUnsignedShort();
    format.rate = bytes.readUnsignedInt();
    bytes.readUnsignedInt();   // byte rate: implied by the others
    bytes.readUnsignedShort(); // block align: likewise
    format.bits = bytes.readUnsignedShort();
    if (tag == WaveFile::EXTENSIBLE_FORMAT) tag = readExtension(bytes, chunkSize, format.bits);
    if (tag != WaveFile::UNCOMPRESSED_FORMAT && tag != WaveFile::FLOAT_FORMAT) throw Error(COMPRESSED);
    format.floating = tag == WaveFile::FLOAT_FORMAT;
    if (format.floating && format.bits != 32) {
        throw Error("Cannot decode WAV float data of " + std::to_string(format.bits) +
                    " bits per value: only 32-bit floats are supported.");
    }
    format.read = true;
}

std::unique_ptr<Sample> readData(ByteArray& bytes, std::uint32_t size, const Format& format, std::uint64_t maxBytes) {
    const std::uint32_t width = format.bits / 8;
    const std::uint64_t values = width == 0 ? 0 : size / width;
    const std::uint64_t frames = format.channels == 0 ? 0 : values / format.channels;
    const std::uint64_t needed = frames * format.channels * sizeof(float);
    if (needed > maxBytes) {
        throw Error("The WAV data's " + std::to_string(frames) + " frames need " + std::to_string(needed) +
                    " bytes of sample memory; " + std::to_string(maxBytes) + " are left.");
    }
    // The body must be present before its buffer is made: a declared size is not trusted.
    const std::size_t body = bytes.position();
    bytes.consume(static_cast<std::size_t>(frames * format.channels * width));
    bytes.setPosition(body);
    auto sample = std::make_unique<Sample>(AudioDescriptor(format.rate, format.channels),
                                           static_cast<double>(frames), true);
    // Without a format chunk there is nothing to decode: the buffer stays empty.
    if (format.read && format.floating) {
        sample->readWavFloats(bytes, static_cast<double>(frames));
    } else if (format.read) {
        sample->readWavBytes(bytes, static_cast<std::int32_t>(format.bits), static_cast<std::int32_t>(format.channels),
                             static_cast<double>(frames));
    }
    return sample;
}

} // namespace

std::unique_ptr<Sample> WaveFile::createSample(ByteArray& bytes, std::uint64_t maxBytes) {
    bytes.setEndian(Endian::Little);
    const std::string group = bytes.readUTFBytes(4);
    if (group != RIFF_GROUP_ID) throw Error("Invalid WAV group id: " + group);
    const std::uint64_t riffSize = bytes.readUnsignedInt();
    const std::uint64_t end = riffSize + bytes.position();
    const std::string type = bytes.readUTFBytes(4);
    if (type != WAVE_TYPE) throw Error("Invalid RIFF type; expected WAVE but found: " + type);

    Format format;
    std::unique_ptr<Sample> result;
    while (bytes.position() < end) {
        const std::string id = bytes.readUTFBytes(4);
        const std::uint32_t size = bytes.readUnsignedInt();
        const std::uint64_t body = bytes.position();
        if (id == FORMAT_CHUNK) {
            readFormat(bytes, size, format);
        } else if (id == DATA_CHUNK) {
            result = readData(bytes, size, format, maxBytes); // an earlier data chunk's buffer is released
        }
        // "smpl", "inst" and every other chunk: skipped.
        const std::uint64_t next = body + size + (size & 1u); // the pad byte is never data
        // Past the end of the bytes the next read fails with the byte buffer's error.
        bytes.setPosition(static_cast<std::size_t>(std::min<std::uint64_t>(next, bytes.length() + 1)));
    }
    return result;
}

ByteArray WaveFile::readChunks(std::istream& in, std::uint64_t fileSize, std::uint64_t maxDataBytes) {
    ByteArray out;
    out.setEndian(Endian::Little);
    // Appends up to count bytes from the stream at offset; false when the stream ends first.
    const auto copy = [&](std::uint64_t offset, std::uint64_t count) {
        in.seekg(static_cast<std::streamoff>(offset));
        const std::size_t at = out.length();
        out.setPosition(at);
        in.read(reinterpret_cast<char*>(out.produce(static_cast<std::size_t>(count))), static_cast<std::streamsize>(count));
        out.setLength(at + static_cast<std::size_t>(in.gcount()));
        const bool complete = static_cast<std::uint64_t>(in.gcount()) == count;
        in.clear();
        return complete;
    };
    constexpr std::uint64_t HEADER = 12;
    constexpr std::uint64_t CHUNK_HEADER = 8;
    if (!copy(0, std::min(HEADER, fileSize)) || fileSize < HEADER) {
        out.setPosition(0);
        return out; // createSample names the fault
    }
    out.setPosition(4);
    const std::uint64_t declaredEnd = CHUNK_HEADER + out.readUnsignedInt();
    const std::uint64_t end = std::min(declaredEnd, fileSize);
    std::uint64_t offset = HEADER;
    while (offset < end) {
        const std::size_t header = out.length();
        if (!copy(offset, std::min(CHUNK_HEADER, end - offset)) || end - offset < CHUNK_HEADER) break;
        out.setPosition(header);
        const std::string id = out.readUTFBytes(4);
        const std::uint64_t size = out.readUnsignedInt();
        const std::uint64_t body = size + (size & 1u);
        if (id == DATA_CHUNK && size > maxDataBytes) {
            throw Error("The WAV data chunk declares " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(maxDataBytes) + " a recording may hold.");
        }
        if (id == FORMAT_CHUNK || id == DATA_CHUNK) {
            if (!copy(offset + CHUNK_HEADER, std::min(body, fileSize - offset - CHUNK_HEADER))) break;
        } else {
            out.setLength(header); // the chunk is skipped unread
        }
        offset += CHUNK_HEADER + body;
    }
    // The RIFF size covers what was copied, plus what the file declared beyond its end, so
    // that a short file fails on these bytes as it would whole.
    const std::uint64_t missing = declaredEnd > fileSize ? declaredEnd - fileSize : 0;
    out.setPosition(4);
    out.writeUnsignedInt(static_cast<std::uint32_t>(std::min<std::uint64_t>(out.length() - CHUNK_HEADER + missing,
                                                                            0xFFFFFFFFull)));
    out.setPosition(0);
    return out;
}

ByteArray WaveFile::writeSampleToWavFile(const Sample& sample) {
    ByteArray out;
    out.setEndian(Endian::Big);
    const std::uint32_t channels = sample.descriptor().channels();
    // Whole frames only: the header declares exactly the bytes written after it.
    const std::uint32_t dataSize = cutToField(std::floor(sample.frameCount()) * channels * 2);
    writeHeader(out, dataSize, sample.descriptor().rate(), channels, 16);
    sample.writeWavBytes(out);
    return out;
}

void WaveFile::writeBytesToWavFile(ByteArray& out, ByteArray& pcm, std::uint32_t rate, std::uint32_t channels,
                                   std::uint32_t bits) {
    if (pcm.length() % 2 != 0) {
        pcm.setPosition(pcm.length());
        pcm.writeByte(0);
    }
    writeHeader(out, static_cast<std::uint32_t>(pcm.length()), rate, channels, bits);
    out.writeBytes(pcm);
}

void WaveFile::writeHeader(ByteArray& out, std::uint32_t dataSize, std::uint32_t rate, std::uint32_t channels,
                           std::uint32_t bits, std::uint16_t format) {
    out.setEndian(Endian::Big);
    out.writeUTFBytes(RIFF_GROUP_ID);
    writeLittle32(out, dataSize + HEADER_OFFSET);
    out.writeUTFBytes(WAVE_TYPE);
    out.writeUTFBytes(FORMAT_CHUNK);
    writeLittle32(out, SUBCHUNK_SIZE_PCM);
    writeLittle16(out, format);
    writeLittle16(out, channels);
    writeLittle32(out, rate);
    writeLittle32(out, cutToField(static_cast<double>(rate) * channels * bits / BYTE_LENGTH));
    writeLittle16(out, cutToField(static_cast<double>(channels) * bits / BYTE_LENGTH));
    writeLittle16(out, bits);
    out.writeUTFBytes(DATA_CHUNK);
    writeLittle32(out, dataSize);
}

} // namespace halcyra
