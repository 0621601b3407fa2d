/*
 * Translates typed characters into note and pedal calls on a listener. type() first ends the notes
 * whose keys have fallen silent, then either changes the octave, velocity or pedal, or starts or
 * prolongs a note. The state of each MIDI key is kept in _held, which releaseSilentKeys() must
 * scan regularly, as notes otherwise end only at the next typed character or in releaseAll().
 */
#include "halcyra/TerminalKeyboard.h"

#include "halcyra3/input/IMidiListener.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace halcyra {
namespace {

// Semitones above the octave's C for each character of the two rows.
constexpr std::string_view WHITE = "asdfghjkl;'";
// Indexed by the character's place in WHITE: ';' is at 9 and gives 16, which at octave 4 is key 12
// * 5 + 16 = 76.
constexpr int WHITE_SEMITONES[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17};
constexpr std::string_view BLACK = "wetyuop";
constexpr int BLACK_SEMITONES[] = {1, 3, 6, 8, 10, 13, 15};
constexpr int LOWEST_OCTAVE = -1; // 'a' is MIDI key 0
constexpr int HIGHEST_OCTAVE = 8; // 'a' is MIDI key 108: the top of the rows stays below 128

} // namespace

int TerminalKeyboard::keyOf(char character) const {
    // The cast matters: tolower is undefined for negative values, which a plain char can have.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    int semitone = -1;
    if (const auto white = WHITE.find(c); white != std::string_view::npos) semitone = WHITE_SEMITONES[white];
    if (const auto black = BLACK.find(c); black != std::string_view::npos) semitone = BLACK_SEMITONES[black];
    if (semitone < 0) return -1;
    return 12 * (_octave + 1) + semitone;
}

bool TerminalKeyboard::type(char character, double seconds) {
    // Comes first so that a key typed again after its gap starts a new note instead of prolonging
    // the old one.
    releaseSilentKeys(seconds);
    switch (std::tolower(static_cast<unsigned char>(character))) {
    case 'q':
        return false;
    case 'z':
        // Sounding notes keep their MIDI key. The repeats of a held character now reach another
        // key, so the old note runs out and a new one starts.
        _octave = std::max(LOWEST_OCTAVE, _octave - 1);
        return true;
    case 'x':
        _octave = std::min(HIGHEST_OCTAVE, _octave + 1);
        return true;
    case 'c':
        _velocity = std::max(1, _velocity - VELOCITY_STEP);
        return true;
    case 'v':
        // From 96 the steps go to 112 and then 127, and from there back down to 111.
        _velocity = std::min(127, _velocity + VELOCITY_STEP);
        return true;
    case ' ':
        _pedal = !_pedal;
        _listener.pedal(_pedal, EventTime::clock(1000 * seconds), 1000 * seconds);
        return true;
    default:
        break;
    }
    const int key = keyOf(character);
    if (key < 0) return true;
    Held& held = _held[static_cast<std::size_t>(key)];
    if (held.down) {
        held.repeated = true; // auto-repeat of a held key
    } else {
        held = {true, false, seconds};
        _listener.noteOn(key, _velocity, EventTime::clock(1000 * seconds), 1000 * seconds);
    }
    held.last = seconds;
    return true;
}

void TerminalKeyboard::releaseSilentKeys(double seconds) {
    for (std::size_t key = 0; key < _held.size(); ++key) {
        Held& held = _held[key];
        // A key pressed at 1.0 s and repeated at 1.5 s ends at the first call from 1.75 s on;
        // without the repeat it ends from 1.6 s on.
        if (held.down && seconds - held.last >= (held.repeated ? RELEASE_GAP : FIRST_REPEAT_WAIT)) {
            held.down = false;
            _listener.noteOff(static_cast<int>(key), EventTime::clock(1000 * seconds), 1000 * seconds);
        }
    }
}

// Clears the flags as it goes, so a second call sends nothing.
void TerminalKeyboard::releaseAll(double seconds) {
    for (std::size_t key = 0; key < _held.size(); ++key) {
        if (!_held[key].down) continue;
        _held[key].down = false;
        _listener.noteOff(static_cast<int>(key), EventTime::clock(1000 * seconds), 1000 * seconds);
    }
    if (_pedal) {
        _pedal = false;
        _listener.pedal(false, EventTime::clock(1000 * seconds), 1000 * seconds);
    }
}

std::string TerminalKeyboard::help() {
    return "Computer keyboard:\n"
           "   w e   t y u   o p      black keys\n"
           "  a s d f g h j k l ; '   white keys ('a' is C4 at first)\n"
           "  z x: octave down/up   c v: softer/louder   space: sustain pedal down/up   q: quit\n"
           "A terminal reports no key releases: a note ends 0.25 s after its key's last auto-repeat\n"
           "(0.6 s after a single press). Hold a key for a long note.\n";
}

} // namespace halcyra
