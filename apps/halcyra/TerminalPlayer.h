#pragma once

#include "halcyra3/elements/IAudioSource.h"

#include <atomic>
#include <memory>

namespace halcyra {

class IAudioOutput;

// Plays a source through an AudioPlayer for a person at a terminal: shows position / duration
// from the player's progress events; space pauses and resumes, q stops. Returns when the
// completion event has arrived and the device has played the last frames, when q is pressed,
// or when `interrupted` is set.
class TerminalPlayer {
public:
    // output: empty for the default audio device.
    static void play(const AudioSourcePtr& source, const std::atomic<bool>& interrupted,
                     std::shared_ptr<IAudioOutput> output = nullptr);
};

} // namespace halcyra
