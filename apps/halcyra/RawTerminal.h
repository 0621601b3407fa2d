#pragma once

#include <chrono>
#include <termios.h>

namespace halcyra {

// Keys from standard input one by one, unechoed, while it lives (when standard input is a
// terminal; otherwise its bytes as they come, as from a file or a pipe).
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal(); // the terminal as it was
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool isTerminal() const { return _terminal; }
    bool closed() const { return _closed; } // standard input has ended
    // The next key within the timeout, or 0. A closed standard input is read no more.
    char next(std::chrono::milliseconds timeout);

private:
    bool _terminal;
    bool _closed = false;
    termios _saved{};
};

} // namespace halcyra
