/*
 * Checks the text that clockTime gives for times in seconds.
 */
#include "halcyra/ClockTime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace halcyra;

TEST(ClockTime, ShowsMinutesAndSecondsToATenth) {
    // A negative time reads as zero; 187.44 shows as 3:07.4.
    for (const auto& [seconds, shown] : {std::pair{0.0, "0:00.0"}, {5.5, "0:05.5"}, {61.5, "1:01.5"},
                                         {600.0, "10:00.0"}, {187.44, "3:07.4"}, {-3.0, "0:00.0"}}) {
        EXPECT_EQ(clockTime(seconds), std::string(shown)) << seconds;
    }
}
