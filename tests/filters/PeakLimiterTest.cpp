#include "halcyra3/filters/PeakLimiter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/live/LivePerformance.h"
#include "instruments/HalcyraInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace halcyra;

namespace {

const AudioDescriptor STEREO(44100, 2);

// A stereo buffer of a 441 Hz sine of this peak (after `loudFrames` frames of loudPeak); the
// right channel at 0.9 of the left.
std::shared_ptr<Sample> sine(double frames, double peak, double loudFrames = 0, double loudPeak = 0) {
    std::vector<double> left(static_cast<std::size_t>(frames)), right(left.size());
    for (std::size_t f = 0; f < left.size(); ++f) {
        const double at = static_cast<double>(f);
        left[f] = (at < loudFrames ? loudPeak : peak) * std::sin(2 * std::numbers::pi * 441 * at / 44100);
        right[f] = 0.9 * left[f];
    }
    auto sample = std::make_shared<Sample>(STEREO, frames);
    sample->commitSlice(left, 0, 0);
    sample->commitSlice(right, 1, 0);
    return sample;
}

std::vector<float> values(IAudioSource& source, double frames, double block) {
    std::vector<float> out;
    for (double done = 0; done < frames; done += block) {
        auto sample = source.getSample(std::min(block, frames - done));
        for (double f = 0; f < sample->frameCount(); ++f) {
            out.push_back(static_cast<float>(sample->getChannelSample(0, f)));
            out.push_back(static_cast<float>(sample->getChannelSample(1, f)));
        }
        sample->destroy();
    }
    return out;
}

float largestMagnitude(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float largest = 0;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i) largest = std::max(largest, std::fabs(v[i]));
    return largest;
}

TEST(PeakLimiter, BelowTheThresholdEveryValuePassesExactly) {
    auto quiet = sine(20000, PeakLimiter::THRESHOLD); // touches the threshold, never passes it
    const std::vector<float> direct = values(*quiet->cloneSample(), 20000, 256);
    PeakLimiter limiter(quiet->cloneSample());
    EXPECT_EQ(values(limiter, 20000, 256), direct);
    EXPECT_EQ(limiter.gain(), 1);
}

TEST(PeakLimiter, NothingPassesTheThresholdAndTheGainRecoversToExactlyOne) {
    // Loud for 0.1 s, then quiet: limited at once, then back to the source's own values.
    auto sample = sine(44100, 0.3, 4410, 2.5);
    const std::vector<float> direct = values(*sample->cloneSample(), 44100, 44100);
    PeakLimiter limiter(sample);
    const std::vector<float> limited = values(limiter, 44100, 100);
    EXPECT_LE(largestMagnitude(limited), static_cast<float>(PeakLimiter::THRESHOLD));
    EXPECT_GT(largestMagnitude(limited, 0, 2 * 4410), 0.97f) << "limited to the threshold, not below it";
    EXPECT_EQ(limiter.gain(), 1) << "recovered";
    // From a gain of 0.39 the recovery to within 1e-5 takes 11 time constants: the tail, after
    // it, is the source's own again.
    std::size_t same = limited.size();
    while (same > 0 && limited[same - 1] == direct[same - 1]) --same;
    EXPECT_LT(same, limited.size()) << "the tail is the source's own again";
    EXPECT_NE(limited[2 * 4410 + 100], direct[2 * 4410 + 100]) << "still recovering after the loud part";
}

TEST(PeakLimiter, TheSameWhateverTheBlockSizeAndAfterAReset) {
    auto sample = sine(9000, 1.7);
    PeakLimiter limiter(sample);
    const std::vector<float> whole = values(limiter, 9000, 9000);
    limiter.resetPosition();
    EXPECT_EQ(values(limiter, 9000, 64), whole);
}

// The piano's loudest case: every key struck at once at full velocity peaks at 1.3.
TEST(PeakLimiter, KeepsEveryKeyOfThePianoAtOnceBelowFullScale) {
    auto live = std::make_shared<LivePerformance>(HalcyraInstrument::builtInPiano());
    for (int key = 21; key <= 108; ++key) live->noteOn(key, 127, EventTime::frame(0));
    auto unlimited = std::static_pointer_cast<LivePerformance>(live->clone());
    for (int key = 21; key <= 108; ++key) unlimited->noteOn(key, 127, EventTime::frame(0));
    EXPECT_GT(largestMagnitude(values(*unlimited, 22050, 256)), 1.0f) << "it would clip";
    PeakLimiter limiter(live);
    EXPECT_LE(largestMagnitude(values(limiter, 22050, 256)), static_cast<float>(PeakLimiter::THRESHOLD));
}

} // namespace
