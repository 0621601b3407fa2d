// Feeds arbitrary text to the note-list reader: it must either read it or fail with an Error,
// and every note it accepts must be one the instrument can be asked to play.

#include "halcyra/NoteListReader.h"
#include "halcyra3/utils/Error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const halcyra::Score score =
            halcyra::NoteListReader::read(std::string_view(reinterpret_cast<const char*>(data), size));
        double onset = 0;
        for (const halcyra::ScoreNote& note : score.notes) {
            if (!std::isfinite(note.onset) || note.onset < onset || !(note.duration > 0) ||
                !std::isfinite(note.duration) || note.velocity < 0 || note.velocity > 127) {
                __builtin_trap();
            }
            onset = note.onset;
        }
    } catch (const halcyra::Error&) {
    }
    return 0;
}
