/*
 * Compares a RealizingPerformance, which creates its entries when a range is asked for, with a
 * ListPerformance holding the same notes realized beforehand. The entries are compared first, then
 * both are rendered through an AudioPerformer and must give identical samples, as must a clone.
 */
#include "halcyra/RealizingPerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SampledInstrument.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace halcyra {
namespace {

// Returns left and right values interleaved, hence twice the frame count in the loop condition.
// Whole blocks are requested, so the result may run past the end of the performance; using the
// same block size keeps results comparable.
std::vector<float> render(const PerformancePtr& performance, double block) {
    AudioPerformer performer(performance, AudioDescriptor(44100, 2));
    std::vector<float> values;
    while (static_cast<double>(values.size()) < 2 * performer.frameCount()) {
        auto sample = performer.getSample(block);
        const Sample::ChannelData& data = sample->channelData();
        for (std::size_t f = 0; f < data[0].size(); ++f) {
            values.push_back(static_cast<float>(data[0][f]));
            values.push_back(static_cast<float>(data[1][f]));
        }
        // The data reference points into the sample, so this must come after the last read.
        sample->destroy();
    }
    return values;
}

// Notes out of order, two starting together, a long one past the shared rendering, one below
// the keyboard (silent).
std::vector<PerformableNote> notes() {
    return {test::noteOf(60, 0.4, 100, 0.5), test::noteOf(40, 2.0, 80, 0.0), test::noteOf(64, 0.3, 90, 0.5),
            test::noteOf(2, 0.3, 90, 0.2), test::noteOf(75, 0.2, 70, 0.31)};
}

TEST(RealizingPerformance, SoundsAsTheSameNotesRealizedUpFront) {
    const auto piano = HalcyraInstrument::builtInPiano();
    auto list = std::make_shared<ListPerformance>();
    for (const PerformableNote& note : notes()) {
        if (auto placed = piano->realize(note)) list->addElement(placed);
    }
    auto realizing = std::make_shared<RealizingPerformance>(piano, notes());
    EXPECT_EQ(realizing->silentNotes(), 1u);
    EXPECT_EQ(realizing->frameCount(), list->frameCount());

    // The same entries in the same order, each realized anew when asked for.
    const auto expected = list->getElementsInRange(0, 44100);
    const auto found = realizing->getElementsInRange(0, 44100);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i]->start(), expected[i]->start()) << i;
        EXPECT_EQ(found[i]->end(), expected[i]->end()) << i;
        EXPECT_EQ(found[i]->gain, expected[i]->gain) << i;
    }
    // found still holds the earlier entry, so its address cannot be reused and a different pointer
    // proves that a new entry was made.
    EXPECT_NE(realizing->getElementsInRange(0, 1).at(0), found.at(0));
    // 0.5 * 44100 = 22050. The range is one frame wide, and no note starts later.
    EXPECT_EQ(realizing->getElementsInRange(22050, 22051).size(), 2u); // the two at 0.5 s
    EXPECT_TRUE(realizing->getElementsInRange(22051, 44100).empty());

    const std::vector<float> reference = render(list, 1000);
    EXPECT_EQ(render(realizing, 1000), reference);
    EXPECT_EQ(render(realizing->clone(), 1000), reference);
    EXPECT_EQ(test::errorOf([] { RealizingPerformance(nullptr, {}); }), "RealizingPerformance needs an instrument.");
}

} // namespace
} // namespace halcyra
