/*
 * Encodes float frames through libsndfile onto a descriptor that the constructor chooses: the
 * target's own, or a temporary spool when neither the target can seek nor the format stream. For
 * WAV on such a target a header is written by hand and libsndfile adds bare samples. Calls go
 * write() as often as needed, then finish() once, which closes the encoder and only then copies
 * the spool. Failures are thrown as Errors that name the target.
 */
#include "halcyra/SoundFileWriter.h"

#include "halcyra/OutputTarget.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace halcyra {
namespace {

// One write may take only part of the bytes, as a pipe often does, so the loop goes on from where
// it stopped. An interrupted call (EINTR) ends it as an error like the others.
void writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) throw Error(std::strerror(errno));
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

} // namespace

SoundFileWriter::SoundFileWriter(OutputTarget& target, const OutputFormat& format, int channels)
    : _target(target), _format(format), _channels(channels) {
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = channels;
    info.format = format.format;
    int descriptor = target.descriptor();
    if (!target.seekable()) {
        if (format.isWav()) {
            writeStreamingWavHeader();
            // The header is already out, so libsndfile must add none: raw little-endian samples in
            // the same sample encoding follow it directly.
            info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (format.format & SF_FORMAT_SUBMASK);
        } else if (!format.streams()) {
            FILE* spool = std::tmpfile();
            if (!spool) fail(std::strerror(errno));
            // The duplicate keeps the temporary file open after fclose() closes the stream's own
            // descriptor; the file disappears when the duplicate is closed.
            _spool = dup(fileno(spool));
            std::fclose(spool);
            if (_spool < 0) fail(std::strerror(errno));
            descriptor = _spool;
        }
    }
    // SF_FALSE leaves the descriptor open at sf_close(): the target still owns its own, and the
    // spool has yet to be read back.
    _file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!_file) fail(sf_strerror(nullptr));
    // Without clipping, values beyond full scale could wrap around to the opposite sign in integer
    // formats.
    sf_command(_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if ((format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
        double quality = 0.6; // Vorbis quality 6 of 10: transparent for piano at a modest size
        sf_command(_file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
}

// Without finish() the encoder is closed but a spool is dropped uncopied.
SoundFileWriter::~SoundFileWriter() {
    if (_file) sf_close(_file);
    if (_spool >= 0) close(_spool);
}

void SoundFileWriter::fail(const std::string& what) const {
    throw Error("Cannot write " + _target.name() + ": " + what + ".");
}

void SoundFileWriter::writeStreamingWavHeader() {
    const std::uint32_t bytesPerValue = static_cast<std::uint32_t>(_format.bits / 8);
    const auto channels = static_cast<std::uint32_t>(_channels);
    ByteArray header;
    header.setEndian(Endian::Little);
    header.writeUTFBytes("RIFF");
    header.writeUnsignedInt(0xFFFFFFFFu);
    header.writeUTFBytes("WAVEfmt ");
    header.writeUnsignedInt(16);
    header.writeShort(_format.isFloat ? 3 : 1); // IEEE float or integer PCM
    header.writeShort(channels);
    header.writeUnsignedInt(static_cast<std::uint32_t>(_format.rate));
    // Bytes per second, then below it bytes per frame: 16-bit stereo at 44100 gives 44100 * 2 * 2
    // = 176400 and 4.
    header.writeUnsignedInt(static_cast<std::uint32_t>(_format.rate) * channels * bytesPerValue);
    header.writeShort(channels * bytesPerValue);
    header.writeShort(static_cast<std::uint32_t>(_format.bits));
    header.writeUTFBytes("data");
    header.writeUnsignedInt(0xFFFFFFFFu);
    try {
        writeAll(_target.descriptor(), header.data(), header.length());
    } catch (const Error& e) {
        fail(e.what());
    }
}

void SoundFileWriter::write(const float* interleaved, std::size_t frames) {
    if (frames == 0) return;
    // Checked before anything is encoded, so a refused block leaves no part of itself in the file.
    // Reaching maxFrames exactly is still allowed.
    if (_written + static_cast<double>(frames) > _format.maxFrames) {
        char limit[128];
        std::snprintf(limit, sizeof limit, "the %s header can declare no more than %.0f frames", _format.label.c_str(),
                      _format.maxFrames);
        fail(limit);
    }
    _written += static_cast<double>(frames);
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_float(_file, interleaved, count) != count) {
        const int code = sf_error(_file);
        fail(code == SF_ERR_SYSTEM ? std::strerror(errno) : sf_error_number(code));
    }
}

void SoundFileWriter::finish() {
    SNDFILE* file = _file;
    // Cleared before closing, so that the destructor does not close the same handle again when
    // fail() throws.
    _file = nullptr;
    if (sf_close(file) != 0) fail("closing failed");
    if (_spool >= 0) copySpoolToTarget();
}

void SoundFileWriter::copySpoolToTarget() {
    // The spool's offset is wherever encoding left it, so reading must first go back to the start.
    if (lseek(_spool, 0, SEEK_SET) != 0) fail(std::strerror(errno));
    std::vector<std::uint8_t> chunk(1 << 16);
    try {
        for (;;) {
            const ssize_t got = read(_spool, chunk.data(), chunk.size());
            if (got < 0) fail(std::strerror(errno));
            if (got == 0) break;
            writeAll(_target.descriptor(), chunk.data(), static_cast<std::size_t>(got));
        }
    } catch (const Error& e) {
        fail(e.what());
    }
}

} // namespace halcyra
