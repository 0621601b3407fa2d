#include "halcyra/TerminalPlayer.h"

#include "halcyra/ClockTime.h"
#include "halcyra3/output/AudioPlayer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace halcyra {
namespace {

using namespace std::chrono_literals;

// Keys arrive one by one, unechoed, while it lives (only when stdin is a terminal).
class RawKeys {
public:
    RawKeys() : _terminal(isatty(STDIN_FILENO) != 0) {
        if (!_terminal || tcgetattr(STDIN_FILENO, &_saved) != 0) {
            _terminal = false;
            return;
        }
        termios raw = _saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~RawKeys() {
        if (_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
    }
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;

    // The next key within the timeout, or 0. A closed stdin is read no more.
    char next(std::chrono::milliseconds timeout) {
        if (_closed) {
            std::this_thread::sleep_for(timeout);
            return 0;
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(timeout.count())) <= 0) return 0;
        char key = 0;
        if (read(STDIN_FILENO, &key, 1) != 1) {
            _closed = true;
            return 0;
        }
        return key;
    }

private:
    bool _terminal;
    bool _closed = false;
    termios _saved{};
};

} // namespace

void TerminalPlayer::play(const AudioSourcePtr& source, const std::atomic<bool>& interrupted,
                          std::shared_ptr<IAudioOutput> output) {
    AudioPlayer player(4096, std::move(output));
    const double duration = source->frameCount() / source->descriptor().rate();
    std::atomic<bool> complete{false};
    std::atomic<bool> paused{false};
    const bool showProgress = isatty(STDOUT_FILENO) != 0;

    player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [&] { complete = true; });
    if (showProgress) {
        player.addEventListener(std::string(AudioPlayer::PROGRESS), [&] {
            std::printf("\r%s / %s%s", clockTime(player.position()).c_str(), clockTime(duration).c_str(),
                        paused ? "  (paused)" : "          ");
            std::fflush(stdout);
        });
    }

    RawKeys keys;
    player.play(source);
    while (!complete && !interrupted) {
        const char key = keys.next(50ms);
        if (key == 'q' || key == 'Q') break;
        if (key == ' ') {
            paused = !paused;
            paused ? player.pause() : player.resume();
        }
    }
    if (complete) {
        // The last blocks are still on their way to the device: let it play them out, that is
        // until its play position stops moving.
        auto channel = player.channel();
        for (double last = -1; channel && !interrupted;) {
            std::this_thread::sleep_for(150ms);
            const double now = channel->position();
            if (now == last) break;
            last = now;
        }
    }
    player.stop();
    if (showProgress) {
        std::printf("\r%s / %s          \n", clockTime(complete ? duration : player.position()).c_str(),
                    clockTime(duration).c_str());
    }
}

} // namespace halcyra
