#pragma once

// Builds Standard MIDI Files byte by byte for tests: each call appends one event exactly as
// a file holds it, so malformed files are as easy to write as good ones.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace halcyra::test {

using Bytes = std::vector<std::uint8_t>;

inline void appendVariableLength(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0) out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
}

inline void appendUint32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

class TrackBuilder {
public:
    // Every event starts with its delta time in ticks.
    TrackBuilder& noteOn(std::uint32_t delta, int channel, int key, int velocity) {
        return event(delta, {std::uint8_t(0x90 | channel), std::uint8_t(key), std::uint8_t(velocity)});
    }
    TrackBuilder& noteOff(std::uint32_t delta, int channel, int key) {
        return event(delta, {std::uint8_t(0x80 | channel), std::uint8_t(key), 64});
    }
    TrackBuilder& controller(std::uint32_t delta, int channel, int number, int value) {
        return event(delta, {std::uint8_t(0xB0 | channel), std::uint8_t(number), std::uint8_t(value)});
    }
    TrackBuilder& pedal(std::uint32_t delta, bool down, int channel = 0) {
        return controller(delta, channel, 64, down ? 127 : 0);
    }
    TrackBuilder& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter) {
        return event(delta, {0xFF, 0x51, 0x03, std::uint8_t(microsecondsPerQuarter >> 16),
                             std::uint8_t(microsecondsPerQuarter >> 8), std::uint8_t(microsecondsPerQuarter)});
    }
    TrackBuilder& trackName(std::uint32_t delta, const std::string& name) {
        Bytes bytes{0xFF, 0x03};
        appendVariableLength(bytes, static_cast<std::uint32_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return event(delta, bytes);
    }
    TrackBuilder& endOfTrack(std::uint32_t delta) { return event(delta, {0xFF, 0x2F, 0x00}); }
    // A delta time then the given bytes as they are (running-status data, SysEx, junk).
    TrackBuilder& event(std::uint32_t delta, const Bytes& bytes) {
        appendVariableLength(_bytes, delta);
        return raw(bytes);
    }
    TrackBuilder& raw(const Bytes& bytes) {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& bytes() const { return _bytes; }

private:
    Bytes _bytes;
};

inline Bytes chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    appendUint32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes header(int format, int trackCount, std::uint16_t division) {
    return chunk("MThd", {0, std::uint8_t(format), std::uint8_t(trackCount >> 8), std::uint8_t(trackCount),
                          std::uint8_t(division >> 8), std::uint8_t(division)});
}

// A whole file: the header (track count from the list) then one MTrk chunk per track.
inline Bytes midiFile(int format, std::uint16_t division, std::initializer_list<TrackBuilder> tracks) {
    Bytes out = header(format, static_cast<int>(tracks.size()), division);
    for (const TrackBuilder& track : tracks) {
        const Bytes body = chunk("MTrk", track.bytes());
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

} // namespace halcyra::test
