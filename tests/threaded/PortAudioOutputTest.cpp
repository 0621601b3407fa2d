// The real output path end to end, with no sound card: ALSA is configured for this process with
// a `file` PCM over `null`, which records every byte that reaches the device. The null device
// takes frames as fast as they come, so a regular file sees the device run far ahead of real
// time (and find the ring empty between blocks); a FIFO read at 44,100 frames a second paces it
// like a sound card. Either way every frame of the source must arrive, in order and unchanged,
// with nothing but whole silent frames (the device's own priming, underruns, drain) between.
#include "halcyra3/output/AudioPlayer.h"
#include "halcyra3/output/AudioSampleHandler.h"
#include "halcyra3/output/PortAudioOutput.h"
#include "halcyra3/output/PortAudioSound.h"
#include "halcyra3/utils/EngineLock.h"
#include "output/OutputTestSources.h"
#include "threaded/AlsaFileDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace halcyra {
namespace {

using namespace std::chrono_literals;
constexpr double BLOCK = 4096;

using test::devicePath;
using test::waitFor;

std::vector<float> readValues(const std::vector<char>& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// What the player must send for `frames` frames of the ramp: the handler's answers, offline.
std::vector<float> offlineRender(double frames, double blockFrames = BLOCK) {
    AudioSampleHandler handler(blockFrames);
    handler.setSource(test::rampSource(frames));
    std::vector<float> values;
    for (double position = 0;;) {
        ByteArray data;
        SampleDataRequest request{position, data};
        handler.handleSampleData(request);
        if (data.length() == 0) return values;
        std::vector<char> bytes(data.data(), data.data() + data.length());
        const auto block = readValues(bytes);
        values.insert(values.end(), block.begin(), block.end());
        position += static_cast<double>(data.length() / 8);
    }
}

// The device's recording minus the silent frames it added must be the render minus its padding.
void expectSameFramesArrived(const std::vector<float>& device, const std::vector<float>& render) {
    const auto audible = [](const std::vector<float>& values) {
        std::vector<float> kept;
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            if (values[i] != 0 || values[i + 1] != 0) kept.insert(kept.end(), {values[i], values[i + 1]});
        }
        return kept;
    };
    const auto arrived = audible(device);
    const auto expected = audible(render);
    ASSERT_EQ(arrived.size(), expected.size()) << "frames of the source that reached the device";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(arrived[i], expected[i]) << "value " << i << " (frame " << i / 2 << ")";
    }
}

// Reads the FIFO at the device path at 44,100 stereo float frames a second, session by
// session (ALSA opens the device once to probe it, then once per stream).
class PacedReader {
public:
    PacedReader() : _path(devicePath()) {
        unlink(_path.c_str());
        if (mkfifo(_path.c_str(), 0600) != 0) std::abort();
        _thread = std::thread([this] { run(); });
    }
    ~PacedReader() {
        stop();
        unlink(_path.c_str());
    }
    // Waits until the reader has read everything written and closed, then its longest session.
    std::vector<char> longestSession() {
        stop();
        std::vector<char> longest;
        for (const auto& s : _sessions) {
            if (s.size() > longest.size()) longest = s;
        }
        return longest;
    }

private:
    void run() {
        for (;;) {
            const int fd = open(_path.c_str(), O_RDONLY);
            if (fd < 0 || _quit) {
                if (fd >= 0) close(fd);
                _done = true;
                return;
            }
            std::vector<char> session;
            const auto start = std::chrono::steady_clock::now();
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                session.insert(session.end(), buffer, buffer + n);
                std::this_thread::sleep_until(start + std::chrono::duration<double>(session.size() / (44100.0 * 8)));
            }
            close(fd);
            _sessions.push_back(std::move(session));
        }
    }

    void stop() {
        if (!_thread.joinable()) return;
        _quit = true;
        while (!_done) { // a reader waiting in open() needs a writer to come and go
            const int fd = open(_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(1ms);
        }
        _thread.join();
    }

    std::string _path;
    std::atomic<bool> _quit{false};
    std::atomic<bool> _done{false};
    std::vector<std::vector<char>> _sessions;
    std::thread _thread;
};

struct Playback {
    std::uint64_t consumedFrames = 0;
    std::uint64_t underruns = 0;
    double cpuPercentage = 0;
    double latency = 0;       // the ring's lead, as the player measured it
    double deviceLatency = 0; // as the device reported it
};

// Plays `frames` frames of the ramp, at the rate the device is opened at, on a player of its own
// until the device played it out.
Playback playToTheEnd(double frames, double block = BLOCK, PortAudioOutput::Settings settings = {}) {
    auto source = test::rampSource(frames, AudioDescriptor(static_cast<std::uint32_t>(settings.rate), 2));
    std::atomic<int> completions{0};
    AudioPlayer player(block, std::make_shared<PortAudioOutput>(settings));
    player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [&] { ++completions; });
    player.play(source);
    auto channel = std::dynamic_pointer_cast<PortAudioOutputChannel>(player.channel());
    EXPECT_NE(channel, nullptr);
    if (!channel) return {};

    EXPECT_TRUE(waitFor([&] { return completions.load() == 2 && channel->finished(); }))
        << "completion events: " << completions.load();
    EXPECT_EQ(player.source(), nullptr) << "the player's end";
    Playback result{channel->consumedFrames(), channel->underruns(), player.cpuPercentage(), player.latency(),
                    player.outputLatency()};
    player.stop(); // closes the device stream, so the recording is complete
    EXPECT_EQ(completions.load(), 2);
    return result;
}

TEST(PortAudioOutput, EveryFrameReachesAnUnpacedDevice) {
    const std::string& path = devicePath();
    unlink(path.c_str());
    const double frames = 12 * BLOCK + 1000;
    const auto render = offlineRender(frames);
    const Playback playback = playToTheEnd(frames);
    EXPECT_EQ(playback.consumedFrames, render.size() / 2);

    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    expectSameFramesArrived(readValues(bytes), render);
    unlink(path.c_str());
}

// A phone's device runs at 48,000 Hz: opened at that rate, it takes every frame of a source of
// that rate as it is.
TEST(PortAudioOutput, EveryFrameReachesADeviceOpenedAt48000Hz) {
    const std::string& path = devicePath();
    unlink(path.c_str());
    const double frames = 6 * BLOCK + 100;
    const auto render = offlineRender(frames);
    const Playback playback = playToTheEnd(frames, BLOCK, {.rate = 48000});
    EXPECT_EQ(playback.consumedFrames, render.size() / 2);
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    expectSameFramesArrived(readValues(bytes), render);
    unlink(path.c_str());
}

TEST(PortAudioOutput, EveryFrameReachesADevicePacedInRealTime) {
    const double frames = 20 * BLOCK + 1000; // about two seconds
    const auto render = offlineRender(frames);
    PacedReader reader;
    const Playback playback = playToTheEnd(frames);
    EXPECT_EQ(playback.consumedFrames, render.size() / 2);
    expectSameFramesArrived(readValues(reader.longestSession()), render);
    std::printf("paced device: %llu underruns, last request load %.0f %%\n",
                static_cast<unsigned long long>(playback.underruns), playback.cpuPercentage);
}

// The low-latency shape: blocks of 64 frames, two of them in the ring. Every frame still arrives,
// the stream's writing leads the device by no more than the ring, and the device reports the
// latency it adds on top.
TEST(PortAudioOutput, EveryFrameReachesThePacedDeviceInSmallBlocksFromAShallowRing) {
    const double block = 64;
    const double frames = 44100 + 10;
    const auto render = offlineRender(frames, block);
    PacedReader reader;
    const Playback playback = playToTheEnd(frames, block, {.blocksAhead = 2, .framesPerBuffer = 64});
    EXPECT_EQ(playback.consumedFrames, render.size() / 2);
    expectSameFramesArrived(readValues(reader.longestSession()), render);
    EXPECT_GT(playback.latency, 0);
    EXPECT_LE(playback.latency, 2 * block / 44100 + 1e-9) << "the ring holds two blocks";
    EXPECT_GT(playback.deviceLatency, 0);
    std::printf("64-frame blocks, ring of 2: %llu underruns, ring lead %.2f ms, device latency %.2f ms\n",
                static_cast<unsigned long long>(playback.underruns), 1000 * playback.latency,
                1000 * playback.deviceLatency);
}

// One minute through the paced device, to measure underruns (run by hand:
// --gtest_also_run_disabled_tests --gtest_filter='*OneMinute*').
TEST(PortAudioOutput, DISABLED_OneMinuteRenderUnderruns) {
    const double frames = 60 * 44100;
    PacedReader reader;
    const Playback playback = playToTheEnd(frames);
    std::printf("one minute: %llu frames consumed, %llu underruns\n",
                static_cast<unsigned long long>(playback.consumedFrames),
                static_cast<unsigned long long>(playback.underruns));
    expectSameFramesArrived(readValues(reader.longestSession()), offlineRender(frames));
}

TEST(PortAudioOutput, StopFromACompletionListenerOnTheEngineThreadClosesTheStream) {
    unlink(devicePath().c_str());
    auto first = test::rampSource(2 * BLOCK + 10);
    auto second = test::rampSource(2 * BLOCK + 10);
    AudioPlayer player(BLOCK, std::make_shared<PortAudioOutput>());
    std::atomic<int> completions{0};
    player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [&] {
        if (++completions == 1) player.play(second); // on the first stream's engine thread
    });
    std::shared_ptr<IOutputChannel> firstChannel;
    {
        // Under the lock, or the first stream may already have ended and started the second one
        // before its channel is taken.
        EngineLock lock;
        player.play(first);
        firstChannel = player.channel();
    }
    ASSERT_TRUE(waitFor([&] { return completions.load() == 3; })) << "completion events: " << completions.load();
    EXPECT_EQ(firstChannel->volume(), 0);
    EXPECT_EQ(player.source(), nullptr);
    EXPECT_EQ(first->position(), 2 * BLOCK + 10);
    EXPECT_EQ(second->position(), 2 * BLOCK + 10);
    player.stop();
    unlink(devicePath().c_str());
}

} // namespace
} // namespace halcyra
