/*
 * Drives an AudioPlayer by hand: the test itself asks the virtual output's stream for blocks,
 * moves the clock and ticks the timer. The stream keeps the samples it was served, so they can be
 * compared with the source's ramp and with zeros for silence. PlayerRig holds the player, its
 * collaborators and the event counters; fixtures derived from it add a parameter, while the rate
 * and load tests build a player of their own. A stream appears only with play, so play has to come
 * before the first request.
 */
#include "halcyra3/output/AudioPlayer.h"

#include "halcyra3/output/VirtualAudioOutput.h"
#include "halcyra3/utils/DebugLog.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/ManualClock.h"
#include "halcyra3/utils/ManualTimer.h"
#include "output/OutputTestSources.h"

#include "support/Errors.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace halcyra {
namespace {

// Frames per request. It is a double like the player's frame counts, so BLOCK / RATE gives seconds
// without integer division.
constexpr double BLOCK = 4096;
constexpr double RATE = 44100;

// A player on the virtual output with a manual clock and timer; counts the events it raises.
class PlayerRig : public ::testing::Test {
protected:
    PlayerRig() {
        player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [this] { ++completions; });
        player.addEventListener(std::string(AudioPlayer::PROGRESS), [this] { ++progress; });
    }

    // The newest stream, so after a second play it is no longer the first one; a test that needs
    // the older stream keeps its own pointer.
    std::shared_ptr<VirtualDynamicSound> sound() const { return output->lastSound(); }
    // The player creates its timer when it is built, so this works before any play; at() throws if
    // there is none.
    ManualTimer& timer() const { return *timers->timers().at(0); }
    // One request of the current stream, 10 ms after the previous one.
    std::size_t request() {
        clock->advance(10);
        return sound()->request();
    }
    // Frames of the stream from `first` on, one channel.
    std::vector<float> channelValues(int channel, std::size_t first, std::size_t count) const {
        std::vector<float> values;
        // Samples are interleaved in stereo, so frame f of a channel sits at 2 * f + channel.
        // Reading past what was served throws.
        for (std::size_t f = first; f < first + count; ++f) values.push_back(sound()->values().at(2 * f + channel));
        return values;
    }
    static std::vector<float> rampValues(int channel, double first, std::size_t count) {
        std::vector<float> values;
        for (std::size_t i = 0; i < count; ++i) values.push_back(test::rampValue(first + static_cast<double>(i), channel));
        return values;
    }

    std::shared_ptr<VirtualAudioOutput> output = std::make_shared<VirtualAudioOutput>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    // Declared after the output, timers and clock because members are initialised in that order
    // and the player is built from all three.
    AudioPlayer player{BLOCK, output, timers, clock};
    int completions = 0;
    int progress = 0;
};

// How a source's end comes out: frames carried per request and completion events seen after it.
struct EndingCase {
    double frames;
    // One entry per request, matched by index with completionsAfter, so both lists need the same
    // length.
    std::vector<std::size_t> requestFrames;
    std::vector<int> completionsAfter;
};

class PlayerEnding : public PlayerRig, public ::testing::WithParamInterface<EndingCase> {};

// A short last block is padded to full size and raises a completion, and the empty request after
// it raises another. With 10000 frames the third request carries 1808 frames and 2288 of silence.
// With 8192 there is no short block, so only the empty request completes.
TEST_P(PlayerEnding, CarriesFullBlocksThenSilenceThenNothing) {
    const EndingCase& c = GetParam();
    auto source = test::rampSource(c.frames);
    player.play(source);
    for (std::size_t i = 0; i < c.requestFrames.size(); ++i) {
        EXPECT_EQ(request(), c.requestFrames[i]) << "request " << i + 1;
        EXPECT_EQ(completions, c.completionsAfter[i]) << "request " << i + 1;
    }
    // The empty request ends the stream, and the player then lets go of the source and stops the
    // timer.
    EXPECT_TRUE(sound()->ended());
    EXPECT_EQ(player.source(), nullptr);
    EXPECT_FALSE(timer().running());

    const auto frames = static_cast<std::size_t>(c.frames);
    const std::size_t total = sound()->values().size() / 2;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(channelValues(ch, 0, frames), rampValues(ch, 0, frames));
        // When the source fills whole blocks, total equals frames and two empty lists are
        // compared.
        EXPECT_EQ(channelValues(ch, frames, total - frames), std::vector<float>(total - frames, 0.0f));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PlayerEnding,
                         ::testing::Values(EndingCase{10000, {4096, 4096, 4096, 0}, {0, 0, 1, 2}},
                                           EndingCase{8192, {4096, 4096, 0}, {0, 0, 1}},
                                           EndingCase{1, {4096, 0}, {1, 2}},
                                           EndingCase{0, {0}, {1}}),
    [](const auto& param) { return halcyra::test::caseName(param.param.frames, "frames"); });

// While paused, the player still serves full blocks, but of silence, and leaves the source where
// it is. The stream is thus 5 + 3 + 15 = 23 blocks long for a source of 20, and request 24 is the
// empty one.
TEST_F(PlayerRig, PauseDelaysTheEndAndPlaysTheWholeSource) {
    auto source = test::rampSource(20 * BLOCK);
    player.play(source);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(request(), BLOCK);
    player.pause();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(request(), BLOCK);
        EXPECT_EQ(source->position(), 5 * BLOCK);
    }
    player.resume();
    for (int i = 8; i < 23; ++i) {
        ASSERT_EQ(request(), BLOCK) << "request " << i + 1;
        // The reported position holds back by the three paused blocks: it follows the source.
        EXPECT_DOUBLE_EQ(player.position() * RATE, source->position()) << "request " << i + 1;
    }
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(request(), 0u);
    EXPECT_EQ(completions, 1);

    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(channelValues(ch, 0, 5 * BLOCK), rampValues(ch, 0, 5 * BLOCK));
        EXPECT_EQ(channelValues(ch, 5 * BLOCK, 3 * BLOCK), std::vector<float>(3 * BLOCK, 0.0f));
        // The ramp goes on in stream block 8 with source block 5, so the pause neither skips nor
        // repeats a frame.
        EXPECT_EQ(channelValues(ch, 8 * BLOCK, 15 * BLOCK), rampValues(ch, 5 * BLOCK, 15 * BLOCK));
    }
}

// After the first block 1000 frames remain, less than a block. The paused requests must not take
// that for the end; the short block and its completion come only after resume.
TEST_F(PlayerRig, PauseBeforeAShortLastBlockRaisesNoEarlyCompletion) {
    auto source = test::rampSource(BLOCK + 1000);
    player.play(source);
    ASSERT_EQ(request(), BLOCK);
    player.pause();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(request(), BLOCK);
        EXPECT_EQ(completions, 0) << "paused request " << i + 1 << ": the source's end is still ahead";
        EXPECT_TRUE(timer().running());
    }
    player.resume();
    EXPECT_EQ(request(), BLOCK);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(request(), 0u);
    EXPECT_EQ(completions, 2);

    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(channelValues(ch, BLOCK, 2 * BLOCK), std::vector<float>(2 * BLOCK, 0.0f));
        EXPECT_EQ(channelValues(ch, 3 * BLOCK, 1000), rampValues(ch, BLOCK, 1000));
        EXPECT_EQ(channelValues(ch, 3 * BLOCK + 1000, BLOCK - 1000), std::vector<float>(BLOCK - 1000, 0.0f));
    }
}

// The position may lead the source by up to one block during a pause. The third paused request
// knows of the two paused blocks before it but not of its own, so five requests count as three
// blocks while the source stands at two.
TEST_F(PlayerRig, PositionRunsBehindWhilePaused) {
    auto source = test::rampSource(20 * BLOCK);
    player.play(source);
    request();
    request();
    EXPECT_DOUBLE_EQ(player.position(), 2 * BLOCK / RATE);
    player.pause();
    request();
    request();
    request();
    // Each request notices the lead that the paused blocks before it built up.
    EXPECT_DOUBLE_EQ(player.position(), (5 - 2) * BLOCK / RATE);
    // The bound is two blocks plus one, exactly the value reached here; 1e-9 leaves room for
    // rounding and keeps the strict comparison true.
    EXPECT_LT(player.position(), source->position() / RATE + BLOCK / RATE + 1e-9);
}

// A phone's output runs at 48,000 Hz: its player plays sources of that rate, counts their
// position in it, and refuses the 44,100 Hz ones.
TEST(AudioPlayerRate, AnOutputAt48000HzPlaysSourcesOfItsRate) {
    constexpr double PHONE = 48000;
    auto output = std::make_shared<VirtualAudioOutput>(PHONE);
    // The rate is not passed to the player separately; it comes with the output.
    AudioPlayer player{BLOCK, output, std::make_shared<ManualTimerFactory>(), std::make_shared<ManualClock>(1000)};
    auto source = test::rampSource(10 * BLOCK, AudioDescriptor(48000, 2));
    player.play(source);
    EXPECT_EQ(output->lastSound()->request(), BLOCK);
    EXPECT_EQ(output->lastSound()->request(), BLOCK);
    EXPECT_DOUBLE_EQ(player.position(), 2 * BLOCK / PHONE);
    // The default source is stereo at 44,100 Hz, which the player on a 44,100 Hz output accepts,
    // so the rate alone causes the refusal.
    EXPECT_EQ(test::errorOf([&] { player.play(test::rampSource(BLOCK)); }),
              "AudioPlayer no longer supports lower audio descriptors. Please pass the source "
              "through the StandardizeFilter() before output.");
}

TEST_F(PlayerRig, StopOfAnotherSourceChangesNothing) {
    auto playing = test::rampSource(10 * BLOCK);
    player.play(playing);
    request();
    // Kept here because the player drops its channel on stop, and the volume is checked after
    // that.
    const auto channel = player.channel();

    // Naming a source stops playback only if that source is the one playing; stop without an
    // argument, used further down, stops the current one.
    player.stop(test::rampSource(BLOCK));
    EXPECT_EQ(player.source(), playing);
    EXPECT_EQ(player.channel(), channel);
    EXPECT_EQ(channel->volume(), 1);
    EXPECT_TRUE(timer().running());
    EXPECT_EQ(request(), BLOCK);

    player.stop(playing);
    EXPECT_EQ(player.source(), nullptr);
    EXPECT_EQ(player.channel(), nullptr);
    EXPECT_EQ(channel->volume(), 0);
    EXPECT_TRUE(sound()->closed());
    EXPECT_EQ(request(), 0u) << "a released stream never pulls from the source again";
    EXPECT_EQ(playing->position(), 2 * BLOCK);
    EXPECT_FALSE(timer().running());
    // Stopping by hand is not an end of the source and raises no completion.
    EXPECT_EQ(completions, 0);
}

class PlayerDescriptorError : public PlayerRig, public ::testing::WithParamInterface<AudioDescriptor> {};

// The refused play still ends what was playing: the old stream is muted and closed, no second one
// opens, and the player is left without a source.
TEST_P(PlayerDescriptorError, SilencesFirstThenFails) {
    player.play(test::rampSource(10 * BLOCK));
    request();
    const auto channel = player.channel();
    EXPECT_EQ(test::errorOf([&] { player.play(test::rampSource(10 * BLOCK, GetParam())); }),
              "AudioPlayer no longer supports lower audio descriptors. Please pass the source "
              "through the StandardizeFilter() before output.");
    EXPECT_EQ(channel->volume(), 0);
    EXPECT_TRUE(sound()->closed());
    EXPECT_EQ(output->sounds().size(), 1u) << "no new stream starts";
    EXPECT_EQ(player.source(), nullptr);
    EXPECT_EQ(player.channel(), nullptr);
}

TEST_F(PlayerRig, PlayWithoutASourceFailsClearly) {
    EXPECT_THROW(player.play(nullptr), Error);
    EXPECT_EQ(player.source(), nullptr);
}

// One case differs in channels only, the other in rate only, so either mismatch is enough for a
// refusal.
INSTANTIATE_TEST_SUITE_P(Descriptors, PlayerDescriptorError,
                         ::testing::Values(AudioDescriptor{44100, 1}, AudioDescriptor{22050, 2}),
    [](const auto& param) { return halcyra::test::caseName(param.param.rate(), "Hz", param.param.channels(), "ch"); });

// The latency stays 0 until ten lags are collected, then holds their mean for good. Here those are
// the lags at i = 3 to 12, 13 to 22 ms, so the result is 0.0175 s. The loop runs on to i = 24 to
// show that later lags change nothing.
TEST_F(PlayerRig, LatencyIsTheMeanOfTheFirstTenMeasurements) {
    player.play(test::rampSource(40 * BLOCK));
    auto channel = sound()->channel();
    // The device plays `lag` ms behind the frames it has consumed; the lag changes each request.
    double expectedSum = 0;
    // Requests 2 and 3 find the play position still before the source's start: not measured.
    for (int i = 0; i < 25; ++i) {
        const double lag = i < 3 ? 200 : 10 + i;
        // The position is in milliseconds. With a lag of 200 it is still negative at i = 2, where
        // 8192 consumed frames make about 186 ms.
        channel->setPosition(channel->consumedFrames * 1000 / RATE - lag);
        if (i < 13) {
            EXPECT_EQ(player.latency(), 0) << "before request " << i + 1;
        } else {
            EXPECT_NEAR(player.latency(), expectedSum / 10, 1e-12) << "before request " << i + 1;
        }
        // Summed in seconds, the unit of latency(), and only for the ten requests that count.
        if (i >= 3 && i < 13) expectedSum += lag / 1000;
        request();
    }
    EXPECT_NEAR(player.latency(), expectedSum / 10, 1e-12);

    player.play(test::rampSource(10 * BLOCK)); // measured once in the player's life
    request();
    request();
    EXPECT_NEAR(player.latency(), expectedSum / 10, 1e-12);
}

// The listener starts the second source from inside the first stream's request. When it returns,
// the player finishes the first ending and stops the timer, so the second source is heard but
// raises no progress.
TEST_F(PlayerRig, PlayFromACompletionListenerStartsWithoutProgress) {
    auto first = test::rampSource(10000);
    auto second = test::rampSource(2 * BLOCK);
    player.addEventListener(std::string(AudioPlayer::SOUND_COMPLETE), [&] {
        // The check on the source keeps the second source's own completion from starting it again.
        if (player.source() == first) player.play(second);
    });
    player.play(first);
    const auto firstSound = sound();
    request();
    request();
    request(); // the short last block: its listener plays the second source
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(firstSound->closed());
    ASSERT_NE(sound(), firstSound);
    EXPECT_EQ(player.source(), second);
    EXPECT_FALSE(timer().running()) << "stopped after the listener returned";
    timer().tick();
    EXPECT_EQ(progress, 0);

    // The replaced stream gives nothing and raises no further completion. Its usual second one is
    // missing, so the final count is 2: one for each source.
    EXPECT_EQ(firstSound->request(), 0u);
    EXPECT_EQ(request(), BLOCK);
    EXPECT_EQ(request(), BLOCK);
    EXPECT_EQ(request(), 0u);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(channelValues(0, 0, 2 * BLOCK), rampValues(0, 0, 2 * BLOCK));
}

// Progress is raised only between play and the end or stop. The one-block source ends with its
// second request, the empty one, so the tick after it is not counted; the next play starts the
// timer again.
TEST_F(PlayerRig, ProgressTicksWhileTheTimerRuns) {
    EXPECT_DOUBLE_EQ(timer().delay(), 1000.0 / 15);
    EXPECT_EQ(timer().repeatCount(), 0);
    timer().tick();
    EXPECT_EQ(progress, 0) << "no stream yet";

    player.play(test::rampSource(BLOCK));
    timer().tick();
    timer().tick();
    EXPECT_EQ(progress, 2);
    request();
    request(); // the end
    timer().tick();
    EXPECT_EQ(progress, 2);

    player.play(test::rampSource(BLOCK));
    timer().tick();
    player.stop();
    timer().tick();
    EXPECT_EQ(progress, 3);
}

// Pausing belongs to the player, not to a stream: set before any play, it survives stop and holds
// the new source at frame 0 until resume.
TEST_F(PlayerRig, PausedSurvivesStopAndPlay) {
    player.pause();
    player.stop();
    auto source = test::rampSource(3 * BLOCK);
    player.play(source);
    request();
    EXPECT_EQ(source->position(), 0);
    EXPECT_EQ(channelValues(0, 0, BLOCK), std::vector<float>(BLOCK, 0.0f));
    player.resume();
    request();
    EXPECT_EQ(source->position(), BLOCK);
}

// Clock readings scripted request by request: t0, then the reading after the work.
class ScriptedClock : public IClock {
public:
    // Needs at least one reading, since milliseconds() takes the front without checking.
    explicit ScriptedClock(std::deque<double> readings) : _readings(std::move(readings)) {}
    double milliseconds() const override {
        const double value = _readings.front();
        // The last reading stays in the queue and is returned from then on.
        if (_readings.size() > 1) _readings.pop_front();
        return value;
    }

private:
    mutable std::deque<double> _readings;
};

// The load is the working time divided by the time between two request starts. Request 2 gives 30
// / (200 - 100) = 30 percent and request 4 gives 5 / (250 - 200) = 10 percent. Request 3 has an
// interval of 0 and keeps the old 30. Requests 1 and 3 read the clock once, the others twice, and
// the script relies on that.
TEST(AudioPlayerLoad, CpuPercentageIsTheShareOfTheIntervalSpentInTheRequest) {
    auto output = std::make_shared<VirtualAudioOutput>();
    // Request 1 starts at 100 (no interval yet); 2 starts at 200 and works until 230; 3 starts in
    // the same millisecond as 2, so it has no interval to measure; 4 starts at 250, ends at 255.
    auto clock = std::make_shared<ScriptedClock>(std::deque<double>{100, 200, 230, 200, 250, 255});
    AudioPlayer player(BLOCK, output, std::make_shared<ManualTimerFactory>(), clock);
    player.play(test::rampSource(10 * BLOCK));
    const std::vector<double> expected{0, 30, 30, 10};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        output->lastSound()->request();
        EXPECT_EQ(player.cpuPercentage(), expected[i]) << "request " << i + 1;
    }
}

struct ClippingCase {
    double level;
    bool traced;
};

class PlayerClipping : public PlayerRig, public ::testing::WithParamInterface<ClippingCase> {};

// The level fills the whole source, so each block has the same peak and only the request number
// and the level decide whether a trace appears.
TEST_P(PlayerClipping, TracesPeaksAbove98Percent) {
    DebugLog::Capture log;
    player.play(test::levelSource(10 * BLOCK, GetParam().level));
    request(); // the first request has no previous one to measure against
    EXPECT_FALSE(log.contains("AUDIO CLIPPING"));
    request();
    EXPECT_EQ(log.contains("AUDIO CLIPPING"), GetParam().traced);
}

// 0.975 and 0.99 lie on either side of the limit, and -1.2 shows that a negative peak counts by
// its size.
INSTANTIATE_TEST_SUITE_P(Levels, PlayerClipping,
                         ::testing::Values(ClippingCase{0.5, false}, ClippingCase{0.975, false},
                                           ClippingCase{0.99, true}, ClippingCase{-1.2, true}),
    [](const auto& param) { return halcyra::test::caseName("level", param.param.level); });

} // namespace
} // namespace halcyra
