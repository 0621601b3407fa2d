#pragma once

#include "halcyra3/input/IMidiInput.h"
#include "halcyra3/input/MidiMessageParser.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct _jack_client;
struct _jack_port;

namespace halcyra {

// MIDI input as a JACK client of its own ("halcyra-midi") with one MIDI input port. JACK hands
// over a cycle's events together, each with its frame within the cycle; this input times each
// event by its frame on JACK's frame clock (the clock of the sound), counted from where the
// first event fell on the steady clock, not by when the process callback happened to run: a
// note keeps its place within the cycle and the callback's scheduling jitter does not move it.
// Needs a running JACK server (none is started); without one it has no ports. A port is
// hardware when JACK marks it physical.
//
// Following an output. When the program's sound goes to the same JACK server (PortAudio's JACK
// host), followOutput() puts events straight on the output's frame clock instead: the client
// runs after the output's JACK client in each cycle (it listens to its ports), so the frames
// the output has handed out so far tell which output frame sounds at the cycle's first frame;
// an event at frame o of the cycle is given the output frame one cycle and the output's lead
// later (EventTime::frame), the lead being what the engine keeps ready ahead of the device at
// that moment (it follows the server's period). Each note then sounds exactly one cycle plus the lead after the keyboard
// sent it, whatever the threads' scheduling, unless the engine falls behind.
class JackMidiInput : public IMidiInput {
public:
    JackMidiInput();
    ~JackMidiInput() override;
    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

    // The MIDI output ports of the server's clients, JACK's full port names.
    std::vector<MidiPort> ports() override;
    void open(const MidiPort& port, IMidiListener& listener) override;
    void close() override;

    // outputClient: the JACK client the output plays through; consumedFrames: frames of the
    // output stream handed to JACK so far; leadFrames: frames the engine keeps ready ahead of
    // it; both read in the process callback (lock-free). expectPeriod: told the server's new
    // period when it changes, before the first cycle of it; it may wait until the output has
    // that much ready (JACK waits for it). Before open(); open() follows only when the output
    // client has ports on the server.
    void followOutput(const std::string& outputClient, std::function<std::uint64_t()> consumedFrames,
                      std::function<std::uint64_t()> leadFrames, std::function<void(std::uint32_t)> expectPeriod);

private:
    static int process(unsigned frames, void* self);
    static int periodChanged(unsigned frames, void* self);
    std::vector<std::string> ownOutputs() const; // the output client's audio ports

    _jack_client* _client = nullptr;
    _jack_port* _input = nullptr;
    std::optional<MidiMessageParser> _parser;
    std::atomic<bool> _active{false}; // read by the period-change callback on JACK's thread
    _jack_port* _follow = nullptr; // listens to the program's own outputs, so that it runs after them
    bool _clockTied = false;            // the process callback's: where JACK's frames meet the steady clock
    std::uint32_t _tieFrame = 0;
    double _tieMilliseconds = 0;
    std::string _outputClient;
    std::function<std::uint64_t()> _consumedFrames;
    std::function<std::uint64_t()> _leadFrames;
    std::function<void(std::uint32_t)> _expectPeriod;
};

} // namespace halcyra
