#pragma once

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/output/AudioSampleHandler.h"
#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/utils/EventDispatcher.h"
#include "halcyra3/utils/IClock.h"
#include "halcyra3/utils/ITimer.h"

#include <memory>
#include <string_view>

namespace halcyra {

/// Makes a stereo source of its output's rate (44,100 Hz by default) audible: play, stop, pause,
/// resume; raises PROGRESS fifteen times a second while its timer runs and passes on
/// SOUND_COMPLETE when the source has been played out (once when the source ends on a block
/// boundary, else twice: with the short last block and with the empty request after it).
///
/// Threads: every public member may be called from any thread; each takes the engine lock
/// (utils/EngineLock.h) for its duration, so calls take turns with the data requests (engine
/// thread) and the progress ticks (timer thread). Listeners run on whichever of those threads
/// raised the event, with the lock held, and may call back into the player. None of this ever
/// runs on the device's real-time thread.
///
/// Stop releases a stream for good: the stream is muted, closed (it issues no further data
/// request, so a released stream never pulls from a source again, and the device stream is
/// stopped and closed) and forgotten. As a closed stream can no longer raise the completion
/// event that would stop the progress timer, stop() stops the timer itself. Both are safe from
/// inside a listener running in that stream's own request.
class AudioPlayer : public EventDispatcher {
public:
    /// Milliseconds between two "progress" events.
    static constexpr double PROGRESS_INTERVAL = 1000.0 / 15.0;
    /// Raised while playing, every PROGRESS_INTERVAL.
    static constexpr std::string_view PROGRESS = "progress";
    /// Raised when the source has been played out.
    static constexpr std::string_view SOUND_COMPLETE = AudioSampleHandler::SOUND_COMPLETE;

    /// Empty platform arguments take the real ones: the PortAudio output, thread timers and the
    /// steady clock.
    explicit AudioPlayer(double framesPerCallback = 4096, std::shared_ptr<IAudioOutput> output = nullptr,
                         std::shared_ptr<ITimerFactory> timers = nullptr, std::shared_ptr<IClock> clock = nullptr);
    ~AudioPlayer() override; ///< closes the current stream
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Any thread. Stops whatever plays, then starts the source from its current position.
    /// Fails (after the stop) for sources that are not stereo at the output's rate.
    void play(AudioSourcePtr source);
    /// Any thread. Ends the current playback if `source` is empty or the current source.
    void stop(const AudioSourcePtr& source = nullptr);
    /// Any thread. While paused the stream carries silence and the source stands still.
    void pause();
    /// Any thread. Goes on after pause().
    void resume();

    /// Any thread. The source playing, if any.
    AudioSourcePtr source() const;
    /// Any thread. The device channel of the current stream, if any.
    std::shared_ptr<IOutputChannel> channel() const;
    double position() const;      ///< seconds
    double cpuPercentage() const; ///< percent
    double latency() const;       ///< seconds: how far the stream's writing leads the device's reading
    /// Seconds the device itself adds on top of latency(), as it reports it for the current
    /// stream; 0 without a stream.
    double outputLatency() const;

private:
    void startSound();
    void soundComplete();

    std::shared_ptr<IAudioOutput> _output;
    std::shared_ptr<IDynamicSound> _sound;
    std::shared_ptr<IOutputChannel> _channel;
    AudioSampleHandler _sampleHandler;
    std::shared_ptr<ITimer> _progressTimer;
};

} // namespace halcyra
