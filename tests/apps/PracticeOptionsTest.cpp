// A render through the lesson player lasts as long as the program expects it to (it sizes the
// file's container and bounds the render's length by that): count-ins, loop passes and tempo.
#include "halcyra/PracticeOptions.h"

#include "halcyra/NoteListReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"

#include <gtest/gtest.h>

#include <string>

namespace halcyra {
namespace {

struct RenderCase {
    const char* name;
    const char* header;   // the note list's tempo and meter
    double tempo;         // --tempo
    int countIn;          // --count-in
    const char* loop;     // --loop, "" for none
    int passes;           // --passes
    double expected;      // score seconds the render plays
};

class PracticeRender : public testing::TestWithParam<RenderCase> {};

TEST_P(PracticeRender, LastsAsLongAsExpected) {
    const RenderCase& c = GetParam();
    // Sixteen notes, one every half second: they end at 7.75 s.
    std::string text = std::string(c.header) + "\n";
    for (int i = 0; i < 16; ++i) text += std::to_string(i * 0.5) + " 0.25 " + std::to_string(48 + i % 12) + "\n";
    const MusicalScore score = NoteListReader::readMusical(text);
    PracticeOptions practice;
    practice.tempo = c.tempo;
    practice.countIn = c.countIn;
    practice.loop = c.loop;
    practice.passes = c.passes;
    EXPECT_NEAR(practice.renderSeconds(score), c.expected, 1e-9);

    static const auto instrument = HalcyraInstrument::builtInPiano();
    ScoreTransport transport(instrument, score);
    practice.start(transport);
    constexpr double BLOCK = 4096;
    double frames = 0;
    while (!practice.renderFinished(transport)) {
        transport.getSample(BLOCK)->destroy();
        frames += BLOCK;
        ASSERT_LT(frames, 120 * 44100.0) << "the render never finished";
    }
    // What sounds past the score's end (the last note's release) and the last block come on top.
    const double seconds = frames / 44100;
    const double expected = c.expected / c.tempo;
    EXPECT_GE(seconds, expected);
    EXPECT_LE(seconds, expected + 1) << "the render lasts " << seconds - expected << " s more than expected";
}

// At 120 quarters a minute, a bar of 4/4 lasts 2 s.
INSTANTIATE_TEST_SUITE_P(
    Renders, PracticeRender,
    testing::Values(RenderCase{"Plain", "tempo 120 4/4", 1, 0, "", 2, 7.75},
                    RenderCase{"HalfTempo", "tempo 120 4/4", 0.5, 0, "", 2, 7.75},
                    RenderCase{"CountInOfTwoBars", "tempo 120 4/4", 1, 2, "", 2, 7.75 + 4},
                    RenderCase{"CountInAtDoubleTempo", "tempo 120 4/4", 2, 2, "", 2, 7.75 + 4},
                    // 3/4 at 90: three beats of 2/3 s, a bar of 2 s.
                    RenderCase{"CountInIn3By4", "tempo 90 3/4", 1, 1, "", 2, 7.75 + 2},
                    // 6/8 at 120 quarters: two dotted-quarter beats of 0.75 s.
                    RenderCase{"CountInIn6By8", "tempo 120 6/8", 1, 1, "", 2, 7.75 + 1.5},
                    // Bars 2 and 3 three times from bar 2 (12 s), then bar 4 (1.75 s); a count-in before each pass.
                    RenderCase{"LoopWithoutCountIn", "tempo 120 4/4", 1, 0, "2:3", 3, 13.75},
                    RenderCase{"CountInBeforeEveryPass", "tempo 120 4/4", 1, 1, "2:3", 3, 13.75 + 3 * 2},
                    RenderCase{"OnePassOneCountIn", "tempo 120 4/4", 1, 2, "2:3", 1, 5.75 + 4}),
    [](const testing::TestParamInfo<RenderCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace halcyra
