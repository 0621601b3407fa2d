#pragma once

#include "instruments/WavSampleSet.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace halcyra {

// Recordings read from WAV, FLAC or Ogg Vorbis files in one directory, typically the one that holds the
// specification document naming them. Names come from outside input, so a name must be a
// relative path that stays inside the directory: absolute paths and ".." components fail, and
// so does a name that leaves the directory once its links are resolved. Only regular files are
// opened, and a WAV file is read chunk by chunk: its format and data chunks only, never the
// rest; a compressed one is read whole.
class DirectorySampleSet final : public WavSampleSet {
public:
    // Bytes of audio one recording may declare: a data chunk beyond it, or a compressed file
    // larger than it, fails before it is read.
    static inline std::uint64_t MAX_DATA_SIZE = std::uint64_t{256} << 20;

    explicit DirectorySampleSet(std::filesystem::path directory) : _directory(std::move(directory)) {}

    const std::filesystem::path& directory() const { return _directory; }
    // Whether a name is a relative path without ".." parts, as a recording's name must be
    // (links are resolved when it is read).
    static bool namesAFileInside(const std::string& name);
    ByteArray getWavSampleBytes(const std::string& name) const override;

private:
    std::filesystem::path _directory;
};

} // namespace halcyra
