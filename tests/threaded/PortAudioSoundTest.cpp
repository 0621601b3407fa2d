// The stages of a PortAudioSound and each move between them, on PortAudio's default device
// pointed by ALSA at a file over the null device (no pacing: the device takes frames as fast as
// they come).
#include "halcyra3/output/PortAudioOutput.h"
#include "halcyra3/output/PortAudioSound.h"

#include "support/Errors.h"
#include "threaded/AlsaFileDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace halcyra {
namespace {

using namespace std::chrono_literals;
using Stage = PortAudioSound::Stage;
using test::waitFor;

constexpr int BLOCK = 512;

// Answers `blocks` blocks of BLOCK frames, then nothing (a negative count: blocks without end),
// and runs `inside` during request number `at` (counted from 1).
struct Requests {
    int blocks = -1;
    int at = 0;
    std::function<void()> inside;
    std::atomic<int> served{0};

    SampleDataHandler handler() {
        return [this](SampleDataRequest& request) {
            const int n = ++served;
            const bool answers = blocks < 0 || n <= blocks;
            // Nothing of this object is touched after `inside`: once it has run, the test may
            // end and take this object with it while the request is still being answered.
            if (n == at && inside) inside();
            if (!answers) return;
            for (int i = 0; i < 2 * BLOCK; ++i) request.data.writeFloat(0.25f);
        };
    }
};

std::shared_ptr<PortAudioSound> soundOf(Requests& requests) {
    test::devicePath(); // the device ALSA plays to
    auto output = std::make_shared<PortAudioOutput>();
    return std::dynamic_pointer_cast<PortAudioSound>(output->createSound(requests.handler()));
}

TEST(PortAudioSoundStages, ReadyToClosedAClosedSoundCannotPlay) {
    Requests requests;
    auto sound = soundOf(requests);
    EXPECT_EQ(sound->stage(), Stage::Ready);
    sound->close();
    EXPECT_EQ(sound->stage(), Stage::Closed);
    EXPECT_EQ(test::errorOf([&] { sound->play(); }), "Audio output: the sound was closed.");
    sound->close(); // again: nothing happens
    EXPECT_EQ(sound->stage(), Stage::Closed);
    EXPECT_EQ(requests.served.load(), 0);
}

// Ready -> Filling -> Playing -> Draining -> Closed: every answered frame reaches the device,
// and the engine thread closes the stream once the device has played the end.
TEST(PortAudioSoundStages, AStreamThatEndsPlaysOutAndClosesItself) {
    Requests requests;
    requests.blocks = 10;
    auto sound = soundOf(requests);
    const auto channel = std::dynamic_pointer_cast<PortAudioOutputChannel>(sound->play());
    ASSERT_TRUE(channel);
    EXPECT_NE(sound->stage(), Stage::Ready);
    EXPECT_EQ(sound->play(), channel); // a sound starts once
    ASSERT_TRUE(waitFor([&] { return sound->stage() == Stage::Closed; })) << static_cast<int>(sound->stage());
    EXPECT_TRUE(channel->finished());
    EXPECT_EQ(channel->consumedFrames(), 10u * BLOCK);
    EXPECT_EQ(requests.served.load(), 11); // the eleventh answered nothing
    EXPECT_EQ(sound->play(), channel);     // closed after playing: still its channel, no error
}

// Playing -> Closed from the application thread: no request after close() returns.
TEST(PortAudioSoundStages, ClosingWhilePlayingStopsTheRequests) {
    Requests requests;
    auto sound = soundOf(requests);
    sound->play();
    ASSERT_TRUE(waitFor([&] { return sound->stage() == Stage::Playing && requests.served.load() > 20; }));
    sound->close();
    EXPECT_EQ(sound->stage(), Stage::Closed);
    const int served = requests.served.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(requests.served.load(), served);
}

// Closed from inside its own request (as a listener on the engine thread does), while filling
// and while playing, and also dropped there for good: the request being served is the last one,
// and the engine thread exits by itself (let go by the destructor when that runs on it).
TEST(PortAudioSoundStages, ClosingFromInsideARequestEndsAtThatRequest) {
    struct Case {
        int at;
        bool dropInside;
        Stage stageInside;
    };
    for (const Case c :
         {Case{1, false, Stage::Filling}, Case{30, false, Stage::Playing}, Case{30, true, Stage::Playing}}) {
        SCOPED_TRACE(std::to_string(c.at) + (c.dropInside ? ", dropped inside" : ""));
        Requests requests;
        requests.at = c.at;
        auto sound = soundOf(requests);
        PortAudioSound* const raw = sound.get();
        std::atomic<Stage> stageInside{Stage::Ready};
        std::atomic<bool> closedInside{false};
        requests.inside = [&] {
            stageInside = raw->stage();
            raw->close();
            if (c.dropInside) sound.reset(); // the last owner: destroyed on its own engine thread
            closedInside = true;
        };
        raw->play();
        ASSERT_TRUE(waitFor([&] { return closedInside.load(); }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(requests.served.load(), c.at);
        EXPECT_EQ(stageInside.load(), c.stageInside);
        if (!c.dropInside) {
            EXPECT_EQ(sound->stage(), Stage::Closed);
        }
    }
}

} // namespace
} // namespace halcyra
