// The practice command's keys and status line, on a transport rendered block by block.
#include "halcyra/PracticeCommand.h"

#include "halcyra/NoteListReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "instruments/HalcyraInstrument.h"

#include <gtest/gtest.h>

#include <string>

namespace halcyra {
namespace {

class PracticeKeys : public testing::Test {
protected:
    // Four bars of 4/4 at 120 (2 s a bar), a note a beat.
    PracticeKeys() : transport(HalcyraInstrument::builtInPiano(), NoteListReader::readMusical(score())) {
        transport.play();
        block();
    }
    static std::string score() {
        std::string text = "tempo 120 4/4\n";
        for (int i = 0; i < 16; ++i) text += std::to_string(i * 0.5) + " 0.4 C4\n";
        return text;
    }
    // A character typed, then a block rendered so that the status shows what it did.
    void type(char typed) {
        EXPECT_TRUE(PracticeCommand::key(transport, typed, mark)) << typed;
        block();
    }
    void block() { transport.getSample(512)->destroy(); }
    std::string line() { return PracticeCommand::statusLine(transport, transport.status()); }

    ScoreTransport transport;
    long mark = 0;
};

TEST_F(PracticeKeys, ChangeTempoMetronomeLoopPlaceAndPause) {
    EXPECT_EQ(line(), "bar 1:1 | 120 bpm (x1.00) | loop off | hands both");
    type('-');
    type('-');
    EXPECT_DOUBLE_EQ(transport.status().tempoFactor, 0.9);
    type('=');
    EXPECT_DOUBLE_EQ(transport.status().tempoFactor, 0.95);
    type('m');
    EXPECT_TRUE(transport.status().metronome);
    type('.');
    type('.');
    EXPECT_EQ(transport.status().bar, 3);
    type('[');
    type(',');
    type(']'); // from the marked bar 3 back to bar 2: bars 2 to 3
    EXPECT_EQ(line(), "bar 2:1 | 114 bpm (x0.95) | loop 2-3 | hands both | click");
    type('\\');
    EXPECT_FALSE(transport.status().looping);
    type('\r');
    EXPECT_FALSE(transport.status().playing);
    EXPECT_NE(line().find("| paused"), std::string::npos);
    type('\n');
    EXPECT_TRUE(transport.status().playing);
    EXPECT_FALSE(PracticeCommand::key(transport, 'a', mark)) << "a note's key is the keyboard's";
}

} // namespace
} // namespace halcyra
