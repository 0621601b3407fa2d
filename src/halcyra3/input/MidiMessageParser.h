#pragma once

#include "halcyra3/live/EventTime.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace halcyra {

class IMidiListener;

// Turns a MIDI byte stream into what a piano hears: note-on (velocity 0 is a note-off),
// note-off, the sustain pedal (controller 64: 64 and above is down) and the other control
// changes, passed on as they are (IMidiListener::controlChange). Every channel
// plays the one instrument. Bytes may come in any pieces (a message split across calls, or
// several in one); running status is kept, real-time bytes (F8..FF) may sit anywhere, even
// inside a message, and are skipped, as are SysEx, system common messages and every other
// channel message (pitch bend and program change among them). Data bytes with no status to belong to are dropped. No allocation, no lock:
// safe on a real-time thread.
class MidiMessageParser {
public:
    static constexpr int SUSTAIN_CONTROLLER = 64;

    explicit MidiMessageParser(IMidiListener& listener) : _listener(listener) {}

    // when, played: when to sound what the bytes say and when they were played (see
    // IMidiListener), passed on with it.
    void parse(std::span<const std::uint8_t> bytes, EventTime when, double played);

private:
    void dispatch(EventTime when, double played);

    IMidiListener& _listener;
    std::uint8_t _status = 0; // running status; 0 while none (or inside SysEx)
    std::uint8_t _data[2] = {};
    std::size_t _dataCount = 0;
};

} // namespace halcyra
