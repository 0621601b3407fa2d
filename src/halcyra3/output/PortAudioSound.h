#pragma once

#include "halcyra3/output/IDynamicSound.h"
#include "halcyra3/output/PortAudioOutput.h"
#include "halcyra3/output/SampleDataRequest.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace halcyra {

namespace detail {
class PortAudioLibrary;
}

// A sound of the PortAudioOutput (see the threading and real-time rules there). play() opens
// the device stream and starts the sound's engine thread, which fills the ring, starts the
// device once the ring is full (or holds what it should ahead of the device, see
// PortAudioOutput: following the device; or the stream already ended) and keeps it so. A request
// answered with nothing ends the stream: the device plays out what is queued and the stream is
// closed. An error raised by the handler on the engine thread is traced to the debug log and
// ends the stream the same way (the request carried nothing).
//
// Its stages, and who moves it from one to the next (every move is made by State::moveTo):
//     Ready    --play()------------------------------> Filling   application or listener, engine lock
//     Filling  --ring full, or the stream ended------> Playing   engine thread, engine lock (starts the device)
//     Playing  --a request answered with nothing-----> Draining  engine thread, engine lock
//     Draining --the device has played the end--------> Closed    engine thread, engine lock (closes the stream)
//     any      --close() or the destructor-----------> Closed    any thread, engine lock
// Closed is final: play() then fails (unless it had already returned the channel), and no
// request is issued. The engine thread never waits for the engine lock without watching for
// Closed, so close() can join it while holding the lock; closed from inside its own request
// (a listener on the engine thread), the thread finishes that request and exits by itself, and
// the destructor lets it go.
class PortAudioSound : public IDynamicSound {
public:
    enum class Stage { Ready, Filling, Playing, Draining, Closed };

    PortAudioSound(SampleDataHandler handler, std::shared_ptr<detail::PortAudioLibrary> library,
                   PortAudioOutput::Settings settings);
    ~PortAudioSound() override;
    PortAudioSound(const PortAudioSound&) = delete;
    PortAudioSound& operator=(const PortAudioSound&) = delete;

    std::shared_ptr<IOutputChannel> play() override;
    void close() override;
    Stage stage() const; // any thread

    struct State;

private:
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
    std::shared_ptr<IOutputChannel> _channel;
    std::thread _thread;
};

// The channel of a PortAudioSound; readable from any thread.
class PortAudioOutputChannel : public IOutputChannel {
public:
    explicit PortAudioOutputChannel(std::shared_ptr<PortAudioSound::State> state) : _state(std::move(state)) {}

    double position() const override;
    double leftPeak() const override;
    double rightPeak() const override;
    double volume() const override;
    void setVolume(double volume) override;
    double deviceLatency() const override;

    std::uint64_t consumedFrames() const;
    // Frames the engine keeps ready ahead of the device (PortAudioOutput: following the device).
    std::uint64_t leadFrames() const;
    // The device is about to ask for buffers of `frames` frames: keeps that much ready from now
    // on and waits (at most `timeout` seconds) until it is. Not on the device's real-time thread.
    // False when it was not ready in time (or the stream ended).
    bool expectBuffer(std::uint32_t frames, double timeout);
    // Whether the engine thread got the real-time priority it was asked for.
    bool realtime() const;
    // Percent of the sound's duration that the engine thread spent answering its requests (the
    // whole chain: mixing, filters, the copy out), over the latest quarter second of sound; 0
    // before the first. Above 100 the engine cannot keep up.
    double load() const;
    // Device buffers that found the ring empty and were (partly) filled with silence.
    std::uint64_t underruns() const;
    // Whether the device has played out the end of the stream.
    bool finished() const;

private:
    std::shared_ptr<PortAudioSound::State> _state;
};

} // namespace halcyra
