/*
 * Turns a recording's name into the bytes of a file below the instrument's directory. The name is
 * checked first as text, then again once resolved on disk, and the file is opened only after both
 * checks. Its first four bytes decide whether it is returned whole or goes through
 * WaveFile::readChunks.
 */
#include "instruments/DirectorySampleSet.h"

#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <span>

namespace halcyra {
namespace {

// Whether path, with every link resolved, lies below directory (also resolved).
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& directory) {
    // Compares whole path parts: /a/b/c.wav against /a/b uses up the directory and stops at c.wav,
    // so it lies below, while /a/bc/c.wav differs at bc and does not.
    const auto [pathPart, directoryPart] = std::mismatch(path.begin(), path.end(), directory.begin(), directory.end());
    return directoryPart == directory.end() && pathPart != path.end();
}

} // namespace

bool DirectorySampleSet::namesAFileInside(const std::string& name) {
    const std::filesystem::path relative(name);
    // A rooted name would replace _directory when joined to it with the / operator.
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        return false;
    }
    return std::none_of(relative.begin(), relative.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

ByteArray DirectorySampleSet::getWavSampleBytes(const std::string& name) const {
    const std::filesystem::path relative(name);
    const std::string outside = "Recording name must stay inside the instrument's directory: \"" + name + "\".";
    if (!namesAFileInside(name)) {
        throw Error(outside);
    }
    // Links beside the document may point anywhere: the name must stay inside once resolved.
    const std::string missing = "No recording named \"" + name + "\" in " + _directory.string() + ".";
    std::error_code code;
    const std::filesystem::path directory = std::filesystem::canonical(_directory, code);
    // canonical() fails for a path that does not exist, so a missing file ends here. When the
    // directory itself failed, the join is skipped and code keeps that error.
    const std::filesystem::path path = code ? std::filesystem::path() : std::filesystem::canonical(_directory / relative, code);
    if (code) {
        throw Error(missing);
    }
    if (!liesBelow(path, directory)) {
        throw Error(outside);
    }
    // Directories, devices and pipes are no recordings: only a regular file is opened.
    if (!std::filesystem::is_regular_file(path, code)) {
        throw Error(missing);
    }
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    std::ifstream in(path, std::ios::binary);
    if (code || !in.is_open()) {
        throw Error("Cannot read the recording \"" + name + "\" in " + _directory.string() + ".");
    }
    // A FLAC or Ogg Vorbis recording is read whole, as libsndfile decodes it.
    std::array<char, 4> magic{};
    in.read(magic.data(), magic.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    // A file shorter than four bytes sets the end and fail bits, which would make the later seek
    // and read fail.
    in.clear();
    if (SoundFile::isCompressed(std::span(reinterpret_cast<const std::uint8_t*>(magic.data()), got))) {
        if (size > MAX_DATA_SIZE) {
            throw Error("The recording \"" + name + "\" in " + _directory.string() + ": its " + std::to_string(size) +
                        " bytes are more than the " + std::to_string(MAX_DATA_SIZE) + " a recording may hold.");
        }
        ByteArray whole;
        in.seekg(0);
        in.read(reinterpret_cast<char*>(whole.produce(static_cast<std::size_t>(size))), static_cast<std::streamsize>(size));
        // produce() sized the buffer from the earlier file size; if the file has shrunk since,
        // this drops the unread tail.
        whole.setLength(static_cast<std::size_t>(in.gcount()));
        whole.setPosition(0);
        return whole;
    }
    try {
        return WaveFile::readChunks(in, size, MAX_DATA_SIZE);
    } catch (const Error& error) {
        throw Error("The recording \"" + name + "\" in " + _directory.string() + ": " + error.what());
    }
}

} // namespace halcyra
