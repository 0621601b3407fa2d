#include "halcyra3/filters/BiquadFilter.h"

#include "halcyra3/elements/Sample.h"
#include "support/TestSources.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace halcyra;
using halcyra::test::FrameIndexSource;

namespace {

const AudioDescriptor STEREO(44100, 2);
const BiquadCoefficients SHELF = BiquadCoefficients::highShelf(800, 44100, -12);

// Both channels of frames blocks of the given sizes from the source, one after the other.
std::vector<float> pull(IAudioSource& source, const std::vector<double>& blocks) {
    std::vector<float> values;
    for (double count : blocks) {
        auto block = source.getSample(count);
        for (double f = 0; f < count; ++f) {
            values.push_back(static_cast<float>(block->getChannelSample(0, f)));
            values.push_back(static_cast<float>(block->getChannelSample(1, f)));
        }
        block->destroy();
    }
    return values;
}

} // namespace

// The source's 1500 frames filtered as one run: what the filter must give in blocks of any size.
TEST(BiquadFilter, FiltersBlocksAsOneRunAndStartsAnewWhenResetOrCloned) {
    auto source = std::make_shared<FrameIndexSource>(STEREO, 1500);
    auto whole = source->getSample(1500);
    Sample state(STEREO, BiquadCoefficients::STATE_FRAMES);
    whole->biquad(state, SHELF);
    std::vector<float> expected;
    for (double f = 0; f < 1500; ++f) {
        expected.push_back(static_cast<float>(whole->getChannelSample(0, f)));
        expected.push_back(static_cast<float>(whole->getChannelSample(1, f)));
    }

    BiquadFilter filter(std::make_shared<FrameIndexSource>(STEREO, 1500), SHELF);
    EXPECT_EQ(filter.frameCount(), 1500);
    EXPECT_EQ(pull(filter, {1, 499, 1000}), expected);
    filter.resetPosition();
    EXPECT_EQ(pull(filter, {700, 800}), expected); // not carrying the memory of the first run
    const auto clone = filter.clone();
    EXPECT_EQ(pull(*clone, {1500}), expected);
}
