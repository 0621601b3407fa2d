#include "halcyra/MetronomeCommand.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/transport/ScoreTransport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halcyra;

namespace {

// --bars: the stop is fixed near the last bar's end from the clock as it runs then, so the bars
// count at the tempo they were played at, whether it was raised or lowered on the way.
TEST(MetronomeCommand, BarFrameIsTheLastBarsEndAtTheTempoPlayed) {
    constexpr double RATE = 44100;
    for (const double bpm : {90.0, 150.0}) {
        const auto metronome = ScoreTransport::metronome(120, {3, 4});
        metronome->play(0);
        const double beat = RATE / 2;
        metronome->setBeatsPerMinute(bpm, 4 * beat); // on bar 2's second beat
        while (metronome->status().bar < 3) metronome->getSample(512)->destroy(); // into bar 3, its tempo changed
        const double bar4 = MetronomeCommand::barFrame(*metronome, metronome->status(), 4);
        // Bar 4 begins 5 beats at 120 and 4 at the new tempo in.
        const double expected = std::floor(4 * beat + 5 * 60 / bpm * RATE);
        EXPECT_LE(bar4, expected) << bpm;
        EXPECT_GE(bar4, expected - 2) << bpm;
    }
}

// The command undoes a pause it asked for with a play on the same frame: the clock runs through it.
TEST(MetronomeCommand, APlayOnThePausesFrameUndoesIt) {
    const auto metronome = ScoreTransport::metronome(120, {3, 4});
    metronome->play(0);
    metronome->pause(30000);
    metronome->play(30000);
    for (int block = 0; block < 100; ++block) metronome->getSample(512)->destroy();
    const TransportStatus status = metronome->status();
    EXPECT_TRUE(status.playing);
    EXPECT_DOUBLE_EQ(status.seconds, 100 * 512 / 44100.0);
}

} // namespace
