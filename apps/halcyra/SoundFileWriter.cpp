#include "halcyra/SoundFileWriter.h"

#include "halcyra/OutputTarget.h"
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

void writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) throw Error(std::strerror(errno));
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put(std::vector<std::uint8_t>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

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
            info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (format.format & SF_FORMAT_SUBMASK);
        } else if (!format.streams()) {
            FILE* spool = std::tmpfile();
            if (!spool) fail(std::strerror(errno));
            _spool = dup(fileno(spool));
            std::fclose(spool);
            if (_spool < 0) fail(std::strerror(errno));
            descriptor = _spool;
        }
    }
    _file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!_file) fail(sf_strerror(nullptr));
    sf_command(_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if ((format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
        double quality = 0.6; // Vorbis quality 6 of 10: transparent for piano at a modest size
        sf_command(_file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
}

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
    std::vector<std::uint8_t> header;
    put(header, "RIFF");
    put(header, 0xFFFFFFFFu, 4);
    put(header, "WAVE");
    put(header, "fmt ");
    put(header, 16, 4);
    put(header, _format.isFloat ? 3 : 1, 2); // IEEE float or integer PCM
    put(header, channels, 2);
    put(header, static_cast<std::uint32_t>(_format.rate), 4);
    put(header, static_cast<std::uint32_t>(_format.rate) * channels * bytesPerValue, 4);
    put(header, channels * bytesPerValue, 2);
    put(header, static_cast<std::uint32_t>(_format.bits), 2);
    put(header, "data");
    put(header, 0xFFFFFFFFu, 4);
    try {
        writeAll(_target.descriptor(), header.data(), header.size());
    } catch (const Error& e) {
        fail(e.what());
    }
}

void SoundFileWriter::write(const float* interleaved, std::size_t frames) {
    if (frames == 0) return;
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_float(_file, interleaved, count) != count) {
        const int code = sf_error(_file);
        fail(code == SF_ERR_SYSTEM ? std::strerror(errno) : sf_error_number(code));
    }
}

void SoundFileWriter::finish() {
    SNDFILE* file = _file;
    _file = nullptr;
    if (sf_close(file) != 0) fail("closing failed");
    if (_spool >= 0) copySpoolToTarget();
}

void SoundFileWriter::copySpoolToTarget() {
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
