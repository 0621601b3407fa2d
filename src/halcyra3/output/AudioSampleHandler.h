#pragma once

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/output/IOutputChannel.h"
#include "halcyra3/output/SampleDataRequest.h"
#include "halcyra3/utils/EventDispatcher.h"
#include "halcyra3/utils/IClock.h"

#include <memory>
#include <string_view>

namespace halcyra {

/// Answers the data requests of an output stream from a stereo source of the output's rate: one
/// block of framesPerCallback frames per request (or the count a request names), a short last
/// block filled up with silence, nothing once the source is exhausted. Derives the source's play
/// position, the output latency and the load of a request. Raises SOUND_COMPLETE when the source
/// runs out.
///
/// The frames still to play are counted from the source itself (frameCount - position), so a
/// pause delays the end instead of cutting off the last paused-for frames.
///
/// Every member runs under the engine lock: handleSampleData on the output's engine thread (or a
/// virtual output's caller), the rest through AudioPlayer.
class AudioSampleHandler : public EventDispatcher {
public:
    static constexpr std::string_view SOUND_COMPLETE = "soundComplete"; ///< raised when the source has run out
    static constexpr int LATENCY_MAX_COUNT = 10; ///< requests the latency is averaged over

    /// A handler answering with blocks of framesPerCallback frames, timed on `clock` (default: the real one).
    explicit AudioSampleHandler(double framesPerCallback = 4096, std::shared_ptr<IClock> clock = nullptr);

    double cpuPercentage = 0; ///< load of the latest request, whole percent
    double framesPerCallback; ///< frames a request is answered with when it names no count
    bool paused = false; ///< while true, requests carry silence and the source stands still

    /// The source the requests are answered from.
    AudioSourcePtr source() const { return _source; }
    /// Replaces the source the requests are answered from.
    void setSource(AudioSourcePtr source) { _source = std::move(source); }
    /// Whether the source has begun sounding, so positions count from its first frame.
    void setSourceStarted(bool started) { _sourceStarted = started; }
    /// The channel whose play position the latency is measured against.
    void setChannel(std::shared_ptr<IOutputChannel> channel) { _channel = std::move(channel); }

    double position() const; ///< seconds of the source played; negative while paused ahead of it
    double latency() const;  ///< seconds; 0 until LATENCY_MAX_COUNT measurements were taken

    /// Answers one request with the source's next block (nothing once it has run out).
    void handleSampleData(SampleDataRequest& request);

private:
    std::shared_ptr<IClock> _clock;
    double _startFrame = 0;
    double _lastSampleTime = 0;
    bool _sourceStarted = false;
    double _totalLatency = 0;
    int _latencyCount = 0;
    double _deadFrames = 0;
    std::shared_ptr<IOutputChannel> _channel;
    AudioSourcePtr _source;
};

} // namespace halcyra
