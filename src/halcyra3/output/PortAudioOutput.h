#pragma once

#include "halcyra3/output/IAudioOutput.h"

#include <memory>

namespace halcyra {

namespace detail {
class PortAudioLibrary;
}

/// The real audio output, on PortAudio's default output device or a chosen one (float32, stereo,
/// at Settings::rate, 44,100 Hz unless told otherwise; PortAudioDevices lists and finds them).
///
/// How the threads meet. Each started sound has an engine thread of its own that issues the data
/// requests, each while holding the engine lock (utils/EngineLock.h), and keeps up to
/// BLOCKS_AHEAD answered blocks waiting in a lock-free single-producer/single-consumer ring
/// (output/BlockRing.h). The device's real-time thread only copies frames out of that ring.
///
/// Real-time rules. On the device's real-time thread runs exactly one function of ours, the
/// stream callback of PortAudioSound. It copies ready frames from the ring into the device
/// buffer (scaled by the channel volume), publishes the consumed frame count and the peaks
/// through atomics, and on an empty ring fills with silence and counts an underrun. It never
/// takes a lock (not the engine lock, not any other), never allocates or frees, never calls
/// engine code (no source, no Sample, no handler, no listener, no DebugLog), never throws and
/// never makes a system call. Everything else (requests, opening, starting, stopping and closing
/// streams) runs on engine threads or application threads under the engine lock.
///
/// The channel position counts the frames the callback has handed to the device, so the
/// latency measured by the player covers the ring's lead; the device's own buffer comes on top
/// (the channel's deviceLatency(), as PortAudio reports it for the opened stream).
///
/// Low latency: a ring of 2 blocks of 64 to 256 frames, on a device opened at its low suggested
/// latency (the default). The engine thread looks for room in the ring four times a block.
///
/// Following the device. A device takes frames in buffers of its own period (a JACK server's
/// period, an ALSA device's), which may be larger than what the ring holds, and may change while
/// playing (jack_bufsize): a ring shorter than one buffer runs dry at every buffer. With
/// followDevice the ring keeps at least the largest buffer the device has asked for ready
/// (rounded up to whole blocks), as well as blocksAhead blocks; the channel's leadFrames() says
/// how far ahead that is, for inputs that place events on the output's frame clock. Open such a
/// stream with framesPerBuffer 0, so that the device's callbacks carry its own period. A
/// device that announces a larger buffer before it asks for it (a JACK server changing its
/// period) is told to the channel (expectBuffer()), which then waits until that much is ready.
///
/// Under load. The engine thread can run at a real-time priority (realtimePriority): it sleeps
/// between blocks and renders one block at a time, and the lock it takes is the engine lock, which
/// the program holds only briefly.
class PortAudioOutput : public IAudioOutput {
public:
    static constexpr int BLOCKS_AHEAD = 3; ///< blocks the ring holds by default

    /// How the device is opened and how far the engine keeps ahead of it.
    struct Settings {
        int blocksAhead = BLOCKS_AHEAD; ///< answered blocks the ring holds ahead of the device (at least 1)
        double suggestedLatency = -1;   ///< seconds asked of the device; negative: its low default
        int framesPerBuffer = 0;        ///< frames the device asks for at a time; 0: as it likes
        int device = -1;                ///< a PortAudio device index (PortAudioDevices::Device::index), -1: the default
        bool followDevice = false;      ///< also keep the device's largest buffer ready (see above)
        /// Runs the engine thread at this real-time priority (SCHED_FIFO, 1 to 99) where the system
        /// allows it, so that busy processes of normal priority do not hold it off; 0: normal.
        int realtimePriority = 0;
        double rate = RATE; ///< frames per second the device is opened at, which the sources must have
    };

    /// The longest device buffer followDevice keeps ready, in frames; larger ones find it short.
    static constexpr int MAX_FOLLOWED_FRAMES = 8192;

    PortAudioOutput() : PortAudioOutput(Settings{}) {}
    /// An output opening its streams with these settings.
    explicit PortAudioOutput(Settings settings);
    /// device: a PortAudio device index (PortAudioDevices::Device::index), -1 for the default.
    explicit PortAudioOutput(int device) : PortAudioOutput(Settings{.device = device}) {}
    ~PortAudioOutput() override;
    PortAudioOutput(const PortAudioOutput&) = delete;
    PortAudioOutput& operator=(const PortAudioOutput&) = delete;

    /// PortAudio is started with the first sound; failures to reach the device raise an Error
    /// at play() of the sound.
    std::shared_ptr<IDynamicSound> createSound(SampleDataHandler handler) override;

    static std::shared_ptr<PortAudioOutput> shared(); ///< the output players use by default
    /// The settings its streams are opened with.
    const Settings& settings() const { return _settings; }
    double rate() const override { return _settings.rate; }

private:
    std::shared_ptr<detail::PortAudioLibrary> _library;
    Settings _settings;
};

} // namespace halcyra
