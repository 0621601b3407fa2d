/*
 * Plays one source to its end while polling the keyboard and the interrupt flag. The player's
 * events set a flag or redraw the progress line, and the loop in play() acts on the flags. Only a
 * completed source gets the wait for the device to run dry; q and an interruption go straight to
 * stop().
 */
#include "halcyra/TerminalPlayer.h"

#include "halcyra/ClockTime.h"
#include "halcyra/RawTerminal.h"
#include "halcyra3/output/AudioPlayer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace halcyra {

using namespace std::chrono_literals;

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
            // Both endings are ten characters wide, so the blanks wipe out "(paused)" after a
            // resume.
            std::printf("\r%s / %s%s", clockTime(player.position()).c_str(), clockTime(duration).c_str(),
                        paused ? "  (paused)" : "          ");
            std::fflush(stdout);
        });
    }

    RawTerminal keys;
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
        // Starting from -1 makes the first reading count as movement, so it takes at least two
        // readings, 150 ms apart, to find the position at rest.
        for (double last = -1; channel && !interrupted;) {
            std::this_thread::sleep_for(150ms);
            const double now = channel->position();
            if (now == last) break;
            last = now;
        }
    }
    player.stop();
    if (showProgress) {
        // After completion the full duration is shown in place of the player's own position.
        std::printf("\r%s / %s          \n", clockTime(complete ? duration : player.position()).c_str(),
                    clockTime(duration).c_str());
    }
}

} // namespace halcyra
