// Feeds an instrument specification document followed by WAV files for its zones (each after
// the line "--recording--", named "1.wav", "2.wav", ... in order) to the instrument loader. The
// loader must build the instrument or fail with an Error; a built instrument plays a few notes
// through the performer.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/WavSampleSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view SEPARATOR = "\n--recording--\n";

// The recordings that follow the document in one input.
class InputSampleSet final : public halcyra::WavSampleSet {
public:
    std::map<std::string, std::vector<std::uint8_t>> files;

    halcyra::ByteArray getWavSampleBytes(const std::string& name) const override {
        const auto found = files.find(name);
        if (found == files.end()) throw halcyra::Error("No recording named \"" + name + "\" in the input.");
        return halcyra::ByteArray(found->second);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Instruments that fit a small budget keep the runs inside the fuzzer's memory limit.
    halcyra::SampledInstrument::MEMORY_BUDGET = 64 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto recordings = std::make_shared<InputSampleSet>();
    std::size_t end = input.find(SEPARATOR);
    const std::string_view document = input.substr(0, end);
    for (int index = 1; end != std::string_view::npos; ++index) {
        const std::size_t begin = end + SEPARATOR.size();
        end = input.find(SEPARATOR, begin);
        const std::string_view file = input.substr(begin, end == std::string_view::npos ? end : end - begin);
        recordings->files[std::to_string(index) + ".wav"] = std::vector<std::uint8_t>(file.begin(), file.end());
    }
    std::shared_ptr<halcyra::SampledInstrument> instrument;
    try {
        instrument = halcyra::HalcyraInstrument::createInstrument(document, recordings);
    } catch (const halcyra::Error&) {
        return 0;
    }
    // Three notes across the keyboard, one long enough to reach a short loop, at velocities that
    // bring out a brightness shelf, one under the soft pedal.
    struct Key {
        int ordinal;
        double duration;
        double velocity;
    };
    auto performance = std::make_shared<halcyra::ListPerformance>();
    try {
        for (const Key& key : std::vector<Key>{{9, 0.05, 20}, {48, 0.2, 127}, {87, 0.01, 100}}) {
            halcyra::PerformableNote note;
            note.pitch = halcyra::Pitch(key.ordinal);
            note.duration = key.duration;
            note.velocity = key.velocity;
            note.softPedal = key.ordinal == 9;
            if (auto placed = instrument->realize(note)) performance->addElement(placed);
        }
        halcyra::AudioPerformer performer(performance, halcyra::AudioDescriptor(44100, 2));
        for (int block = 0; block < 3; ++block) performer.getSample(4096);
    } catch (const halcyra::Error&) {
        // A recording the instrument accepted may still not play, e.g. one of another channel
        // count than the release envelope: a clear error is the answer.
    }
    return 0;
}
