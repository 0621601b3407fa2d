/*
 * Collects live events in memory and turns them into a complete one-track MIDI file on request.
 * bytes() replays the events in the order they were added, converts their times to ticks from the
 * first one, and lets Track encode the gaps between them. It changes nothing in the recorder, so
 * it can be called again with a later end; write() puts its result in a file.
 */
#include "halcyra/TakeRecorder.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <fstream>

namespace halcyra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Type = detail::LiveEvent::Type;

// 22050 * 1000 / 500000 = 44.1, so an event 10 ms after the first falls on tick 441.
constexpr double TICKS_PER_MILLISECOND = TakeRecorder::TICKS_PER_QUARTER * 1000.0 / TakeRecorder::MICROSECONDS_PER_QUARTER;
constexpr std::uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90, CONTROLLER = 0xB0, SUSTAIN = 64;

// Splits the value into 7-bit groups, lowest first, and emits them in reverse with the top bit set
// on all but the last byte: 200 becomes 0x81 0x48. The do-while gives zero its one byte.
void appendVariableLength(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0) out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
}

// Highest byte first: 22050 in two bytes is 0x56 0x22.
void appendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The track's events, each after its delta time in ticks from the one before.
class Track {
public:
    void event(double tick, std::initializer_list<std::uint8_t> message) {
        // Clock times of events from different threads can come a hair out of order.
        const auto at = static_cast<std::uint64_t>(std::max(_tick, std::llround(tick)));
        // An event earlier than the one before gets delta 0, so the subtraction cannot go below
        // zero. The cap is the largest value that fits the four bytes a MIDI delta time may take.
        appendVariableLength(bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(at - _tick, 0x0FFFFFFF)));
        _tick = static_cast<long long>(at);
        bytes.insert(bytes.end(), message);
    }
    Bytes bytes;

private:
    // Absolute tick of the last event; starting at 0, it also holds back events timed before the
    // origin.
    long long _tick = 0;
};

} // namespace

void TakeRecorder::add(const detail::LiveEvent& event) { _events.push_back(event); }

std::vector<std::uint8_t> TakeRecorder::bytes(double endMilliseconds) const {
    // An empty take has its origin at its end, which leaves only the tempo and the end-of-track
    // event, both at tick 0.
    const double origin = _events.empty() ? endMilliseconds : _events.front().time;
    const auto tickOf = [&](double milliseconds) { return (milliseconds - origin) * TICKS_PER_MILLISECOND; };

    Track track;
    // The tempo event carries the quarter's length in three bytes: 500000 is 0x07 0xA1 0x20.
    track.event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(MICROSECONDS_PER_QUARTER >> 16),
                    static_cast<std::uint8_t>(MICROSECONDS_PER_QUARTER >> 8),
                    static_cast<std::uint8_t>(MICROSECONDS_PER_QUARTER)});
    std::bitset<128> down;
    bool pedal = false;
    for (const detail::LiveEvent& e : _events) {
        const double tick = tickOf(e.time);
        const std::uint8_t key = static_cast<std::uint8_t>(e.key & 0x7F);
        switch (e.type) {
        case Type::NoteOn: {
            // At least 1, because a note-on with velocity 0 means a note-off in MIDI.
            const long velocity = std::clamp(std::lround(e.velocity), 1L, 127L);
            track.event(tick, {NOTE_ON, key, static_cast<std::uint8_t>(velocity)});
            down.set(key);
            break;
        }
        case Type::NoteOff:
            track.event(tick, {NOTE_OFF, key, 64});
            down.reset(key);
            break;
        case Type::PedalDown:
        case Type::PedalUp: {
            // The controller's value as played (half pedal), on the side of 64 its type says.
            const long value = e.type == Type::PedalDown ? std::clamp(std::lround(e.velocity), 64L, 127L)
                                                         : std::clamp(std::lround(e.velocity), 0L, 63L);
            // A half-pedal value such as 40 from a PedalUp still counts as pressed, so the end of
            // the take sends the closing 0.
            pedal = value > 0;
            track.event(tick, {CONTROLLER, SUSTAIN, static_cast<std::uint8_t>(value)});
            break;
        }
        default: // the take keeps the keys and the sustain pedal, what a score says
            break;
        }
    }
    const double end = tickOf(endMilliseconds);
    // Releases come before the end-of-track event, which must be the track's last.
    for (std::size_t key = 0; key < down.size(); ++key) {
        if (down.test(key)) track.event(end, {NOTE_OFF, static_cast<std::uint8_t>(key), 64});
    }
    if (pedal) track.event(end, {CONTROLLER, SUSTAIN, 0});
    track.event(end, {0xFF, 0x2F, 0x00});

    Bytes file = {'M', 'T', 'h', 'd'};
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2); // format 0: one track
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, TICKS_PER_QUARTER, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk length precedes the data, which is why the track is built in full first.
    appendBigEndian(file, static_cast<std::uint32_t>(track.bytes.size()), 4);
    file.insert(file.end(), track.bytes.begin(), track.bytes.end());
    return file;
}

void TakeRecorder::write(const std::string& path, double endMilliseconds) const {
    const Bytes file = bytes(endMilliseconds);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    // A failure to open, write or close leaves the stream in a failed state, so one test after
    // close() covers all three.
    if (!out) throw Error("Cannot write the take to " + path);
}

} // namespace halcyra
