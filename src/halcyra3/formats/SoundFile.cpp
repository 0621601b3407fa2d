/*
 * Decodes sound through libsndfile, from a path or from bytes in memory, into interleaved 32-bit
 * floats. Both ways in end in open(), which takes over the handle and checks the format before
 * anything is read. The reading methods share the handle's one read position, so a full read after
 * a partial one returns just the frames still left. readAllBytes() does the work for readAll() and
 * createSample(), and enforces their byte limit.
 */
#include "halcyra3/formats/SoundFile.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace halcyra {
namespace {

static_assert(std::endian::native == std::endian::little, "decoded floats are handed on as little-endian bytes");

} // namespace

// libsndfile's virtual I/O over bytes in memory.
struct SoundFile::Memory {
    // Borrowed, not copied: the bytes must stay in place for as long as the SoundFile reads from
    // them.
    const std::uint8_t* data;
    sf_count_t length;
    sf_count_t position = 0;

    static sf_count_t length_(void* user) { return static_cast<Memory*>(user)->length; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        auto* m = static_cast<Memory*>(user);
        const sf_count_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->length : 0;
        // Kept within 0 and length, so read() never sees a negative remainder.
        m->position = std::clamp<sf_count_t>(base + offset, 0, m->length);
        return m->position;
    }
    static sf_count_t read(void* target, sf_count_t count, void* user) {
        auto* m = static_cast<Memory*>(user);
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, m->length - m->position);
        if (n > 0) std::memcpy(target, m->data + m->position, static_cast<std::size_t>(n));
        m->position += n;
        return n;
    }
    // Fills the table's write slot; the file is opened for reading only.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return static_cast<Memory*>(user)->position; }
};

SoundFile::SoundFile(const ByteArray& bytes) : SoundFile(std::span<const std::uint8_t>(bytes.data(), bytes.length())) {}

// The Memory lives on the heap because libsndfile keeps its address as user data for every later
// callback.
SoundFile::SoundFile(std::span<const std::uint8_t> bytes)
    : _memory(std::make_unique<Memory>(Memory{bytes.data(), static_cast<sf_count_t>(bytes.size())})) {
    SF_VIRTUAL_IO io{Memory::length_, Memory::seek, Memory::read, Memory::write, Memory::tell};
    SF_INFO info{};
    open(sf_open_virtual(&io, SFM_READ, &info, _memory.get()), "");
}

SoundFile::SoundFile(const std::filesystem::path& path) {
    SF_INFO info{};
    open(sf_open(path.c_str(), SFM_READ, &info), " " + path.string());
}

void SoundFile::open(SNDFILE* file, const std::string& origin) {
    // Without a handle, sf_strerror(nullptr) reports why the last open failed.
    if (!file) throw Error("Cannot decode sound" + origin + ": " + sf_strerror(nullptr));
    _file = file;
    const SF_INFO info = [&] {
        SF_INFO i{};
        sf_command(file, SFC_GET_CURRENT_SF_INFO, &i, sizeof i);
        return i;
    }();
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        // A constructor that throws never reaches the destructor, so the handle is closed here.
        sf_close(_file);
        _file = nullptr;
        throw Error("Cannot decode sound" + origin + ": bad format.");
    }
    _rate = static_cast<std::uint32_t>(info.samplerate);
    _declaredFrames = static_cast<std::uint64_t>(info.frames);
    _channels = static_cast<std::uint32_t>(info.channels);
}

SoundFile::~SoundFile() {
    if (_file) sf_close(_file);
}

std::uint64_t SoundFile::read(float* target, std::uint64_t frames) {
    const sf_count_t read = sf_readf_float(_file, target, static_cast<sf_count_t>(frames));
    return static_cast<std::uint64_t>(std::max<sf_count_t>(read, 0));
}

std::vector<std::uint8_t> SoundFile::readAllBytes(std::uint64_t maxBytes) {
    const std::size_t frameBytes = _channels * sizeof(float);
    std::vector<std::uint8_t> decoded;
    // The declared frame count only sizes the reservation, capped by the limit; the loop below
    // reads until the data ends.
    decoded.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(_declaredFrames, maxBytes / frameBytes)) * frameBytes);
    constexpr sf_count_t PIECE = 65536;
    for (;;) {
        const std::size_t at = decoded.size();
        decoded.resize(at + static_cast<std::size_t>(PIECE) * frameBytes);
        const sf_count_t read = sf_readf_float(_file, reinterpret_cast<float*>(decoded.data() + at), PIECE);
        // Grown by a full piece, then cut to what arrived: 70,000 mono frames take 65,536 in the
        // first pass and 4,464 in the second, leaving 280,000 bytes.
        decoded.resize(at + static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * frameBytes);
        // Checked after each piece, so the buffer can pass the limit by up to one piece before
        // this throws.
        if (decoded.size() > maxBytes) {
            throw Error("The sound's frames need more than the " + std::to_string(maxBytes) +
                        " bytes of sample memory that are left.");
        }
        if (read < PIECE) return decoded;
    }
}

std::vector<float> SoundFile::readAll(std::uint64_t maxBytes) {
    const std::vector<std::uint8_t> bytes = readAllBytes(maxBytes);
    std::vector<float> values(bytes.size() / sizeof(float));
    // Both buffers exist during the copy, so the peak is twice the decoded size.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

bool SoundFile::isCompressed(const ByteArray& bytes) {
    return isCompressed(std::span<const std::uint8_t>(bytes.data(), bytes.length()));
}

bool SoundFile::isCompressed(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 4);
    return magic == "fLaC" || magic == "OggS";
}

std::unique_ptr<Sample> SoundFile::createSample(const ByteArray& bytes, std::uint64_t maxBytes) {
    SoundFile file(bytes);
    ByteArray floats(file.readAllBytes(maxBytes));
    // The buffer holds whole frames, so the division leaves no remainder.
    const double frames = static_cast<double>(floats.length() / (file.channels() * sizeof(float)));
    auto sample = std::make_unique<Sample>(AudioDescriptor(file.rate(), file.channels()), frames, false);
    sample->readWavFloats(floats, frames);
    return sample;
}

} // namespace halcyra
