/*
 * Checks how ticks, seconds, bars and beats convert into one another, and how the two score
 * readers fill in what depends on them. The first two tests build a meter map and a tempo map
 * directly and query them on both sides of each change. The rest read small scores, from MIDI
 * bytes assembled in memory or from note-list text, and check hands, tempo, meter and error
 * messages. Each test builds its own data, so they share no state.
 */
#include "halcyra/MidiFileReader.h"
#include "halcyra/NoteListReader.h"
#include "halcyra3/transport/MeterMap.h"
#include "halcyra3/transport/MusicalScore.h"
#include "halcyra3/transport/TempoMap.h"
#include "halcyra3/utils/Error.h"
#include "apps/MidiFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halcyra {
namespace {

// Bars and beats over 4/4 for two bars, then 3/4 from a change that cuts bar 3 short, then 6/8.
TEST(MeterMap, CountsBarsAndBeatsAcrossChanges) {
    // The changes are given out of order. Bar 4 starts at 3840 + 1440 = 5280, and the 6/8 at 5760
    // leaves it 480 of its 1440 ticks.
    const MeterMap meter(480, {{3840, {3, 4}}, {3840 + 1440 + 480, {6, 8}}, {0, {4, 4}}});
    struct Case {
        double tick;
        long bar;
        int beat;
    };
    // Ticks before 0 carry the first meter backwards, so -480 is beat 4 of bar 0. A 6/8 beat is a
    // dotted quarter, 720 ticks.
    for (const Case& c : std::vector<Case>{{0, 1, 1}, {479, 1, 1}, {480, 1, 2}, {1920, 2, 1}, {3840, 3, 1},
                                           {3840 + 1440, 4, 1}, {3840 + 1440 + 480, 5, 1}, // bar 4 cut short
                                           {3840 + 1920 + 720, 5, 2}, {-1920, 0, 1}, {-480, 0, 4}}) {
        const MeterMap::Place place = meter.at(c.tick);
        EXPECT_EQ(place.bar, c.bar) << c.tick;
        EXPECT_EQ(place.beat, c.beat) << c.tick;
    }
    EXPECT_EQ(meter.barStart(3), 3840);
    EXPECT_EQ(meter.barTicks(4), 480);
    EXPECT_EQ(meter.barStart(5), 5760);
    MeterMap::Click kind{};
    EXPECT_EQ(meter.nextClick(5760 + 1, 1, kind), 5760 + 720);
    EXPECT_EQ(kind, MeterMap::Click::Beat);
    // Three clicks a beat divide 720 ticks into steps of 240.
    EXPECT_EQ(meter.nextClick(5760 + 1, 3, kind), 5760 + 240);
    EXPECT_EQ(kind, MeterMap::Click::Subdivision);
    EXPECT_EQ(meter.nextClick(3840 + 1440 + 1, 1, kind), 5760); // the short bar's clicks end at the change
    EXPECT_EQ(kind, MeterMap::Click::Downbeat);
}

// Tempos are microseconds a quarter: tick 1200 is 1 s for the first 960 ticks plus 240/480 of a 1
// s quarter, 1.5 s. Negative ticks keep the first tempo.
TEST(TempoMap, MapsTicksAndSecondsBothWaysAcrossTempoChanges) {
    const TempoMap map = TempoMap::fromTicksPerQuarter(480, {{960, 1000000}, {0, 500000}});
    for (const auto& [tick, seconds] : std::vector<std::pair<double, double>>{
             {0, 0}, {480, 0.5}, {960, 1.0}, {1440, 2.0}, {-480, -0.5}, {1200, 1.5}}) {
        EXPECT_DOUBLE_EQ(map.seconds(tick), seconds) << tick;
        EXPECT_DOUBLE_EQ(map.tick(seconds), tick) << seconds;
    }
    EXPECT_DOUBLE_EQ(map.quartersPerMinute(100), 120);
    EXPECT_DOUBLE_EQ(map.quartersPerMinute(1000), 60);
    // 25 frames of 40 ticks make 1000 ticks a second, so 500 a quarter means 120 quarters a
    // minute.
    EXPECT_DOUBLE_EQ(TempoMap::fromSmpte(25, 40).ticksPerQuarter(), 500);
}

// The order of the tracks here becomes their index in the score, which the hand checks rely on.
test::Bytes fileOf(const std::vector<test::TrackBuilder>& tracks) {
    test::Bytes file = test::header(1, static_cast<int>(tracks.size()), 480);
    for (const auto& track : tracks) {
        const test::Bytes body = test::chunk("MTrk", track.bytes());
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

// Hands: the first note track is the right hand, the second the left; with one track, the first
// channel and the second; else middle C splits them.
TEST(MusicalScore, GivesEachNoteItsHand) {
    using test::TrackBuilder;
    // Track 0 holds no notes, so the right hand is expected on track 1.
    TrackBuilder conductor;
    conductor.tempo(0, 500000).endOfTrack(0);
    TrackBuilder right, left;
    right.noteOn(0, 0, 40, 90).noteOff(480, 0, 40).endOfTrack(0); // low, but in the first staff
    left.noteOn(0, 0, 80, 90).noteOff(480, 0, 80).endOfTrack(0);
    const MusicalScore staves = MidiFileReader::readMusical(fileOf({conductor, right, left}));
    ASSERT_EQ(staves.notes.size(), 2u);
    for (const MusicalNote& note : staves.notes) EXPECT_EQ(note.hand, note.track == 1 ? Hand::Right : Hand::Left);
    EXPECT_FALSE(staves.hasTimeSignature);

    TrackBuilder channels;
    // Times are deltas: the second note-off's 0 ends both notes at tick 480.
    channels.noteOn(0, 3, 40, 90).noteOn(0, 5, 80, 90).noteOff(480, 3, 40).noteOff(0, 5, 80).endOfTrack(0);
    const MusicalScore byChannel = MidiFileReader::readMusical(fileOf({channels}));
    for (const MusicalNote& note : byChannel.notes) EXPECT_EQ(note.hand, note.channel == 3 ? Hand::Right : Hand::Left);

    // The split falls just below C4, which itself goes to the right hand.
    const MusicalScore split = NoteListReader::readMusical("0 1 B3\n0 1 C4\n");
    EXPECT_EQ(split.notes[0].hand, Hand::Left);
    EXPECT_EQ(split.notes[1].hand, Hand::Right);
}

// A note list counts seconds at 60 quarters a minute in 4/4, unless its header says otherwise.
TEST(MusicalScore, NoteListsTakeTempoAndMeterFromTheirHeader) {
    const MusicalScore plain = NoteListReader::readMusical("1.5 0.5 C4\n");
    // At 60 a minute a second is one quarter, so 1.5 s lies within beat 2.
    EXPECT_DOUBLE_EQ(plain.notes[0].onsetTick, 1.5 * NoteListReader::TICKS_PER_QUARTER);
    EXPECT_FALSE(plain.hasTimeSignature);
    EXPECT_EQ(plain.meter.at(plain.notes[0].onsetTick).beat, 2);

    const MusicalScore waltz = NoteListReader::readMusical("# a waltz\ntempo 90 3/4\n2 0.5 C4\n");
    EXPECT_TRUE(waltz.hasTimeSignature);
    EXPECT_DOUBLE_EQ(waltz.notes[0].onset, 2);
    EXPECT_EQ(waltz.meter.at(waltz.notes[0].onsetTick).bar, 2); // three beats, 2 s, lie before it
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"tempo 0\n", "line 1: bad tempo '0' (quarter notes a minute, 10 to 1000)"},
             {"tempo 90 3/5\n", "line 1: bad meter '3/5' (as 3/4 or 6/8)"},
             {"0 1 C4\ntempo 90\n", "line 2: the tempo line must come before the first note"}}) {
        try {
            NoteListReader::read(text);
            // Reached only if the read did not throw; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << text;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

} // namespace
} // namespace halcyra
