// The C interface's tuning setting: an instrument's keys stretched or at equal temperament, and
// names it does not know refused.
#include "halcyra/halcyra_c.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The fundamental of a second of the key at velocity 100, measured from 0.1 s to 0.6 s.
double pitchOf(halcyra_instrument* instrument, int key) {
    // ASSERT_* returns from the function without a value, so it cannot stand in one that returns a
    // double; EXPECT_* records the failure and runs on.
    halcyra_performance* performance = nullptr;
    EXPECT_EQ(halcyra_performance_create(&performance), HALCYRA_OK);
    EXPECT_EQ(halcyra_performance_add_note(performance, instrument, 0, 1, key, 100, nullptr), HALCYRA_OK);
    // Two interleaved floats a frame: 26,460 frames are 0.6 s at 44,100 Hz, exactly as far as the
    // measurement below reads (4,410 + 22,050).
    std::vector<float> frames(2 * 26460);
    EXPECT_EQ(halcyra_performance_render(performance, frames.data(), 26460, nullptr), HALCYRA_OK) << halcyra_last_error();
    halcyra_performance_destroy(performance);
    std::vector<double> left(frames.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = frames[2 * k];
    return halcyra::test::fundamental(left, 4410, 22050, 440 * std::pow(2.0, (key - 69) / 12.0), 44100);
}

TEST(CApiTuning, StretchedKeysLieOffEqualTemperamentAndEqualBringsThemBack) {
    halcyra_instrument* piano = nullptr;
    ASSERT_EQ(halcyra_instrument_create_builtin("piano", &piano), HALCYRA_OK) << halcyra_last_error();
    struct Key {
        int key;
        double cents; // stretched, off equal temperament
    };
    // The offsets come to -3.75 cents for key 45 and, with 46656 / 59319 being the cube of 36 /
    // 39, about +23.6 cents for key 105.
    for (const Key& k : {Key{45, -30.0 * 0.125}, Key{105, 30.0 * 46656.0 / 59319}}) { // A2, A7
        ASSERT_EQ(halcyra_instrument_set_tuning(piano, "equal"), HALCYRA_OK);
        // The stretched pitch is held against the same key rendered at equal temperament, not
        // against the formula, so an offset common to both renders drops out of the ratio.
        const double equal = pitchOf(piano, k.key);
        ASSERT_EQ(halcyra_instrument_set_tuning(piano, "stretched"), HALCYRA_OK);
        EXPECT_NEAR(1200 * std::log2(pitchOf(piano, k.key) / equal), k.cents, 0.1) << k.key;
        ASSERT_EQ(halcyra_instrument_set_tuning(piano, "equal"), HALCYRA_OK);
        // Much tighter than the 0.1 cent above: both renders use the same setting, so any
        // remainder of the stretch shows.
        EXPECT_NEAR(1200 * std::log2(pitchOf(piano, k.key) / equal), 0, 1e-6) << k.key;
    }
    halcyra_instrument_destroy(piano);
}

TEST(CApiTuning, UnknownTuningsAndMissingInstrumentsAreRefused) {
    halcyra_instrument* piano = nullptr;
    ASSERT_EQ(halcyra_instrument_create_builtin("piano", &piano), HALCYRA_OK) << halcyra_last_error();
    // "Stretched" shows that case matters. The cast gives the null the type of the other entries;
    // a bare nullptr would leave the list without a single element type.
    for (const char* name : {"just", "Stretched", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(halcyra_instrument_set_tuning(piano, name), HALCYRA_ERROR_ARGUMENT) << (name ? name : "NULL");
        EXPECT_EQ(std::string(halcyra_last_error()), "halcyra_instrument_set_tuning: a tuning is \"equal\" or \"stretched\"");
    }
    EXPECT_EQ(halcyra_instrument_set_tuning(nullptr, "equal"), HALCYRA_ERROR_ARGUMENT);
    EXPECT_EQ(std::string(halcyra_last_error()), "halcyra_instrument_set_tuning: no instrument");
    halcyra_instrument_destroy(piano);
}

} // namespace
