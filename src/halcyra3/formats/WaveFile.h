#pragma once

#include "halcyra3/elements/Sample.h"

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string_view>

namespace halcyra {

class ByteArray;

/// Reads RIFF WAVE files of uncompressed PCM or 32-bit IEEE float into a Sample and writes buffers, or ready PCM
/// bytes, as 16-bit (or caller-given width) WAV files. Class operations only.
///
/// The reader walks the chunks in any order after the RIFF type (the format chunk must come
/// before the data chunk), skips every chunk it does not use together with the pad byte of an
/// odd-sized chunk, and returns the buffer of the last data chunk. It trusts no size in the
/// file: every field and body it reads must lie inside the bytes given (else the byte buffer's
/// "End of data" error), and a data chunk is checked against the bytes present before its
/// buffer is made, so a file that declares gigabytes of data fails at once.
/// Frames hold as many values as the format chunk declares channels; 8-, 16-, 24- and 32-bit
/// PCM values and 32-bit floats are decoded, any other width fails with an error that names
/// it. The format is the plain tag (1: PCM, 3: float) or WAVE_FORMAT_EXTENSIBLE with a PCM or
/// float sub-format, as recorders and editors write wide and multichannel files; its values
/// decode by their container width (valid bits are left-justified in it). Every other format
/// is refused as compressed.
class WaveFile {
public:
    /// The identifiers, format codes and sizes of the RIFF WAVE layout.
    ///@{
    static constexpr std::string_view RIFF_GROUP_ID = "RIFF";
    static constexpr std::string_view WAVE_TYPE = "WAVE";
    static constexpr std::string_view FORMAT_CHUNK = "fmt ";
    static constexpr std::string_view DATA_CHUNK = "data";
    static constexpr std::string_view SAMPLE_CHUNK = "smpl";
    static constexpr std::string_view INSTRUMENT_CHUNK = "inst";
    static constexpr std::uint16_t UNCOMPRESSED_FORMAT = 1;
    static constexpr std::uint16_t FLOAT_FORMAT = 3;
    static constexpr std::uint16_t EXTENSIBLE_FORMAT = 0xFFFE;
    static constexpr std::uint32_t HEADER_OFFSET = 36;
    static constexpr std::uint32_t SUBCHUNK_SIZE_PCM = 16;
    static constexpr std::uint32_t BYTE_LENGTH = 8;
    ///@}

    WaveFile() = delete;

    /// Decodes the file from the byte buffer's position on (set to little-endian). Empty when
    /// the file has no data chunk. A data chunk whose buffer would take more than maxBytes of
    /// sample memory fails before the buffer is made.
    static std::unique_ptr<Sample> createSample(ByteArray& bytes,
                                                std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

    /// Reads a WAV file of fileSize bytes from the stream chunk by chunk, never more than it
    /// uses: the RIFF header, every chunk header inside the RIFF size, and the bodies of the
    /// format and data chunks (each only as far as it is declared and present); the bodies of
    /// every other chunk are skipped unread. Returns a WAV file of those chunks, on which
    /// createSample gives what it gives on the whole file, the same errors included. A data
    /// chunk that declares more than maxDataBytes fails before it is read.
    static ByteArray readChunks(std::istream& in, std::uint64_t fileSize, std::uint64_t maxDataBytes);

    /// A new byte buffer (big-endian) holding a 16-bit PCM WAV file of the whole buffer.
    /// Pending channel edits are not written back first.
    static ByteArray writeSampleToWavFile(const Sample& sample);

    /// Writes a WAV file around ready PCM bytes into out at its position. PCM bytes of odd
    /// length get a zero byte appended (the caller's buffer grows by one), which the declared
    /// data size includes.
    static void writeBytesToWavFile(ByteArray& out, ByteArray& pcm, std::uint32_t rate, std::uint32_t channels,
                                    std::uint32_t bits);

    /// Writes the 44-byte header at out's position (setting out to big-endian; every field of
    /// the header is little-endian all the same), of PCM values or, with FLOAT_FORMAT, floats.
    static void writeHeader(ByteArray& out, std::uint32_t dataSize, std::uint32_t rate, std::uint32_t channels,
                            std::uint32_t bits, std::uint16_t format = UNCOMPRESSED_FORMAT);
};

} // namespace halcyra
