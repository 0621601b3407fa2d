// Feeds arbitrary bytes through the whole score path: a MIDI file (bytes that start "MThd") or
// a note list is read, every note is realized by the built-in piano into one performance, and
// the performer mixes its first blocks. Whatever a reader accepts must play: no crash, no
// error past the readers, and every value it mixes is a number.

#include "halcyra/MidiFileReader.h"
#include "halcyra/NoteListReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr int BLOCKS = 4;
constexpr double BLOCK_FRAMES = 4096;

halcyra::SampledInstrument& piano() {
    static const auto instrument = halcyra::HalcyraInstrument::builtInPiano();
    return *instrument;
}

halcyra::Score read(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with("MThd")) return halcyra::MidiFileReader::read(std::span<const std::uint8_t>(data, size));
    return halcyra::NoteListReader::read(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halcyra::Score score;
    try {
        score = read(data, size);
    } catch (const halcyra::Error&) {
        return 0;
    }
    // The music moves to the start, so that the few blocks mixed hold its first notes.
    if (!score.notes.empty()) {
        const double first = score.notes.front().onset;
        for (halcyra::ScoreNote& note : score.notes) note.onset -= first;
    }
    const halcyra::ScorePerformance prepared = halcyra::ScorePerformance::build(score, piano(), 1);
    halcyra::AudioPerformer performer(prepared.performance, halcyra::AudioDescriptor(44100, 2));
    for (int block = 0; block < BLOCKS; ++block) {
        auto mixed = performer.getSample(BLOCK_FRAMES);
        for (const std::vector<double>& channel : mixed->channelData())
            for (double value : channel)
                if (!std::isfinite(value)) __builtin_trap();
    }
    return 0;
}
