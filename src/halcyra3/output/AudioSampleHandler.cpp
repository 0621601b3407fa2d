#include "halcyra3/output/AudioSampleHandler.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/utils/DebugLog.h"
#include "halcyra3/utils/SteadyClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halcyra {

namespace {
constexpr double CLIPPING_PEAK = 0.98;
constexpr std::size_t BYTES_PER_FRAME = 8; // two 32-bit floats
} // namespace

AudioSampleHandler::AudioSampleHandler(double framesPerCallback_, std::shared_ptr<IClock> clock)
    : framesPerCallback(framesPerCallback_), _clock(clock ? std::move(clock) : SteadyClock::shared()) {}

double AudioSampleHandler::position() const {
    if (!_channel || !_source || !_sourceStarted) return 0;
    const double rate = _source->descriptor().rate();
    return _channel->position() / 1000 - _startFrame / rate - _deadFrames / rate;
}

double AudioSampleHandler::latency() const {
    if (_latencyCount < LATENCY_MAX_COUNT) return 0;
    return _totalLatency / _latencyCount;
}

void AudioSampleHandler::handleSampleData(SampleDataRequest& request) {
    const double t0 = _clock->milliseconds();

    // How far the write position leads the play position, measured once the source is audible.
    if (_channel && position() > 0 && _latencyCount < LATENCY_MAX_COUNT) {
        _totalLatency += request.position / _source->descriptor().rate() - _channel->position() / 1000;
        ++_latencyCount;
    }

    if (!_sourceStarted) {
        _startFrame = request.position;
        _sourceStarted = true;
        cpuPercentage = 0;
    }
    const double elapsed = request.position - _startFrame; // output frames since the source began, pauses included
    const double wanted = request.frames > 0 ? request.frames : framesPerCallback;

    double n = 0;
    if (_source) {
        if (elapsed > _source->position()) _deadFrames = request.position - _source->position();
        n = std::min(_source->frameCount() - _source->position(), wanted);
        // A paused request uses up none of the source, so it is never the short last block.
        if (paused && n > 0) n = wanted;
    }

    if (n > 0) {
        std::unique_ptr<Sample> block =
            paused ? std::make_unique<Sample>(_source->descriptor(), n, true) : _source->getSample(n);
        block->writeBytes(request.data, 0, n);
        block->destroy();
    }

    // Listeners run inside this request and may call back into the player (even play anew).
    if (n <= 0) {
        _source = nullptr;
        _sourceStarted = false;
        dispatchEvent(SOUND_COMPLETE);
    } else if (n < wanted) {
        const double silent = wanted - std::floor(n);
        std::uint8_t* bytes = request.data.produce(static_cast<std::size_t>(silent) * BYTES_PER_FRAME);
        std::memset(bytes, 0, static_cast<std::size_t>(silent) * BYTES_PER_FRAME);
        dispatchEvent(SOUND_COMPLETE);
    }

    if (_lastSampleTime > 0) {
        const double interval = t0 - _lastSampleTime;
        // Two requests that start within one clock step leave no interval to measure against:
        // the previous figure stands.
        if (interval > 0) cpuPercentage = std::floor(100 * (_clock->milliseconds() - t0) / interval);
        if (_channel && (_channel->leftPeak() > CLIPPING_PEAK || _channel->rightPeak() > CLIPPING_PEAK)) {
            DebugLog::trace("AUDIO CLIPPING");
        }
    }
    _lastSampleTime = t0;
}

} // namespace halcyra
