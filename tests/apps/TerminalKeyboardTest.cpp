/*
 * Types characters at given times into a TerminalKeyboard and compares what it sends to its MIDI
 * listener with the lines a Transcript collected. A terminal reports characters but no key
 * releases, so the end of a note has to be worked out from silence: type notes when a character
 * came, and releaseSilentKeys ends the notes whose characters have stopped. Times are in seconds
 * and are passed in by the caller, so no test has to wait.
 */
#include "halcyra/TerminalKeyboard.h"
#include "halcyra3/input/IMidiListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halcyra;

namespace {

// Writes each call down as a line of text, in order. Times and the last argument are dropped, so
// the tests compare which events came and in what order, not when.
struct Transcript : IMidiListener {
    std::vector<std::string> lines;
    void noteOn(int key, int velocity, EventTime, double) override {
        lines.push_back("on " + std::to_string(key) + " " + std::to_string(velocity));
    }
    void noteOff(int key, EventTime, double) override { lines.push_back("off " + std::to_string(key)); }
    void pedal(bool down, EventTime, double) override { lines.push_back(down ? "pedal down" : "pedal up"); }
};

TEST(TerminalKeyboard, TwoRowsPlayTheChromaticScaleFromC) {
    Transcript transcript;
    TerminalKeyboard keyboard(transcript);
    // The string goes up by semitones, so the index is the distance from middle C: a is 60, w 61,
    // k 72 and the closing quote 77.
    const std::string chromatic = "awsedftgyhujkolp;'";
    for (std::size_t i = 0; i < chromatic.size(); ++i) {
        EXPECT_EQ(keyboard.keyOf(chromatic[i]), 60 + static_cast<int>(i)) << chromatic[i];
    }
    EXPECT_EQ(keyboard.keyOf('A'), 60) << "caps lock plays the same keys";
    // The letters r and i sit above the steps E to F and B to C, where a piano has no black key,
    // so they stay silent.
    for (const char other : std::string("rin1[]-=")) EXPECT_EQ(keyboard.keyOf(other), -1) << other;
}

TEST(TerminalKeyboard, OctaveAndVelocityKeysShiftWithinTheirRanges) {
    Transcript transcript;
    TerminalKeyboard keyboard(transcript);
    keyboard.type('z', 0);
    EXPECT_EQ(keyboard.keyOf('a'), 48);
    // Four more octaves down reach 0 from 48; the other presses must change nothing. On the way up
    // the stop is 108, as the last key lies 17 semitones higher: 108 + 17 = 125, while 120 + 17
    // would be past 127.
    for (int i = 0; i < 20; ++i) keyboard.type('z', 0);
    EXPECT_EQ(keyboard.keyOf('a'), 0);
    for (int i = 0; i < 20; ++i) keyboard.type('x', 0);
    EXPECT_EQ(keyboard.keyOf('a'), 108);
    EXPECT_LT(keyboard.keyOf('\''), 128) << "the top key of the rows stays a MIDI key";

    keyboard.type('v', 0);
    EXPECT_EQ(keyboard.velocity(), 104) << "a press moves the velocity by 8";
    keyboard.type('c', 0);
    keyboard.type('c', 0);
    EXPECT_EQ(keyboard.velocity(), 88);
    // Eleven steps of 8 take 88 to 0, which is held at 1, since a note-on with velocity 0 means a
    // release in MIDI. From 1 upwards the sixteenth step would reach 129 and is held at 127.
    for (int i = 0; i < 20; ++i) keyboard.type('c', 0);
    EXPECT_EQ(keyboard.velocity(), 1);
    for (int i = 0; i < 20; ++i) keyboard.type('v', 0);
    EXPECT_EQ(keyboard.velocity(), 127);
    EXPECT_TRUE(transcript.lines.empty()) << "shifting sounds nothing";
}

TEST(TerminalKeyboard, ANoteEndsWhenItsKeyFallsSilent) {
    struct Case {
        const char* what;
        std::vector<double> characters; // times of the 'a' characters, seconds
        double silentBy;                // the note must still sound just before this time
    };
    // After one character the keyboard waits for the terminal's first repeat; once repeats have
    // come, the shorter gap between them decides.
    const double wait = TerminalKeyboard::FIRST_REPEAT_WAIT, gap = TerminalKeyboard::RELEASE_GAP;
    for (const Case& c : {Case{"a single press", {1.0}, 1.0 + wait},
                          Case{"a held key repeating", {1.0, 1.5, 1.53, 1.56, 1.59}, 1.59 + gap},
                          Case{"repeats after a long first wait", {1.0, 1.55, 1.58}, 1.58 + gap}}) {
        Transcript transcript;
        TerminalKeyboard keyboard(transcript);
        // Repeats of a sounding key must extend the note without striking it again, hence the
        // single "on" line below.
        for (const double t : c.characters) keyboard.type('a', t);
        keyboard.releaseSilentKeys(c.silentBy - 0.001);
        EXPECT_EQ(transcript.lines, std::vector<std::string>{"on 60 96"}) << c.what;
        // The limit itself counts as silent: a millisecond earlier the note sounds, at the limit
        // it ends.
        keyboard.releaseSilentKeys(c.silentBy);
        EXPECT_EQ(transcript.lines, (std::vector<std::string>{"on 60 96", "off 60"})) << c.what;
        keyboard.type('a', c.silentBy + 0.1);
        EXPECT_EQ(transcript.lines.back(), "on 60 96") << c.what << ": a new press strikes again";
    }
}

TEST(TerminalKeyboard, SpaceTogglesThePedalAndQuitReleasesNothingByItself) {
    Transcript transcript;
    TerminalKeyboard keyboard(transcript);
    EXPECT_TRUE(keyboard.type(' ', 0));
    EXPECT_TRUE(keyboard.pedal());
    keyboard.type('d', 0.1);
    // A new velocity applies to notes struck later: d keeps 96 and g gets 104.
    keyboard.type('v', 0.1);
    keyboard.type('g', 0.2);
    // False tells the caller to stop reading keys.
    EXPECT_FALSE(keyboard.type('q', 0.3));
    keyboard.releaseAll(0.4);
    EXPECT_EQ(transcript.lines,
              (std::vector<std::string>{"pedal down", "on 64 96", "on 67 104", "off 64", "off 67", "pedal up"}));
    keyboard.releaseAll(0.5);
    EXPECT_EQ(transcript.lines.size(), 6u) << "nothing is released twice";
}

} // namespace
