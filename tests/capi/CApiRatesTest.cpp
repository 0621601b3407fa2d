// The C interface at a phone's rate: instruments and performances made at 48,000 Hz render
// there, a performance takes notes of its own rate only, and live performances follow their
// instrument.
#include "halcyra/halcyra_c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Owns one piano at each of the two rates. The constructor uses EXPECT because gtest's ASSERT
// macros return from the function, which a constructor does not allow; a failed creation is
// therefore reported and the test body still runs. Declared first in a test, it outlives the
// handles made from it, which the test destroys itself.
struct Instruments {
    halcyra_instrument* cd = nullptr;
    halcyra_instrument* phone = nullptr;
    Instruments() {
        EXPECT_EQ(halcyra_instrument_create_builtin_at_rate("piano", 44100, &cd), HALCYRA_OK) << halcyra_last_error();
        EXPECT_EQ(halcyra_instrument_create_builtin_at_rate("piano", 48000, &phone), HALCYRA_OK) << halcyra_last_error();
    }
    ~Instruments() {
        halcyra_instrument_destroy(cd);
        halcyra_instrument_destroy(phone);
    }
};

TEST(CApiRates, APerformanceAt48000HzRendersItsNotesThere) {
    Instruments instruments;
    int rate = 0;
    ASSERT_EQ(halcyra_instrument_rate(instruments.phone, &rate), HALCYRA_OK);
    EXPECT_EQ(rate, 48000);

    halcyra_performance* performance = nullptr;
    ASSERT_EQ(halcyra_performance_create_at_rate(48000, &performance), HALCYRA_OK);
    ASSERT_EQ(halcyra_performance_add_note(performance, instruments.phone, 0, 0.5, 60, 100, nullptr), HALCYRA_OK);
    // This note would start at 1 s and end at 1.5 s, so the duration checked below also shows that
    // the refused note left nothing behind.
    EXPECT_EQ(halcyra_performance_add_note(performance, instruments.cd, 1, 0.5, 64, 100, nullptr), HALCYRA_ERROR_ARGUMENT);
    EXPECT_EQ(std::string(halcyra_last_error()),
              "halcyra_performance_add_note: the instrument sounds at another rate than the performance");

    double seconds = 0;
    ASSERT_EQ(halcyra_performance_duration(performance, &seconds), HALCYRA_OK);
    EXPECT_DOUBLE_EQ(seconds, 0.75); // the note and its release, in seconds at any rate
    // One second of stereo, longer than the performance, so that the render reaches the end and
    // reports fewer frames than were asked for.
    std::vector<float> frames(2 * 48000);
    std::size_t rendered = 0;
    ASSERT_EQ(halcyra_performance_render(performance, frames.data(), 48000, &rendered), HALCYRA_OK) << halcyra_last_error();
    // 0.75 s * 48,000 = 36,000 frames; at 44,100 Hz it would be 33,075.
    EXPECT_EQ(rendered, 36000u);
    float peak = 0;
    // The count is in frames and the samples are interleaved, so the sounding part is the first 2
    // * 36,000 values.
    for (std::size_t i = 0; i < 2 * rendered; ++i) peak = std::max(peak, std::abs(frames[i]));
    EXPECT_GT(peak, 0.05f);
    for (std::size_t i = 2 * rendered; i < frames.size(); ++i) ASSERT_EQ(frames[i], 0.0f) << "past the end, frame " << i / 2;
    halcyra_performance_destroy(performance);
}

TEST(CApiRates, RatesOutside22050To96000AreRefused) {
    // 22049 and 96001 lie one step outside the accepted range.
    for (int rate : {0, 8000, 22049, 96001, -48000}) {
        halcyra_instrument* instrument = nullptr;
        EXPECT_EQ(halcyra_instrument_create_builtin_at_rate("piano", rate, &instrument), HALCYRA_ERROR_ARGUMENT) << rate;
        // Read before the next call, which sets the error text anew.
        EXPECT_EQ(std::string(halcyra_last_error()), "rate must lie between 22050 and 96000 frames per second");
        // The argument status, not the engine status of a file that fails to load, shows that the
        // rate decides here, whether or not piano.xml exists.
        EXPECT_EQ(halcyra_instrument_create_from_file_at_rate("piano.xml", rate, &instrument), HALCYRA_ERROR_ARGUMENT) << rate;
        halcyra_performance* performance = nullptr;
        EXPECT_EQ(halcyra_performance_create_at_rate(rate, &performance), HALCYRA_ERROR_ARGUMENT) << rate;
    }
}

TEST(CApiRates, ALivePerformanceSoundsAtItsInstrumentsRate) {
    Instruments instruments;
    halcyra_live* live = nullptr;
    ASSERT_EQ(halcyra_live_create(instruments.phone, &live), HALCYRA_OK);
    ASSERT_EQ(halcyra_live_note_on(live, 60, 100, 1000), HALCYRA_OK);
    std::vector<float> frames(2 * 4800);
    ASSERT_EQ(halcyra_live_render(live, frames.data(), 4800), HALCYRA_OK) << halcyra_last_error();
    // The left sample of frame 999, the last frame before the key sounds.
    EXPECT_EQ(frames[2 * 999], 0.0f);
    float peak = 0;
    for (float value : frames) peak = std::max(peak, std::abs(value));
    EXPECT_GT(peak, 0.01f);

    // Its accompaniment plays at its rate.
    halcyra_performance* cd = nullptr;
    ASSERT_EQ(halcyra_performance_create(&cd), HALCYRA_OK);
    // A performance made without a rate does not match the 48,000 Hz instrument. The status is the
    // engine's, unlike the argument status for a note of another rate.
    EXPECT_EQ(halcyra_live_set_accompaniment(live, cd), HALCYRA_ERROR_ENGINE);
    EXPECT_EQ(std::string(halcyra_last_error()), "LivePerformance accompaniment must be stereo at 48,000 Hz.");
    halcyra_performance* phone = nullptr;
    ASSERT_EQ(halcyra_performance_create_at_rate(48000, &phone), HALCYRA_OK);
    EXPECT_EQ(halcyra_live_set_accompaniment(live, phone), HALCYRA_OK);
    // The accompaniment's handle may go before the live performance, which keeps what it needs of
    // it.
    halcyra_performance_destroy(cd);
    halcyra_performance_destroy(phone);
    halcyra_live_destroy(live);
}

} // namespace
