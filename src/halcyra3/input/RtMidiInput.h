#pragma once

#include "halcyra3/input/IMidiInput.h"
#include "halcyra3/input/MidiMessageParser.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {

// MIDI input through RtMidi, over every MIDI system it was built with that works here: the
// ALSA sequencer and JACK (a JACK server must already run: none is started). Ports are listed
// system by system in that order. What the systems print while they are probed for (an ALSA
// sequencer or a JACK server that is not there) is kept off the terminal.
//
// A port counts as hardware when a device provides it: on ALSA a card's client (client
// numbers 16..127), on JACK a port of the "system" client. The listener runs on RtMidi's
// thread: under JACK that is the JACK process thread, so it must not block.
class RtMidiInput : public IMidiInput {
public:
    // systems: the MIDI systems to use, by name ("ALSA", "JACK"); none: all there are.
    explicit RtMidiInput(const std::vector<std::string>& systems = {});
    ~RtMidiInput() override;
    RtMidiInput(const RtMidiInput&) = delete;
    RtMidiInput& operator=(const RtMidiInput&) = delete;

    std::vector<MidiPort> ports() override;
    void open(const MidiPort& port, IMidiListener& listener) override;
    void close() override;

private:
    struct System;
    static void receive(double seconds, std::vector<unsigned char>* message, void* self);

    std::vector<std::unique_ptr<System>> _systems;
    System* _open = nullptr;
    std::optional<MidiMessageParser> _parser;
};

} // namespace halcyra
