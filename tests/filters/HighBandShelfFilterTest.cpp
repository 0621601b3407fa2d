#include "halcyra3/filters/HighBandShelfFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/BiquadFilter.h"
#include "halcyra3/filters/CacheFilter.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace halcyra;

namespace {

const AudioDescriptor MONO(44100, 1);
constexpr double FRAMES = 2000;
constexpr double BAND_FRAMES = 777; // ends inside a block

// A buffer of the values f(frame).
template <class F>
std::shared_ptr<Sample> bufferOf(double frames, F f) {
    auto buffer = std::make_shared<Sample>(MONO, frames);
    std::vector<double>& values = buffer->channelData()[0];
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = f(static_cast<double>(k));
    buffer->invalidateSampleMemory();
    buffer->commitChannelData();
    return buffer;
}

double full(double k) { return std::sin(0.01 * k) + 0.25 * std::sin(1.3 * k); }
double band(double k) { return 0.25 * std::sin(1.3 * k) * (1 - k / BAND_FRAMES); }

std::vector<double> pull(IAudioSource& source, const std::vector<double>& blocks) {
    std::vector<double> values;
    for (double count : blocks) {
        auto block = source.getSample(count);
        const auto& channel = block->channelData()[0];
        values.insert(values.end(), channel.begin(), channel.end());
    }
    return values;
}

// Over the full band read in place (a buffer), or pulled block by block (through a filter that
// passes it unchanged and offers no direct access).
std::shared_ptr<HighBandShelfFilter> shelfOf(double level, double shelf, bool inPlace) {
    auto highBand = std::make_shared<CacheFilter>(bufferOf(BAND_FRAMES, band));
    AudioSourcePtr source = bufferOf(FRAMES, full);
    if (!inPlace) source = std::make_shared<BiquadFilter>(source, BiquadCoefficients{});
    return std::make_shared<HighBandShelfFilter>(source, highBand, level, shelf);
}

} // namespace

// level x (source + (shelf - 1) x band) while the band lasts, then level x source; in blocks of
// any size, and anew from frame 0 when reset or cloned.
TEST(HighBandShelfFilter, AddsTheShareOfTheHighBandThatMakesTheShelfThenTheLevelAlone) {
    struct Case {
        double level, shelf;
        bool inPlace;
    };
    for (const Case c : {Case{1, 1, true}, Case{0.5, 4, true}, Case{1.4, 0.1, true}, Case{1, 0, true},
                         Case{0.5, 4, false}, Case{1.4, 0.1, false}}) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.shelf << (c.inPlace ? " in place" : " pulled"));
        std::vector<double> expected;
        for (double k = 0; k < FRAMES; ++k) {
            expected.push_back(c.level * (full(k) + (k < BAND_FRAMES ? (c.shelf - 1) * band(k) : 0)));
        }
        const auto filter = shelfOf(c.level, c.shelf, c.inPlace);
        const std::vector<double> blocks{300, 1, 476, 512, 711};
        auto check = [&](const std::vector<double>& got) {
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], expected[k], 1e-6) << "frame " << k;
        };
        check(pull(*filter, blocks));
        auto clone = filter->clone();
        filter->resetPosition();
        check(pull(*filter, {2000}));
        check(pull(*clone, {64, 1936}));
    }
}

TEST(HighBandShelfFilter, NeedsItsHighBand) {
    EXPECT_EQ(test::errorOf([] { HighBandShelfFilter(bufferOf(10, full), nullptr, 1, 2); }),
              "A high-band shelf needs its high band.");
}
