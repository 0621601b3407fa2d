/*
 * Runs a small take through a TimingMatcher and checks how TimingReport words its events, as one
 * line of text each and as JSON. The matcher calls back for each event it judges; the callback
 * adds it to the report and keeps a copy for the tests. The notes due are added first, then the
 * keys played, and finish closes the take. The take's figures come from the matcher's summary,
 * which is handed to the report when the JSON is written.
 */
#include "halcyra/TimingReport.h"

#include "halcyra3/practice/TimingMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halcyra {
namespace {

// A take of three notes at 48 kHz, 256 frames of latency: E4 20 ms early, F#4 for a G4 (wrong, and
// the G4 missed).
struct Take {
    // The matcher's callback uses report and events through this, so both are declared before the
    // matcher, and a Take must stay where it was built: a copy's matcher would go on filling the
    // first one.
    TimingReport report{48000, 256, 200};
    std::vector<TimingEvent> events;
    TimingMatcher matcher{48000, 256, [this](const TimingEvent& e) {
                              report.add(e);
                              events.push_back(e);
                          }};

    Take() {
        matcher.addNote({0, 3, 2, 64, 80, 48000, Hand::Right});
        matcher.addNote({1, 3, 2.5, 67, 70, 72000, Hand::Left});
        // 960 frames at 48 kHz are 20 ms. The key arrives at 48000 - 960 + 256 = 47296, and taking
        // off the latency of 256 gives 47040, 20 ms before the note is due.
        matcher.keyDown({64, 90, 48000 - 960 + 256});
        // Heard exactly when G4 is due, yet a different key does not count for it: the result is
        // one missed note and one wrong key.
        matcher.keyDown({66, 100, 72000 + 256});
        matcher.finish();
    }
};

TEST(TimingReport, OneLineForEachKeyJudged) {
    Take take;
    ASSERT_EQ(take.events.size(), 3u);
    EXPECT_EQ(TimingReport::line(take.events[0]), "bar 3 beat 2  E4  -20.0 ms early");
    EXPECT_EQ(TimingReport::line(take.events[1]), "missed G4 (bar 3 beat 2.5)");
    EXPECT_EQ(TimingReport::line(take.events[2]), "wrong key F#4 (bar 3)");
    TimingEvent late = take.events[0];
    late.offsetMs = 35.04;
    EXPECT_EQ(TimingReport::line(late), "bar 3 beat 2  E4  +35.0 ms late");
    // Offsets that round to zero get neither early nor late, and no minus sign before the 0.0.
    for (const double onTime : {0.04, -0.04, 0.0}) {
        late.offsetMs = onTime;
        EXPECT_EQ(TimingReport::line(late), "bar 3 beat 2  E4  +0.0 ms") << onTime;
    }
}

TEST(TimingReport, TheReportHoldsEveryEventAndTheFiguresAsJson) {
    Take take;
    const std::string json = take.report.json(take.matcher.summary());
    EXPECT_EQ(json.substr(0, 45), "{\"rate\":48000,\"latencyFrames\":256,\"windowMs\":");
    // The means cover the matched note alone: 90 and not 95 with the wrong key's 100, and 80 and
    // not 75 with the missed note's 70. A missed note has no played fields and a wrong key has no
    // beat or due frame.
    for (const std::string& part : {
             std::string("\"take\":{\"notes\":2,\"played\":1,\"missed\":1,\"wrong\":1,\"meanOffsetMs\":-20,\"spreadMs\":0,"
                         "\"within30Ms\":1,\"within60Ms\":1,\"meanVelocity\":90,\"meanScoreVelocity\":80}"),
             std::string("\"bars\":[{\"bar\":3,\"notes\":2,"),
             std::string("{\"type\":\"played\",\"bar\":3,\"beat\":2,\"key\":64,\"hand\":\"right\",\"velocity\":80,"
                         "\"dueFrame\":48000,\"playedKey\":64,\"playedVelocity\":90,\"playedFrame\":47296,"
                         "\"heardFrame\":47040,\"offsetMs\":-20}"),
             std::string("{\"type\":\"missed\",\"bar\":3,\"beat\":2.5,\"key\":67,\"hand\":\"left\",\"velocity\":70,"
                         "\"dueFrame\":72000}"),
             std::string("{\"type\":\"wrong\",\"bar\":3,\"playedKey\":66,\"playedVelocity\":100,\"playedFrame\":72256,"
                         "\"heardFrame\":72000}]}")}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nnot in\n" << json;
    }
}

} // namespace
} // namespace halcyra
