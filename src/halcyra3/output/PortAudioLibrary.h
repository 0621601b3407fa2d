#pragma once

namespace halcyra::detail {

// PortAudio started for as long as an instance lives (PortAudio counts nested starts).
// Create and destroy only under the engine lock.
class PortAudioLibrary {
public:
    PortAudioLibrary();
    ~PortAudioLibrary();
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

} // namespace halcyra::detail
