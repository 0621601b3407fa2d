#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;

namespace halcyra {

class ByteArray;
class Sample;

// A sound file that libsndfile reads (FLAC, Ogg Vorbis, WAV and the rest), opened from bytes
// in memory or from a path and read whole at its own rate and channel count. Opening fails with
// an Error "Cannot decode sound..." naming libsndfile's reason.
class SoundFile {
public:
    // From the whole of the byte buffer, whatever its position; the bytes must outlive the file.
    explicit SoundFile(const ByteArray& bytes);
    // From bytes in place, which must outlive the file.
    explicit SoundFile(std::span<const std::uint8_t> bytes);
    explicit SoundFile(const std::filesystem::path& path);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    std::uint32_t rate() const { return _rate; }
    std::uint32_t channels() const { return _channels; }
    // The frame count the header declares (0 when it gives none); the decoded sound may differ.
    std::uint64_t declaredFrames() const { return _declaredFrames; }

    // Decodes up to frames frames from the current one on into target (interleaved), returning
    // how many it decoded: fewer at the end of the sound or where its data is damaged.
    std::uint64_t read(float* target, std::uint64_t frames);

    // Every frame from the current one on, interleaved. A header's frame count is not trusted:
    // the file is read in pieces, and one that decodes to more than maxBytes of floats fails.
    std::vector<float> readAll(std::uint64_t maxBytes = UINT64_MAX);
    // The same as the floats' little-endian bytes, the form a Sample reads them in.
    std::vector<std::uint8_t> readAllBytes(std::uint64_t maxBytes = UINT64_MAX);

    // Whether the bytes begin as a FLAC or Ogg file does, the compressed forms a recording may take.
    static bool isCompressed(const ByteArray& bytes);
    static bool isCompressed(std::span<const std::uint8_t> bytes);
    // A recording in a compressed form decoded into a new Sample of its rate and channel count,
    // taking at most maxBytes of sample memory.
    static std::unique_ptr<Sample> createSample(const ByteArray& bytes, std::uint64_t maxBytes = UINT64_MAX);

private:
    struct Memory;
    void open(sf_private_tag* file, const std::string& origin);

    std::unique_ptr<Memory> _memory;
    sf_private_tag* _file = nullptr;
    std::uint32_t _rate = 0;
    std::uint32_t _channels = 0;
    std::uint64_t _declaredFrames = 0; ///< what the header says: room is made for it, within the budget
};

} // namespace halcyra
