#pragma once

#include <atomic>
#include <string>

namespace halcyra {

// The signals that end the program early: INT, TERM, HUP, PIPE and XFSZ. While installed, the
// first one is only noted, so that the work in progress can stop at its next step, remove what
// it was writing and exit with 128 + the signal's number; system calls it interrupts fail (no
// restart) rather than wait on. A second INT, TERM or HUP removes the partial file named by
// setPartialFile at once and ends the process, for a step that never returns.
class TerminationSignals {
public:
    static void install();

    // The first signal received, or 0.
    static int received();
    static const std::atomic<bool>& flag();
    // 130 for SIGINT, 128 + the signal otherwise.
    static int exitCode();
    static std::string name(int signal); // "SIGTERM"

    // The file to remove on a second signal (empty: none). Not thread-safe: the main thread's.
    static void setPartialFile(const std::string& path);
};

} // namespace halcyra
