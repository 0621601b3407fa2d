#pragma once

#include <string>

namespace halcyra::detail {

// PortAudio started for as long as an instance lives (PortAudio counts nested starts).
// Create and destroy only under the engine lock.
//
// The sound systems PortAudio probes (ALSA, JACK) report every device they cannot open on
// stderr, dozens of lines on a machine without them. While PortAudio is in use those reports
// are kept instead, through the libraries' own error handlers, and diagnostics() hands them to
// an application that wants them (a program's --verbose).
class PortAudioLibrary {
public:
    PortAudioLibrary();
    ~PortAudioLibrary();
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;

    // The reports kept so far, one a line (those beyond the first DIAGNOSTIC_BYTES are dropped).
    static std::string diagnostics();
    static constexpr std::size_t DIAGNOSTIC_BYTES = 32768;
};

} // namespace halcyra::detail
