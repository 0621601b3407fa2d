/*
 * Loads a score file into memory and has the MIDI or note list reader parse it, in seconds for
 * read and in musical time for readMusical. Both go through readWith, which settles the kind from
 * the extension, then reads the bytes, then calls one of the two functions it was given. Errors
 * from the path and file checks carry the path already, while those of the parsers get it added on
 * the way out.
 */
#include "halcyra/ScoreReader.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra/NoteListReader.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace halcyra {

namespace {

enum class ScoreKind { Midi, NoteList };

ScoreKind kindOf(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mid" || extension == ".midi") return ScoreKind::Midi;
    if (extension == ".txt") return ScoreKind::NoteList;
    // A name such as ".mid" with nothing before the dot also ends up here, since std::filesystem
    // sees no extension in it.
    if (extension.empty())
        throw Error(path.string() + ": a score file needs the extension .mid, .midi or .txt");
    throw Error(path.string() + ": unsupported score file extension '" + path.extension().string() +
                "' (expected .mid, .midi or .txt)");
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw Error(path.string() + ": cannot open score file (it does not exist)");
    // A directory or a pipe stops here, before its size is asked for.
    if (!std::filesystem::is_regular_file(status))
        throw Error(path.string() + ": cannot read score file (it is not a regular file)");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw Error(path.string() + ": cannot read score file (" + error.message() + ")");
    // Checked before the buffer is allocated, so the limit also bounds the memory taken; a file of
    // exactly the limit, 67108864 bytes by default, is still read.
    if (size > ScoreReader::MAX_FILE_SIZE)
        throw Error(path.string() + ": score file of " + std::to_string(size) + " bytes is larger than the limit of " +
                    std::to_string(ScoreReader::MAX_FILE_SIZE));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path.string() + ": cannot open score file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than the size measured above mean the file shrank in between. An empty file
    // passes and reaches its reader as zero bytes.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        throw Error(path.string() + ": cannot read score file (it changed while being read)");
    return bytes;
}

// Reads the file and hands its bytes to the reader its extension names; errors name the file.
template <class Midi, class NoteList>
auto readWith(const std::filesystem::path& path, Midi midi, NoteList noteList) {
    // The kind comes first, so a wrong extension fails without touching the disk. Both calls stay
    // outside the try block because their messages already start with the path, which would
    // otherwise appear twice.
    const ScoreKind kind = kindOf(path);
    const std::vector<std::uint8_t> bytes = readFile(path);
    try {
        if (kind == ScoreKind::Midi) return midi(bytes);
        // The view points into bytes, which is gone once this function returns, so a result must
        // not keep references into the text. Both functions must return the same type, as the auto
        // return type is deduced from both.
        return noteList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Error& error) {
        throw Error(path.string() + ": " + error.what());
    }
}

} // namespace

Score ScoreReader::read(const std::filesystem::path& path) {
    return readWith(path, [](const auto& bytes) { return MidiFileReader::read(bytes); },
                    [](std::string_view text) { return NoteListReader::read(text); });
}

MusicalScore ScoreReader::readMusical(const std::filesystem::path& path) {
    return readWith(path, [](const auto& bytes) { return MidiFileReader::readMusical(bytes); },
                    [](std::string_view text) { return NoteListReader::readMusical(text); });
}

} // namespace halcyra
