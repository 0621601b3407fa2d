// Sample memory over whole renders: nothing is left behind by rendering a score, and running
// out of memory is an error the engine recovers from.
#include "halcyra/NoteListReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "instruments/HalcyraInstrument.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace halcyra {
namespace {

// Notes that take every path of the piano: shared renderings per pitch, long uncached notes,
// legato notes, loops and their decay, keys off the keyboard.
constexpr const char* SCORE = "0 0.3 C4 100\n"
                              "0.1 0.3 C4 60\n"
                              "0.2 2.5 A0 90\n"
                              "0.2 0.1 C8 127\n"
                              "0.3 0.4 F#3 80 legato\n"
                              "0.5 0.05 G#6 40 staccato\n"
                              "0.6 0.2 C-1 100\n"
                              "0.7 1.2 E2 70\n";

// Renders the score with the instrument to its end and returns the peak of what it mixed.
double render(SampledInstrument& piano) {
    const ScorePerformance prepared = ScorePerformance::build(NoteListReader::read(SCORE), piano, 1);
    AudioPerformer performer(prepared.performance, AudioDescriptor(44100, 2));
    double peak = 0;
    while (performer.position() < performer.frameCount()) {
        auto block = performer.getSample(4096);
        peak = std::max(peak, block->measureLevels().peak);
        block->destroy();
    }
    return peak;
}

TEST(SampleMemory, RenderingAScoreAgainTakesNoMoreMemory) {
    const auto piano = HalcyraInstrument::builtInPiano();
    const Kernel& kernel = Kernel::instance();
    const double peak = render(*piano);
    EXPECT_GT(peak, 0.01);
    const std::size_t bytes = kernel.bytesInUse();
    const std::size_t blocks = kernel.blocksInUse();
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(render(*piano), peak) << "render " << i;
    EXPECT_EQ(kernel.bytesInUse(), bytes);
    EXPECT_EQ(kernel.blocksInUse(), blocks);
}

TEST(SampleMemory, ExhaustionIsAnErrorAfterWhichTheEngineKeepsWorking) {
    const auto piano = HalcyraInstrument::builtInPiano();
    Kernel& kernel = Kernel::instance();
    const double peak = render(*piano);
    const std::size_t bytes = kernel.bytesInUse();
    // A ceiling 16 MiB above the memory there is now: enough to render, not for a long block.
    struct Ceiling {
        Kernel& kernel;
        std::size_t saved = kernel.memoryLimit();
        ~Ceiling() { kernel.setMemoryLimit(saved); }
    } ceiling{kernel};
    kernel.setMemoryLimit(kernel.memorySize() + (std::size_t{16} << 20));

    const ScorePerformance prepared = ScorePerformance::build(NoteListReader::read(SCORE), *piano, 1);
    AudioPerformer performer(prepared.performance, AudioDescriptor(44100, 2));
    // A block of more stereo frames than the whole ceiling holds.
    const double tooMany = std::floor(static_cast<double>(kernel.memoryLimit()) / 8) + 1;
    const std::string error = test::errorOf([&] { performer.getSample(tooMany); });
    EXPECT_TRUE(error.starts_with("Sample memory exhausted: ")) << error;
    EXPECT_EQ(performer.position(), 0);
    const std::string tooLong = test::errorOf([&] { Sample(AudioDescriptor(44100, 2), tooMany); });
    EXPECT_TRUE(tooLong.starts_with("Sample memory exhausted: ")) << tooLong;

    // The same performer, and a fresh render, play on as if nothing had happened.
    auto block = performer.getSample(4096);
    EXPECT_GT(block->measureLevels().peak, 0.01);
    block->destroy();
    EXPECT_EQ(render(*piano), peak);
    EXPECT_EQ(kernel.bytesInUse(), bytes);
}

} // namespace
} // namespace halcyra
