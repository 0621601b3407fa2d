#include "halcyra3/output/PortAudioSound.h"

#include "halcyra3/output/BlockRing.h"
#include "halcyra3/output/IAudioOutput.h"
#include "halcyra3/utils/Deadline.h"
#include "halcyra3/output/PortAudioLibrary.h"
#include "halcyra3/utils/DebugLog.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/Error.h"

#include <portaudio.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace halcyra {

namespace {
// How often the engine thread looks for room in the ring: four times a block, within these bounds.
constexpr auto LONGEST_POLL = std::chrono::microseconds(2000);
constexpr auto SHORTEST_POLL = std::chrono::microseconds(100);
constexpr double LOAD_WINDOW = 0.25; // seconds of sound the load is measured over
constexpr std::size_t SHORTEST_FOLLOWED_BLOCK = 32; // frames: the ring holds the largest followed buffer in blocks of it

std::size_t ringSlots(const PortAudioOutput::Settings& s) {
    const auto blocks = static_cast<std::size_t>(std::max(s.blocksAhead, 1));
    return s.followDevice ? blocks + PortAudioOutput::MAX_FOLLOWED_FRAMES / SHORTEST_FOLLOWED_BLOCK : blocks;
}
} // namespace

struct PortAudioSound::State {
    State(SampleDataHandler h, std::shared_ptr<detail::PortAudioLibrary> l, PortAudioOutput::Settings s)
        : handler(std::move(h)), library(std::move(l)), settings(s),
          ring(ringSlots(s)) {}

    SampleDataHandler handler;
    std::shared_ptr<detail::PortAudioLibrary> library;
    PortAudioOutput::Settings settings;
    PaStream* stream = nullptr; // opened, started, stopped and closed only under the engine lock
    double deviceLatency = 0;   // seconds, as PortAudio reports it; set before the channel exists
    std::chrono::microseconds poll = LONGEST_POLL; // the engine thread's own

    detail::BlockRing ring;
    std::size_t readOffset = 0; // frames of the front block already played; the callback's own

    // Written by the callback, read anywhere.
    std::atomic<std::uint64_t> consumed{0};
    std::atomic<std::uint32_t> largestBuffer{0}; // frames the device has asked for at once, at most
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<float> left{0};
    std::atomic<float> right{0};
    std::atomic<bool> finished{false};
    // Written anywhere, read by the callback.
    std::atomic<float> volume{1};
    // Written by the engine thread, read anywhere.
    std::atomic<std::uint64_t> blockFrames{0}; // frames of the latest answered block
    std::atomic<double> load{0};               // percent, see PortAudioOutputChannel::load()
    std::atomic<bool> realtime{false};         // the engine thread runs at the real-time priority asked for
    std::atomic<std::uint64_t> delivered{0};   // frames that went into the ring
    // The engine thread's own: the load's window.
    double loadBusySeconds = 0;
    std::uint64_t loadFrames = 0;

    // Frames the engine keeps ready ahead of the device: blocksAhead blocks and, following the
    // device, its largest buffer in whole blocks. 0 before the first block.
    std::uint64_t leadFrames() const {
        const std::uint64_t block = blockFrames.load(std::memory_order_relaxed);
        const std::uint64_t blocks = static_cast<std::uint64_t>(std::max(settings.blocksAhead, 1)) * block;
        if (!settings.followDevice || block == 0) return blocks;
        const std::uint64_t buffer =
            std::min<std::uint64_t>(largestBuffer.load(std::memory_order_relaxed), PortAudioOutput::MAX_FOLLOWED_FRAMES);
        return std::max(blocks, (buffer + block - 1) / block * block);
    }
    // Whether the engine has all it should ready, `frames` having gone into the ring.
    bool ahead(std::uint64_t frames) const {
        if (ring.full()) return true;
        if (!settings.followDevice || blockFrames.load(std::memory_order_relaxed) == 0) return false;
        return frames - consumed.load(std::memory_order_acquire) >= leadFrames();
    }
    // The callback's side of largestBuffer, also used for a buffer announced ahead.
    void expect(std::uint32_t frames) {
        std::uint32_t largest = largestBuffer.load(std::memory_order_relaxed);
        while (frames > largest && !largestBuffer.compare_exchange_weak(largest, frames, std::memory_order_relaxed)) {
        }
    }

    // Changed only by moveTo, under wakeMutex; read anywhere.
    std::atomic<Stage> stage{Stage::Ready};
    std::mutex wakeMutex;
    std::condition_variable wake;

    // An atomic that is not lock-free would hide a lock inside the callback's loads and stores.
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<Stage>::is_always_lock_free);

    // The moves of the table in PortAudioSound.h, and no others.
    static constexpr bool allowed(Stage from, Stage to) {
        switch (to) {
        case Stage::Filling: return from == Stage::Ready;
        case Stage::Playing: return from == Stage::Filling;
        case Stage::Draining: return from == Stage::Playing;
        // Closing twice is refused here, so close() and the engine thread can both ask for it in
        // either order.
        case Stage::Closed: return from != Stage::Closed;
        case Stage::Ready: return false;
        }
        return false;
    }

    // The one place the stage changes; wakes the engine thread. Returns whether the move was made.
    bool moveTo(Stage to) {
        {
            // Changing the stage under the mutex keeps a wake-up from being lost between
            // waitUntil()'s check and its sleep.
            std::lock_guard lock(wakeMutex);
            if (!allowed(stage.load(), to)) return false;
            stage.store(to);
        }
        wake.notify_all();
        return true;
    }

    bool closed() const { return stage.load() == Stage::Closed; }

    // Sleeps until `ready` holds or the sound is closed, looking every `poll`.
    template <class Ready>
    void waitUntil(Ready ready) {
        // Only stage moves notify. The callback frees slots and streamFinished() sets its flag
        // silently, so the wait has to time out and look again.
        std::unique_lock lock(wakeMutex);
        while (!closed() && !ready()) wake.wait_for(lock, poll);
    }

    // Under the engine lock. Idempotent.
    void closeStream() {
        if (!stream) return;
        // A stream whose callback returned paComplete still counts as not stopped, while one never
        // started counts as stopped. Aborting does not wait for queued buffers.
        if (Pa_IsStreamStopped(stream) == 0) Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
    }
};

namespace {

// The one function of ours on the device's real-time thread: see PortAudioOutput.h.
int deviceCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData) noexcept {
    auto& s = *static_cast<PortAudioSound::State*>(userData);
    auto* out = static_cast<float*>(output);
    if (frameCount > s.largestBuffer.load(std::memory_order_relaxed)) {
        s.expect(static_cast<std::uint32_t>(std::min<unsigned long>(frameCount, UINT32_MAX)));
    }
    const float volume = s.volume.load(std::memory_order_relaxed);
    std::size_t done = 0;
    bool ended = false;
    while (done < frameCount) {
        const detail::AudioBlock* block = s.ring.front();
        if (!block) break;
        if (block->end) {
            ended = true;
            break;
        }
        if (s.readOffset == 0) {
            s.left.store(block->peaks.left, std::memory_order_relaxed);
            s.right.store(block->peaks.right, std::memory_order_relaxed);
        }
        const std::size_t take = std::min<std::size_t>(frameCount - done, block->frames - s.readOffset);
        const float* from = block->values.data() + 2 * s.readOffset;
        float* to = out + 2 * done;
        if (volume == 1.0f) {
            std::memcpy(to, from, take * 2 * sizeof(float));
        } else {
            for (std::size_t i = 0; i < 2 * take; ++i) to[i] = from[i] * volume;
        }
        s.readOffset += take;
        done += take;
        s.consumed.fetch_add(take, std::memory_order_release);
        if (s.readOffset == block->frames) {
            s.readOffset = 0;
            s.ring.pop();
        }
    }
    if (done < frameCount) {
        std::memset(out + 2 * done, 0, (frameCount - done) * 2 * sizeof(float));
        if (!ended) s.underruns.fetch_add(1, std::memory_order_relaxed);
    }
    return ended ? paComplete : paContinue;
}

// Lets run() leave its last wait. PortAudio calls it when the stream becomes inactive, which
// includes an abort by closeStream().
void streamFinished(void* userData) noexcept {
    static_cast<PortAudioSound::State*>(userData)->finished.store(true, std::memory_order_release);
}

// Serves one request into the ring's free slot. Under the engine lock. Returns whether the
// stream ended with it.
bool serveRequest(PortAudioSound::State& s, std::uint64_t& delivered, ByteArray& data) {
    data.clear();
    SampleDataRequest request{static_cast<double>(delivered), data};
    const auto started = std::chrono::steady_clock::now();
    try {
        s.handler(request);
    } catch (const std::exception& e) {
        DebugLog::trace(e.what());
        data.clear();
    } catch (...) {
        DebugLog::trace("Audio output: unknown error in a data request.");
        data.clear();
    }
    if (s.closed()) return true; // closed from inside the request: nothing more goes out

    const std::size_t frames = data.length() / 8;
    s.loadBusySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    s.loadFrames += frames;
    if (static_cast<double>(s.loadFrames) >= LOAD_WINDOW * s.settings.rate) {
        s.load.store(100 * s.loadBusySeconds * s.settings.rate / static_cast<double>(s.loadFrames),
                     std::memory_order_relaxed);
        s.loadBusySeconds = 0;
        s.loadFrames = 0;
    }
    detail::AudioBlock& block = s.ring.back();
    block.end = frames == 0;
    block.frames = frames;
    block.values.resize(2 * frames);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block.values.data(), data.data(), frames * 8);
    } else {
        data.setPosition(0);
        data.setEndian(Endian::Little);
        for (float& v : block.values) v = data.readFloat();
    }
    block.peaks = detail::FramePeaks::of(block.values.data(), frames);
    s.ring.push();
    delivered += frames;
    s.delivered.store(delivered, std::memory_order_release);
    if (frames > 0) {
        s.blockFrames.store(frames, std::memory_order_relaxed);
        const auto quarter = std::chrono::microseconds(static_cast<long long>(frames * 1e6 / s.settings.rate / 4));
        s.poll = std::clamp(quarter, SHORTEST_POLL, LONGEST_POLL);
    }
    return frames == 0;
}

} // namespace

PortAudioSound::PortAudioSound(SampleDataHandler handler, std::shared_ptr<detail::PortAudioLibrary> library,
                               PortAudioOutput::Settings settings)
    : _state(std::make_shared<State>(std::move(handler), std::move(library), settings)) {}

PortAudioSound::~PortAudioSound() {
    close();
    // Destroying a joinable std::thread would terminate the program. The detached thread has its
    // own reference to the state and needs nothing from this object.
    if (_thread.joinable()) _thread.detach(); // closed from its own thread, which is on its way out
}

std::shared_ptr<IOutputChannel> PortAudioSound::play() {
    EngineLock lock;
    if (_channel) return _channel;
    if (_state->closed()) throw Error("Audio output: the sound was closed.");

    const PaDeviceIndex device = _state->settings.device >= 0 ? _state->settings.device : Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) throw Error("Audio output: no output device.");
    if (device >= Pa_GetDeviceCount()) throw Error("Audio output: no device " + std::to_string(device) + ".");
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 2;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = _state->settings.suggestedLatency >= 0 ? _state->settings.suggestedLatency
                                                                         : Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
    const unsigned long framesPerBuffer = _state->settings.framesPerBuffer > 0
                                              ? static_cast<unsigned long>(_state->settings.framesPerBuffer)
                                              : paFramesPerBufferUnspecified;
    // Opening a JACK stream can hang in PortAudio for good while another client connects to
    // its ports: given up on after a few seconds. A stream opened late is closed unstarted.
    struct Opened {
        PaError error;
        PaStream* stream;
    };
    const Opened opened = detail::Deadline::run(
        [parameters, framesPerBuffer, state = _state] {
            PaStream* stream = nullptr;
            const PaError error = Pa_OpenStream(&stream, nullptr, &parameters, state->settings.rate, framesPerBuffer,
                                                paPrimeOutputBuffersUsingStreamCallback, deviceCallback, state.get());
            return Opened{error, error == paNoError ? stream : nullptr};
        },
        [](Opened late) {
            if (late.stream) Pa_CloseStream(late.stream);
        },
        "Audio output: the device did not open within 5 s.");
    if (opened.error != paNoError) throw Error(std::string("Audio output: ") + Pa_GetErrorText(opened.error));
    _state->stream = opened.stream;
    Pa_SetStreamFinishedCallback(_state->stream, streamFinished);
    if (const PaStreamInfo* info = Pa_GetStreamInfo(_state->stream)) _state->deviceLatency = info->outputLatency;

    _channel = std::make_shared<PortAudioOutputChannel>(_state);
    _state->moveTo(Stage::Filling);
    _thread = std::thread([state = _state] { run(state); });
    return _channel;
}

void PortAudioSound::close() {
    EngineLock lock;
    // The order matters: Closed first, so that the engine thread gives up waiting for the lock
    // held here and can be joined, and the stream last, when that thread no longer uses it.
    _state->moveTo(Stage::Closed);
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
    _state->closeStream();
}

PortAudioSound::Stage PortAudioSound::stage() const { return _state->stage.load(); }

void PortAudioSound::run(const std::shared_ptr<State>& state) {
    State& s = *state;
    if (s.settings.realtimePriority > 0) {
        sched_param priority{};
        priority.sched_priority = std::clamp(s.settings.realtimePriority, 1, 99);
        s.realtime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0);
    }
    const auto closed = [&s] { return s.closed(); };
    std::uint64_t delivered = 0;
    ByteArray data;
    for (;;) {
        s.waitUntil([&s, &delivered] { return !s.ahead(delivered); });
        if (!EngineLock::lockUnless(closed)) return;
        const bool ended = serveRequest(s, delivered, data);
        if ((ended || s.ahead(delivered)) && s.moveTo(Stage::Playing)) {
            const PaError error = Pa_StartStream(s.stream);
            if (error != paNoError) {
                DebugLog::trace(std::string("Audio output: ") + Pa_GetErrorText(error));
                s.finished.store(true);
            }
        }
        if (ended) s.moveTo(Stage::Draining);
        EngineLock::unlock();
        if (closed()) return;
        if (ended) break;
    }
    s.waitUntil([&s] { return s.finished.load(std::memory_order_acquire); });
    if (!EngineLock::lockUnless(closed)) return;
    s.closeStream();
    s.moveTo(Stage::Closed);
    EngineLock::unlock();
}

double PortAudioOutputChannel::position() const {
    return static_cast<double>(consumedFrames()) * 1000.0 / _state->settings.rate;
}
double PortAudioOutputChannel::leftPeak() const { return _state->left.load(std::memory_order_relaxed) * volume(); }
double PortAudioOutputChannel::rightPeak() const { return _state->right.load(std::memory_order_relaxed) * volume(); }
double PortAudioOutputChannel::deviceLatency() const { return _state->deviceLatency; }
double PortAudioOutputChannel::volume() const { return _state->volume.load(std::memory_order_relaxed); }
void PortAudioOutputChannel::setVolume(double volume) {
    _state->volume.store(static_cast<float>(volume), std::memory_order_relaxed);
}
std::uint64_t PortAudioOutputChannel::consumedFrames() const { return _state->consumed.load(std::memory_order_acquire); }
std::uint64_t PortAudioOutputChannel::leadFrames() const { return _state->leadFrames(); }
bool PortAudioOutputChannel::expectBuffer(std::uint32_t frames, double timeout) {
    PortAudioSound::State& s = *_state;
    s.expect(std::min<std::uint32_t>(frames, PortAudioOutput::MAX_FOLLOWED_FRAMES));
    s.wake.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (s.delivered.load(std::memory_order_acquire) - s.consumed.load(std::memory_order_acquire) < s.leadFrames()) {
        if (s.stage.load() != PortAudioSound::Stage::Playing || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
bool PortAudioOutputChannel::realtime() const { return _state->realtime.load(std::memory_order_relaxed); }
double PortAudioOutputChannel::load() const { return _state->load.load(std::memory_order_relaxed); }
std::uint64_t PortAudioOutputChannel::underruns() const { return _state->underruns.load(std::memory_order_relaxed); }
bool PortAudioOutputChannel::finished() const { return _state->finished.load(std::memory_order_acquire); }

} // namespace halcyra
