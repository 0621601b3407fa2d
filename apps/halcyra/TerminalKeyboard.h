#pragma once

#include <array>
#include <string>

namespace halcyra {

class IMidiListener;

// The computer keyboard as a piano keyboard, one typed character at a time:
//
//    w e   t y u   o p        black keys
//   a s d f g h j k l ; '     white keys, C to F: 'a' is the C of the current octave
//
// z and x shift the octave down and up, c and v lower and raise the velocity, space presses
// and lifts the sustain pedal, q quits.
//
// A terminal reports key presses but no key-ups, and a held key comes again as auto-repeats.
// So a repeat of a sounding key only keeps it held, and a note ends when its key has fallen
// silent: RELEASE_GAP after its last repeat, or FIRST_REPEAT_WAIT after a single press (a
// terminal waits that long before it starts to repeat a held key).
class TerminalKeyboard {
public:
    static constexpr double RELEASE_GAP = 0.25;       // seconds after a key's last repeat
    static constexpr double FIRST_REPEAT_WAIT = 0.6;  // seconds after a press that did not repeat
    static constexpr int DEFAULT_OCTAVE = 4;          // 'a' is C4, MIDI key 60
    static constexpr int DEFAULT_VELOCITY = 96;
    static constexpr int VELOCITY_STEP = 8;

    explicit TerminalKeyboard(IMidiListener& listener) : _listener(listener) {}

    // A character typed at `seconds` of the steady clock (SteadyClock, in seconds): the listener
    // hears what it plays at that moment. False when it asks to quit.
    bool type(char character, double seconds);
    // Ends the notes whose keys have fallen silent by `seconds`.
    void releaseSilentKeys(double seconds);
    // Ends every note and lifts the pedal at `seconds`.
    void releaseAll(double seconds);

    int octave() const { return _octave; }
    int velocity() const { return _velocity; }
    bool pedal() const { return _pedal; }
    // The MIDI key a character plays at the current octave, or -1.
    int keyOf(char character) const;

    static std::string help();

private:
    struct Held {
        bool down = false;
        bool repeated = false;
        double last = 0; // seconds of the key's last character
    };

    IMidiListener& _listener;
    std::array<Held, 128> _held{};
    int _octave = DEFAULT_OCTAVE;
    int _velocity = DEFAULT_VELOCITY;
    bool _pedal = false;
};

} // namespace halcyra
