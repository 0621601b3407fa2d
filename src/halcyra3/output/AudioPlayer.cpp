/*
 * Joins a source to an output stream: play() ends the old playback, checks the source, hands it to
 * the sample handler and opens a sound whose data requests the handler answers. The handler's
 * completion event comes back through soundComplete(). Public calls nest, as play() calls stop()
 * with the engine lock already held, while startSound() and soundComplete() take no lock and count
 * on their caller's.
 */
#include "halcyra3/output/AudioPlayer.h"

#include "halcyra3/output/PortAudioOutput.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/SteadyClock.h"
#include "halcyra3/utils/ThreadTimer.h"

namespace halcyra {

AudioPlayer::AudioPlayer(double framesPerCallback, std::shared_ptr<IAudioOutput> output,
                         std::shared_ptr<ITimerFactory> timers, std::shared_ptr<IClock> clock)
    : _output(output ? std::move(output) : PortAudioOutput::shared()),
      _sampleHandler(framesPerCallback, clock ? std::move(clock) : SteadyClock::shared()) {
    if (!timers) timers = ThreadTimerFactory::shared();
    _progressTimer = timers->createTimer(PROGRESS_INTERVAL, 0, [this] { dispatchEvent(PROGRESS); });
    _sampleHandler.addEventListener(std::string(AudioSampleHandler::SOUND_COMPLETE), [this] { soundComplete(); });
}

AudioPlayer::~AudioPlayer() {
    // The stream and the timer both call back through `this`, so they are ended here, before the
    // members go.
    EngineLock lock;
    if (_sound) _sound->close();
    _progressTimer->stop();
}

void AudioPlayer::play(AudioSourcePtr source) {
    EngineLock lock;
    stop();
    if (!source) throw Error("AudioPlayer.play() needs a source.");
    const AudioDescriptor descriptor = source->descriptor();
    if (descriptor.channels() != AudioDescriptor::CHANNELS_STEREO || descriptor.rate() != _output->rate()) {
        throw Error("AudioPlayer no longer supports lower audio descriptors. Please pass the source through the "
                    "StandardizeFilter() before output.");
    }
    _sampleHandler.setSource(std::move(source));
    // Makes the next request record its own position as the start frame; otherwise the new
    // source's position would be counted from an earlier one's start.
    _sampleHandler.setSourceStarted(false);
    startSound();
}

void AudioPlayer::stop(const AudioSourcePtr& source) {
    EngineLock lock;
    // A caller naming a source that has since been replaced must not end the newer playback.
    if (source && source != _sampleHandler.source()) return;
    _sampleHandler.setSource(nullptr);
    _sampleHandler.setChannel(nullptr);
    if (_channel) {
        _channel->setVolume(0);
        _channel = nullptr;
    }
    if (_sound) {
        // The member is empty before close() runs, and the local keeps the sound alive until it
        // returns.
        const auto released = std::move(_sound);
        _sound = nullptr;
        released->close();
    }
    _progressTimer->stop();
}

void AudioPlayer::pause() {
    EngineLock lock;
    // Sets a flag only: the stream and the progress timer keep running.
    _sampleHandler.paused = true;
}

void AudioPlayer::resume() {
    EngineLock lock;
    _sampleHandler.paused = false;
}

AudioSourcePtr AudioPlayer::source() const {
    EngineLock lock;
    return _sampleHandler.source();
}

std::shared_ptr<IOutputChannel> AudioPlayer::channel() const {
    EngineLock lock;
    return _channel;
}

double AudioPlayer::position() const {
    EngineLock lock;
    return _sampleHandler.position();
}

double AudioPlayer::cpuPercentage() const {
    EngineLock lock;
    return _sampleHandler.cpuPercentage;
}

double AudioPlayer::latency() const {
    EngineLock lock;
    return _sampleHandler.latency();
}

double AudioPlayer::outputLatency() const {
    EngineLock lock;
    return _channel ? _channel->deviceLatency() : 0;
}

void AudioPlayer::startSound() {
    if (_sound) return;
    _sound = _output->createSound([this](SampleDataRequest& request) { _sampleHandler.handleSampleData(request); });
    try {
        _channel = _sound->play();
    } catch (...) {
        _sound = nullptr; // the device refused the stream: nothing is playing
        throw;
    }
    _sampleHandler.setChannel(_channel);
    // Started last, so a refused stream leaves no ticks running.
    _progressTimer->start();
}

void AudioPlayer::soundComplete() {
    dispatchEvent(SOUND_COMPLETE);
    // Only the ticks end here; the stream stays open until it is stopped, replaced or the player
    // is destroyed.
    _progressTimer->stop();
}

} // namespace halcyra
