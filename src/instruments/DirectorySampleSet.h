#pragma once

#include "instruments/WavSampleSet.h"

#include <filesystem>
#include <string>

namespace halcyra {

// Recordings read from WAV files in one directory, typically the one that holds the
// specification document naming them. Names come from outside input, so a name must be a
// relative path that stays inside the directory: absolute paths and ".." components fail.
class DirectorySampleSet final : public WavSampleSet {
public:
    explicit DirectorySampleSet(std::filesystem::path directory) : _directory(std::move(directory)) {}

    const std::filesystem::path& directory() const { return _directory; }
    ByteArray getWavSampleBytes(const std::string& name) const override;

private:
    std::filesystem::path _directory;
};

} // namespace halcyra
