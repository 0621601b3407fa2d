#include "halcyra3/input/MidiMessageParser.h"

#include "halcyra3/input/IMidiListener.h"

namespace halcyra {
namespace {

// Data bytes that follow a status byte; F0..FF carry no channel data we keep.
std::size_t dataLength(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        return 2;
    }
}

} // namespace

void MidiMessageParser::parse(std::span<const std::uint8_t> bytes, EventTime when, double played) {
    for (const std::uint8_t byte : bytes) {
        if (byte >= 0xF8) continue; // real-time: clock, start, active sensing... between any bytes
        if (byte >= 0x80) {
            // A channel status starts a message and becomes the running status; SysEx and
            // system common cancel it, so their data bytes are dropped until the next status.
            _status = byte < 0xF0 ? byte : 0;
            _dataCount = 0;
            continue;
        }
        if (_status == 0) continue;
        _data[_dataCount++] = byte;
        if (_dataCount == dataLength(_status)) {
            dispatch(when, played);
            _dataCount = 0;
        }
    }
}

void MidiMessageParser::dispatch(EventTime when, double played) {
    const int key = _data[0];
    const int value = _data[1];
    switch (_status & 0xF0) {
    case 0x90:
        if (value > 0) {
            _listener.noteOn(key, value, when, played);
            break;
        }
        [[fallthrough]];
    case 0x80:
        _listener.noteOff(key, when, played);
        break;
    case 0xB0:
        if (key == SUSTAIN_CONTROLLER) {
            _listener.sustain(value, when, played);
        } else {
            _listener.controlChange(key, value, when, played);
        }
        break;
    default:
        break;
    }
}

} // namespace halcyra
