/*
 * Decodes a whole sound when it is constructed, from a path or from bytes in memory, and keeps
 * only the converted frames. Both constructors open a libsndfile handle and pass it to
 * decodeToStandard(), which reads all frames as floats, works out the length at 44,100 Hz and has
 * the kernel convert rate and channels. Afterwards extract() merely copies from the finished
 * frames, so no file or decoder stays open.
 */
#include "halcyra3/formats/DecodedSound.h"

#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace halcyra {
namespace {

// libsndfile's virtual I/O over bytes in memory.
struct MemoryFile {
    const std::uint8_t* data;
    sf_count_t length;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->length; }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->length : 0;
    // Keeps the position between 0 and the length, which memoryRead() relies on when it works out
    // the bytes left.
    f->position = std::clamp<sf_count_t>(base + offset, 0, f->length);
    return f->position;
}

sf_count_t memoryRead(void* target, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // Near the end the read comes up short, and at the end it returns 0, which libsndfile takes as
    // the end of the file.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, f->length - f->position);
    if (n > 0) std::memcpy(target, f->data + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
}

// Fills the write slot of the callback table; the sound is opened for reading only.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

static_assert(std::endian::native == std::endian::little, "decoded floats are copied out as little-endian bytes");

// Decodes an open file into 44,100 Hz stereo floats.
void decodeToStandard(SNDFILE* file, const SF_INFO& info, AudioDescriptor& source, std::vector<float>& frames) {
    // Checked first, because the code below divides by both the channel count and the sample rate.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) throw Error("Cannot decode sound: bad format.");
    source = AudioDescriptor(static_cast<std::uint32_t>(info.samplerate), static_cast<std::uint32_t>(info.channels));
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> decoded;
    // Read in pieces: a header's frame count is not trusted to size a buffer.
    constexpr sf_count_t PIECE = 65536;
    for (;;) {
        const std::size_t at = decoded.size();
        decoded.resize(at + static_cast<std::size_t>(PIECE) * channels);
        const sf_count_t read = sf_readf_float(file, decoded.data() + at, PIECE);
        // Cuts the buffer back to what was really read, counting a negative result as nothing.
        decoded.resize(at + static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * channels);
        // A short piece marks the end: 100000 frames arrive as 65536 and 34464. A sound of exactly
        // 65536 frames takes a second read, which returns 0.
        if (read < PIECE) break;
    }
    const std::size_t sourceFrames = decoded.size() / channels;
    const std::size_t standardFrames =
        static_cast<std::size_t>(std::llround(static_cast<double>(sourceFrames) * 44100.0 / info.samplerate));
    frames.assign(2 * standardFrames, 0.0f);
    Kernel::convertToStandard(decoded.data(), sourceFrames, source.channels(), info.samplerate, frames.data(),
                              standardFrames);
}

} // namespace

DecodedSound::DecodedSound(const std::filesystem::path& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, Closer> file(sf_open(path.c_str(), SFM_READ, &info));
    // No handle exists after a failed open, so libsndfile is asked for its error with a null one.
    if (!file) throw Error("Cannot decode sound " + path.string() + ": " + sf_strerror(nullptr));
    decodeToStandard(file.get(), info, _source, _frames);
}

DecodedSound::DecodedSound(const ByteArray& bytes) {
    // Declared before the handle and so destroyed after it: libsndfile calls back into this struct
    // until the file is closed. The struct only points into the caller's bytes, which are no
    // longer needed once decoding is done.
    MemoryFile memory{bytes.data(), static_cast<sf_count_t>(bytes.length())};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, Closer> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) throw Error(std::string("Cannot decode sound: ") + sf_strerror(nullptr));
    decodeToStandard(file.get(), info, _source, _frames);
}

double DecodedSound::extract(ByteArray& bytes, double count, double start) const {
    const double held = frameCount();
    const double first = std::clamp(std::floor(start), 0.0, held);
    // With 1000 frames held, asking for 200 from frame 900 gives 100; a start of 1200 is cut to
    // 1000 and leaves nothing to write.
    const double n = std::clamp(std::floor(count), 0.0, held - first);
    if (!(n > 0)) return 0;
    const auto values = static_cast<std::size_t>(n) * 2;
    std::memcpy(bytes.produce(values * sizeof(float)), _frames.data() + static_cast<std::size_t>(first) * 2,
                values * sizeof(float)); // floats are little-endian in memory, as written
    return n;
}

} // namespace halcyra
