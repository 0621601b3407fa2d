/*
 * Switches the terminal to unbuffered, unechoed input for the object's lifetime and reads single
 * bytes, with poll() doing the waiting.
 */
#include "halcyra/RawTerminal.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace halcyra {

RawTerminal::RawTerminal() : _terminal(isatty(STDIN_FILENO) != 0) {
    if (!_terminal || tcgetattr(STDIN_FILENO, &_saved) != 0) {
        _terminal = false;
        return;
    }
    termios raw = _saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0, read() returns at once even when no byte is there.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

RawTerminal::~RawTerminal() {
    if (_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
}

char RawTerminal::next(std::chrono::milliseconds timeout) {
    if (_closed) {
        // Keeps the caller's pace: an ended input polls as ready immediately, so its loop would
        // spin.
        std::this_thread::sleep_for(timeout);
        return 0;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(timeout.count())) <= 0) return 0;
    char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1) {
        _closed = true;
        return 0;
    }
    return key;
}

} // namespace halcyra
