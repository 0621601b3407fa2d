/*
 * Feeds raw MIDI byte streams to MidiMessageParser and compares the events it reports with an
 * expected line of text. Transcript is the listener that turns each callback into words, and each
 * Case pairs a stream with the words it should produce. Every stream is parsed twice, in one call
 * and then one byte per call, so the parser has to keep unfinished messages and running status
 * between calls.
 */
#include "halcyra3/input/IMidiListener.h"
#include "halcyra3/input/MidiMessageParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using namespace halcyra;

namespace {

// Writes down what it hears: "on 60 100", "off 60", "pedal down".
struct Transcript : IMidiListener {
    std::string text;
    // Times and the last argument are left out of the text, so the cases don't depend on the
    // clock.
    void noteOn(int key, int velocity, EventTime, double) override { add("on " + std::to_string(key) + " " + std::to_string(velocity)); }
    void noteOff(int key, EventTime, double) override { add("off " + std::to_string(key)); }
    void pedal(bool down, EventTime, double) override { add(down ? "pedal down" : "pedal up"); }
    void controlChange(int controller, int value, EventTime, double) override {
        add("cc " + std::to_string(controller) + " " + std::to_string(value));
    }
    void add(const std::string& line) { text += (text.empty() ? "" : ", ") + line; }
};

struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* heard;
};

class MidiMessageParserCases : public testing::TestWithParam<Case> {};

TEST_P(MidiMessageParserCases, HearsWhatAPianoWould) {
    const Case& c = GetParam();
    // Whole, then byte by byte: a message split across calls must come out the same.
    for (const bool split : {false, true}) {
        // A fresh parser and transcript for each pass, or running status and text from the first
        // would leak into the second.
        Transcript transcript;
        MidiMessageParser parser(transcript);
        if (split) {
            for (const std::uint8_t byte : c.bytes) parser.parse(std::span(&byte, 1), EventTime::now(), 0);
        } else {
            parser.parse(c.bytes, EventTime::now(), 0);
        }
        EXPECT_EQ(transcript.text, c.heard) << (split ? "byte by byte" : "whole");
    }
}

// Where running status should be cancelled, the stream ends in bare data bytes that would
// otherwise sound. After the SysEx, 60, 0 would add "off 60" if the earlier 0x90 still applied. In
// the channel pressure case 41 is a second complete message, so nothing is left over to disturb
// the note-on.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiMessageParserCases,
    testing::Values(
        Case{"note on and off", {0x90, 60, 100, 0x80, 60, 64}, "on 60 100, off 60"},
        Case{"velocity 0 is a note-off", {0x90, 60, 100, 0x90, 60, 0}, "on 60 100, off 60"},
        Case{"every channel plays", {0x93, 21, 1, 0x8F, 21, 0}, "on 21 1, off 21"},
        Case{"running status", {0x90, 60, 90, 64, 80, 60, 0, 64, 0}, "on 60 90, on 64 80, off 60, off 64"},
        Case{"sustain pedal at 64 and above", {0xB0, 64, 127, 0xB0, 64, 63, 0xB0, 64, 64, 0xB0, 64, 0},
             "pedal down, pedal up, pedal down, pedal up"},
        Case{"other controllers pass as they are", {0xB0, 7, 100, 123, 0, 64, 127}, "cc 7 100, cc 123 0, pedal down"},
        Case{"real-time bytes inside a message", {0x90, 0xF8, 60, 0xFE, 100, 0xFA}, "on 60 100"},
        Case{"program change takes one data byte", {0xC0, 5, 0x90, 61, 70}, "on 61 70"},
        Case{"channel pressure keeps running status", {0xD0, 40, 41, 0x90, 62, 70}, "on 62 70"},
        Case{"SysEx is skipped and cancels running status", {0x90, 60, 100, 0xF0, 1, 2, 3, 0xF7, 60, 0}, "on 60 100"},
        Case{"system common cancels running status", {0x90, 60, 100, 0xF2, 1, 2, 61, 5}, "on 60 100"},
        Case{"data with no status is dropped", {60, 100, 0x90, 60, 100}, "on 60 100"},
        Case{"a new status abandons an unfinished message", {0x90, 60, 0x80, 60, 0}, "off 60"},
        Case{"pitch bend and key pressure are ignored", {0xE0, 0, 64, 0xA0, 60, 10, 0x90, 60, 1}, "on 60 1"}),
    [](const testing::TestParamInfo<Case>& param) {
        std::string name = param.param.what;
        // GoogleTest allows only letters, digits and underscores here, so "velocity 0 is a
        // note-off" becomes "velocity_0_is_a_note_off". Descriptions differing only in punctuation
        // would collide. The cast is needed because isalnum is undefined for negative char values.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
