#include "halcyra3/filters/ReleaseSoundFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "support/Errors.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace halcyra;
using halcyra::test::FrameIndexSource;

namespace {

const AudioDescriptor MONO(44100, 1);

std::shared_ptr<Sample> constant(double frames, double value) {
    auto s = std::make_shared<Sample>(MONO, frames);
    s->commitSlice(std::vector<double>(static_cast<std::size_t>(frames), value), 0, 0);
    return s;
}

// A 1000-frame source whose fade (100 frames at a factor of 0.5) starts at frame 300, where a
// release sound of 200 frames of 1 at -6 dB joins it.
std::shared_ptr<ReleaseSoundFilter> filterOf(double sourceFrames) {
    auto filter = std::make_shared<ReleaseSoundFilter>(std::make_shared<FrameIndexSource>(MONO, sourceFrames),
                                                       constant(100, 0.5), 0, constant(200, 1), -6);
    filter->setFadeStartFrame(300);
    return filter;
}

std::vector<double> pull(IAudioSource& source, const std::vector<double>& blocks) {
    std::vector<double> values;
    for (double count : blocks) {
        auto block = source.getSample(count);
        for (double f = 0; f < count; ++f) values.push_back(block->getChannelSample(0, f));
        block->destroy();
    }
    return values;
}

} // namespace

TEST(ReleaseSoundFilter, SoundsTheReleaseFromTheFadeStartAtItsGainLessTheHoldingsAndLastsToItsEnd) {
    const auto filter = filterOf(1000);
    EXPECT_EQ(filter->frameCount(), 500); // the release sound outlasts the fade
    const double release = std::pow(10.0, (-6 + ReleaseSoundFilter::holdDecibels(300 / 44100.0)) / 20);
    std::vector<double> expected;
    for (int f = 0; f < 500; ++f) {
        expected.push_back(f < 300 ? f : f < 400 ? 0.5 * f + release : release);
    }
    for (const std::vector<double>& blocks : {std::vector<double>{500}, {299, 2, 98, 1, 100}}) {
        filter->resetPosition();
        const std::vector<double> values = pull(*filter, blocks);
        for (std::size_t f = 0; f < values.size(); ++f) ASSERT_NEAR(values[f], expected[f], 1e-4) << f;
        EXPECT_EQ(filter->position(), 500);
    }
    const auto copy = filter->clone();
    EXPECT_EQ(copy->frameCount(), 500);
    EXPECT_NEAR(pull(*copy, {500})[450], release, 1e-6);
}

TEST(ReleaseSoundFilter, ANoteThatEndedBeforeItsKeyCameUpHasNoReleaseSound) {
    const auto filter = filterOf(250);
    EXPECT_EQ(filter->frameCount(), 250);
    const std::vector<double> values = pull(*filter, {250});
    EXPECT_EQ(values[249], 249);
}

TEST(ReleaseSoundFilter, HoldingLongerLowersTheReleaseSound) {
    EXPECT_DOUBLE_EQ(ReleaseSoundFilter::holdDecibels(0), 0);
    EXPECT_NEAR(ReleaseSoundFilter::holdDecibels(ReleaseSoundFilter::HOLD_HALVING), -3.0103, 1e-4);
    EXPECT_NEAR(ReleaseSoundFilter::holdDecibels(9 * ReleaseSoundFilter::HOLD_HALVING), -10, 1e-9);
    EXPECT_EQ(test::errorOf([] {
                  ReleaseSoundFilter(std::make_shared<FrameIndexSource>(MONO, 10), constant(10, 1), 0,
                                     std::make_shared<Sample>(AudioDescriptor(44100, 2), 10), 0);
              }),
              "A release sound must have its note's rate and channel count.");
}

// Under the sustain pedal the damper meets the strings where the pedal lets it fall: held down
// past the key-up and lifted halfway at 350, the release sounds from 350, at half its level,
// and the fade (a factor of 0.5) runs at a quarter of its pace until two thirds of it have
// passed (at 617), then at its own: it ends at 650.
TEST(ReleaseSoundFilter, UnderThePedalSoundsWhereTheDamperFirstFallsAsMuchSofterAsThePedalHoldsItOff) {
    const auto filter = filterOf(1000);
    auto pedal = std::make_shared<SustainPedal>();
    pedal->set(0, 1);
    pedal->set(350, 0.5);
    filter->followPedal(pedal, 0);
    EXPECT_EQ(filter->fadingFrame(), 350);
    EXPECT_EQ(filter->frameCount(), 650);
    const double release = 0.5 * std::pow(10.0, (-6 + ReleaseSoundFilter::holdDecibels(350 / 44100.0)) / 20);
    const std::vector<double> values = pull(*filter, {349, 2, 299});
    for (std::size_t f = 0; f < 650; ++f) {
        // The fade holds its first frame (0.5) from the key-up at 300 while the pedal is down.
        const double source = f < 300 ? static_cast<double>(f) : 0.5 * static_cast<double>(f);
        ASSERT_NEAR(values[f], source + (f >= 350 && f < 550 ? release : 0), 1e-3) << f;
    }
    // A pedal that holds the damper off for good never lets it sound.
    const auto held = filterOf(1000);
    auto down = std::make_shared<SustainPedal>();
    down->set(0, 1);
    held->followPedal(down, 0);
    EXPECT_EQ(held->frameCount(), 1000);
    const std::vector<double> heard = pull(*held, {1000});
    for (std::size_t f = 0; f < 1000; ++f) {
        ASSERT_NEAR(heard[f], (f < 300 ? 1 : 0.5) * static_cast<double>(f), 1e-4) << f;
    }
}
