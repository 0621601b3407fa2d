// Feeds arbitrary bytes to the MIDI file reader: it must either read them or fail with an
// Error, never crash, hang or touch memory outside the input.

#include "halcyra/MidiFileReader.h"
#include "halcyra3/utils/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const halcyra::Score score = halcyra::MidiFileReader::read(std::span<const std::uint8_t>(data, size));
        for (const halcyra::ScoreNote& note : score.notes)
            if (!(note.duration > 0) || note.onset < 0 || note.channel < 0 || note.channel > 15) __builtin_trap();
    } catch (const halcyra::Error&) {
    }
    try { // the same bytes in musical time: every note in a bar from the first on
        const halcyra::MusicalScore score = halcyra::MidiFileReader::readMusical(std::span<const std::uint8_t>(data, size));
        if (score.lastBar() < 1) __builtin_trap();
        for (const halcyra::MusicalNote& note : score.notes) {
            if (score.meter.at(note.onsetTick).bar < 1 || !(note.duration > 0)) __builtin_trap();
        }
    } catch (const halcyra::Error&) {
    }
    return 0;
}
