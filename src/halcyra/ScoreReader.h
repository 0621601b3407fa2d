#pragma once

#include "halcyra/Score.h"
#include "halcyra3/transport/MusicalScore.h"

#include <cstdint>
#include <filesystem>

namespace halcyra {

/// Reads a score file, choosing the reader by extension (case does not matter): .mid and
/// .midi are Standard MIDI Files, .txt a note list. Every failure is an Error whose message
/// starts with the file's path.
class ScoreReader {
public:
    /// Larger files are refused before anything is read: no real score comes near it.
    static inline std::uintmax_t MAX_FILE_SIZE = 64u << 20;

    /// The score of the file at path.
    static Score read(const std::filesystem::path& path);
    /// The same score in musical time, for the transport (MidiFileReader::readMusical,
    /// NoteListReader::readMusical).
    static MusicalScore readMusical(const std::filesystem::path& path);
};

} // namespace halcyra
