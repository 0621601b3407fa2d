/*
 * Checks how MidiPortSelector::choose turns a selector into one port of a list. A number is a
 * position in the list, other text is matched as part of a name regardless of case, and a selector
 * that matches nothing raises an Error.
 */
#include "halcyra3/input/MidiPortSelector.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

using namespace halcyra;

namespace {

const std::vector<MidiPort> ports = {
    {"Midi Through:Midi Through Port-0 14:0", "ALSA", false, 0},
    {"Digital Piano:Digital Piano MIDI 1 20:0", "ALSA", true, 1},
    {"test-keyboard:out", "JACK", false, 0},
};

TEST(MidiPortSelector, ChoosesByNumberNamePartOrTheFirstHardwarePort) {
    struct Case {
        std::string selector;
        std::string chosen;
    };
    // "2" picks the third entry although "20:0" in the second name contains a 2, so a number goes
    // before a name part.
    for (const Case& c : {Case{"", "Digital Piano:Digital Piano MIDI 1 20:0"}, Case{"0", "Midi Through:Midi Through Port-0 14:0"},
                          Case{"2", "test-keyboard:out"}, Case{"keyboard", "test-keyboard:out"},
                          Case{"PIANO", "Digital Piano:Digital Piano MIDI 1 20:0"},
                          Case{"14:0", "Midi Through:Midi Through Port-0 14:0"}}) {
        const auto port = MidiPortSelector::choose(ports, c.selector);
        ASSERT_TRUE(port) << c.selector;
        EXPECT_EQ(port->name, c.chosen) << "selector \"" << c.selector << "\"";
    }
}

TEST(MidiPortSelector, NoHardwarePortMeansNoneByDefault) {
    EXPECT_FALSE(MidiPortSelector::choose({ports[0], ports[2]}, ""));
    EXPECT_FALSE(MidiPortSelector::choose({}, ""));
}

TEST(MidiPortSelector, ANumberOrNameThatMatchesNothingFails) {
    // "3" is one past the last position, and the twenty nines exceed 64 bits; both must end in an
    // Error, since another exception type would escape the catch.
    for (const std::string selector : {"3", "99999999999999999999", "violin"}) {
        try {
            MidiPortSelector::choose(ports, selector);
            ADD_FAILURE() << selector << " chose a port";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(selector), std::string::npos) << e.what();
        }
    }
}

} // namespace
