#include "halcyra/TerminationSignals.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

namespace halcyra {
namespace {

constexpr std::array<int, 5> SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

volatile std::sig_atomic_t g_received = 0;
std::atomic<bool> g_flag{false};
// Written by the main thread only while no partial file is named, read by the handler.
char g_partial[4096] = {};

void onSignal(int signal) {
    if (g_received == 0) {
        g_received = signal;
        g_flag = true;
        return;
    }
    // PIPE and XFSZ come again with each further write, which fails by itself (EPIPE, EFBIG).
    if (signal == SIGPIPE || signal == SIGXFSZ) return;
    if (g_partial[0] != '\0') unlink(g_partial);
    _exit(128 + g_received);
}

} // namespace

void TerminationSignals::install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read, write or open returns EINTR
    for (const int signal : SIGNALS) sigaction(signal, &action, nullptr);
}

int TerminationSignals::received() { return g_received; }

const std::atomic<bool>& TerminationSignals::flag() { return g_flag; }

int TerminationSignals::exitCode() { return 128 + g_received; }

std::string TerminationSignals::name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal " + std::to_string(signal);
    }
}

void TerminationSignals::setPartialFile(const std::string& path) {
    g_partial[0] = '\0';
    if (path.empty() || path.size() >= sizeof g_partial) return;
    std::memcpy(g_partial + 1, path.c_str() + 1, path.size()); // the first byte last: the handler sees
    g_partial[0] = path[0];                                       // either nothing or the whole name
}

} // namespace halcyra
