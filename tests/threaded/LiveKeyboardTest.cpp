// `halcyra live` played from the computer keyboard in a pseudo-terminal, through the real
// PortAudio path onto ALSA's file device: a `file` PCM over `null` writing into a FIFO that the
// test drains at 44,100 frames a second, so the stream leaves the device at the pace a sound
// card would take it, and each frame's time is when the test read it.
#include "support/ChildProcess.h"
#include "support/Sanitized.h"
#include "support/SoundChecks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace halcyra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double RATE = 44100;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the device stream out of the FIFO at 44,100 frames a second, noting when each frame left.
class DeviceDrain {
public:
    explicit DeviceDrain(const fs::path& fifo) : _fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (_fd >= 0) {
            fcntl(_fd, F_SETPIPE_SZ, 4096); // the smallest pipe: as little buffering as can be
            _thread = std::thread([this] { run(); });
        }
    }
    ~DeviceDrain() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
        if (_fd >= 0) ::close(_fd);
    }
    DeviceDrain(const DeviceDrain&) = delete;
    DeviceDrain& operator=(const DeviceDrain&) = delete;

    bool open() const { return _fd >= 0; }
    // After stop: the left channel, and for each frame the time it left.
    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    const std::vector<float>& left() const { return _left; }
    Clock::time_point timeOf(std::size_t frame) const { return _leavesAt[frame]; }
    // Any time: the frames read so far. The recording itself only after stop().
    std::size_t frames() const { return _frames.load(std::memory_order_acquire); }

private:
    // Like a sound card: frame n of the stream leaves at start + n / RATE. When the writer falls
    // behind and the FIFO runs dry, the card would play silence: the time is lost, and the
    // stream resumes from where the clock stands then.
    void run() {
        std::vector<std::uint8_t> chunk(8 * 4096);
        std::size_t pending = 0; // bytes of a frame split across reads
        std::optional<Clock::time_point> start;
        std::size_t startFrame = 0;
        while (!_stop) {
            const auto now = Clock::now();
            std::size_t due = 4096;
            if (start) {
                const double elapsed = std::chrono::duration<double>(now - *start).count();
                const auto played = startFrame + static_cast<std::size_t>(elapsed * RATE);
                due = played > _left.size() ? std::min<std::size_t>(played - _left.size(), 4096) : 0;
            }
            if (due > 0) {
                const ssize_t got = ::read(_fd, chunk.data() + pending, due * 8 - pending);
                const std::size_t bytes = pending + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
                const std::size_t whole = bytes / 8;
                if (!start && whole > 0) start = now;
                if (start && whole < due) {
                    // Ran dry: the frames that were due but missing are silence lost in time.
                    startFrame = _left.size() + whole;
                    start = now;
                }
                for (std::size_t i = 0; i < whole; ++i) {
                    float sample;
                    std::memcpy(&sample, chunk.data() + 8 * i, sizeof sample);
                    _left.push_back(sample);
                    const double offset = static_cast<double>(_left.size() - 1) - static_cast<double>(startFrame);
                    _leavesAt.push_back(*start + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(offset / RATE)));
                }
                _frames.store(_left.size(), std::memory_order_release);
                pending = bytes - whole * 8;
                std::memmove(chunk.data(), chunk.data() + whole * 8, pending);
            }
            std::this_thread::sleep_for(500us);
        }
    }

    int _fd;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::vector<float> _left;
    std::vector<Clock::time_point> _leavesAt;
    std::atomic<std::size_t> _frames{0};
};

class LiveKeyboard : public testing::Test {
protected:
    LiveKeyboard() : _dir(fs::temp_directory_path() / ("halcyra-live-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
        mkfifo((_dir / "device").c_str(), 0600);
        std::ofstream(_dir / "asound.conf") << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                                             << (_dir / "device").string() << "\"\n  format \"raw\"\n}\n";
    }
    ~LiveKeyboard() override { fs::remove_all(_dir); }

    fs::path _dir;
};

TEST_F(LiveKeyboard, AKeySoundsAsItIsPressedAtItsPitchAndEndsWhenItFallsSilent) {
    DeviceDrain device(_dir / "device");
    ASSERT_TRUE(device.open());
    int terminal = -1, keyboard = -1;
    ASSERT_EQ(openpty(&terminal, &keyboard, nullptr, nullptr, nullptr), 0);
    const fs::path take = _dir / "take.mid";
    // 256-frame blocks: this device takes its frames in bursts as the FIFO drains, not at a steady
    // pace as a sound card's clock would, and a smaller ring runs dry in every burst.
    // The eleven-recording piano, whose release (a fade of a quarter second, no release sound)
    // this test times the silence after a key by.
    ChildProcess halcyra({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "live", "--instrument", "piano", "--latency", "12",
                          "--record", take.string()},
                         {"ALSA_CONFIG_PATH=" + (_dir / "asound.conf").string(), "JACK_NO_START_SERVER=1"}, keyboard, "",
                         (_dir / "err").string());
    ::close(keyboard);
    ASSERT_TRUE(halcyra.started());
    const auto log = [&] { return slurp(_dir / "err"); };
    // What the program shows on the terminal, as far as it has come.
    std::string screen;
    const auto readScreen = [&] {
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<std::size_t>(got));
        return screen;
    };
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    // Ready once the stream runs: the program has said how it plays, and frames arrive.
    for (int i = 0; i < 200 && (device.frames() == 0 || readScreen().find("computer keyboard") == std::string::npos); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_GT(device.frames(), 0u) << "nothing reached the device: " << log();

    const auto type = [&](const char* keys) {
        const auto at = Clock::now();
        EXPECT_EQ(write(terminal, keys, std::strlen(keys)), static_cast<ssize_t>(std::strlen(keys)));
        return at;
    };
    // C4 held for a second: pressed, then the terminal's repeats from half a second on.
    const auto pressed = type("a");
    std::this_thread::sleep_for(500ms);
    Clock::time_point lastRepeat;
    for (int i = 0; i < 16; ++i) {
        lastRepeat = type("a");
        std::this_thread::sleep_for(33ms);
    }
    std::this_thread::sleep_for(1s);
    // C5 struck once.
    const auto struck = type("k");
    std::this_thread::sleep_for(1500ms);
    readScreen();
    type("q");
    EXPECT_EQ(halcyra.wait(10s), 0) << log();
    device.stop();

    const std::vector<float>& left = device.left();
    const auto frameAt = [&](Clock::time_point t) {
        std::size_t frame = 0;
        while (frame < device.frames() && device.timeOf(frame) < t) ++frame;
        return frame;
    };
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // What the path may take: reading the terminal (every 5 ms), a block of event delay and the
    // two blocks of the ring, the device's buffer as the program reports it and as much again in
    // the file plugin's own buffer before it writes, and the pipe's 512 frames, with 20 ms for the
    // machine's scheduling.
    const std::size_t adds = screen.find("which adds ");
    ASSERT_NE(adds, std::string::npos) << screen;
    const double deviceLatency = std::stod(screen.substr(adds + 11));
    const double bound = 5 + 3 * 256 / RATE * 1000 + 2 * deviceLatency + 512 / RATE * 1000 + (SANITIZED ? 200 : 20);
    struct Note {
        const char* what;
        int key;
        Clock::time_point down, up; // when the key went down, and when it fell silent
    };
    const double gap = 0.25, wait = 0.6, release = 0.25; // repeat gap, first-repeat wait, the piano's release
    const auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
    for (const Note& n : {Note{"held C4", 60, pressed, lastRepeat + seconds(gap)}, Note{"struck C5", 72, struck, struck + seconds(wait)}}) {
        const std::size_t down = frameAt(n.down);
        EXPECT_LT(peak(left, down > 4410 ? down - 4410 : 0, down), SILENCE) << n.what << ": sound before the key";
        const std::size_t sound = firstSound(left, down);
        ASSERT_LT(sound, device.frames()) << n.what << " never sounded: " << log();
        const double delay = milliseconds(device.timeOf(sound) - n.down);
        RecordProperty(std::string(n.what) + " delay ms", std::to_string(delay));
        std::printf("%s: key to sound leaving the device %.1f ms (at most %.1f)\n", n.what, delay, bound);
        EXPECT_LT(delay, bound) << n.what;
        const double expected = periodOfKey(n.key);
        EXPECT_NEAR(period(left, sound + 4410, 4096, expected) / expected, 1.0, 0.01) << n.what << " at the wrong pitch";
        const std::size_t up = frameAt(n.up);
        EXPECT_GT(peak(left, up - 441, up), 10 * SILENCE) << n.what << " ended before its key fell silent";
        const std::size_t gone = frameAt(n.up + seconds(release + (SANITIZED ? 0.25 : 0.04)));
        EXPECT_LT(peak(left, gone, gone + 4410), SILENCE) << n.what << " sounds on after its release";
    }
    ::close(terminal);
    EXPECT_NE(screen.find("keys: C4"), std::string::npos) << "the status line shows the held key";
    EXPECT_NE(screen.find("voices"), std::string::npos);
    EXPECT_TRUE(fs::exists(take)) << log();
}

} // namespace
