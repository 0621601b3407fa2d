#include "TransportFixtures.h"

#include "apps/MidiFileBuilder.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace halcyra {
namespace {

using test::render;
using test::Rendered;

constexpr double RATE = 44100;

// Where clicks start: a click's first value is 0 (a sine from its zero), its second is not, and
// clicks are far apart next to their 30 ms.
std::vector<double> clickFrames(const std::vector<float>& samples) {
    std::vector<double> frames;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            if (quiet >= 1000) frames.push_back(static_cast<double>(i) - 1);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return frames;
}

float peakAt(const std::vector<float>& samples, double frame) {
    return test::peak(samples, static_cast<std::size_t>(frame), static_cast<std::size_t>(frame) + 200);
}

// Two bars of 4/4 at 120, the second at 100, then 3/4; one quiet note at the end gives the
// piece its length.
MusicalScore fourThenThree() {
    using namespace test;
    TrackBuilder track;
    track.event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}).tempo(0, 500000);
    track.tempo(1920, 600000).event(1920, {0xFF, 0x58, 0x04, 3, 2, 24, 8});
    track.noteOn(2 * 1440, 0, 60, 1).noteOff(480, 0, 60).endOfTrack(0); // bar 5
    Bytes file = header(0, 1, 480);
    const Bytes body = chunk("MTrk", track.bytes());
    file.insert(file.end(), body.begin(), body.end());
    return MidiFileReader::readMusical(file);
}

double frameOfTick(double tick) { // the file's tempo map, by hand
    const double seconds = tick < 1920 ? tick * 0.5 / 480 : 2.0 + (tick - 1920) * 0.6 / 480;
    return std::floor(seconds * RATE);
}

// Clicks on the beats of 4/4 and then 3/4, through the tempo change, downbeats accented.
TEST(Metronome, ClicksOnTheBeatsThroughTempoAndMeterChanges) {
    ScoreTransport transport(test::piano(), fourThenThree());
    EXPECT_TRUE(transport.score().hasTimeSignature);
    transport.setHandMuted(Hand::Right, true);
    transport.setHandMuted(Hand::Left, true);
    transport.setMetronome(true);
    transport.play(0);
    const Rendered out = render(transport, 8.5 * RATE);
    std::vector<double> expected;
    for (double tick : {0, 480, 960, 1440, 1920, 2400, 2880, 3360, 3840, 4320, 4800, 5280, 5760, 6240, 6720}) {
        expected.push_back(frameOfTick(tick));
    }
    const std::vector<double> clicks = clickFrames(out.left);
    EXPECT_EQ(clicks, expected);
    for (double downbeat : {0.0, 1920.0, 3840.0, 5280.0, 6720.0}) {
        EXPECT_GT(peakAt(out.left, frameOfTick(downbeat)), 1.4f * peakAt(out.left, frameOfTick(downbeat + 480)));
    }
    EXPECT_EQ(out.framesOf(TransportEvent::Type::BarStart),
              (std::vector<double>{0, frameOfTick(1920), frameOfTick(3840), frameOfTick(5280), frameOfTick(6720)}));
}

// In a loop the clicks stay on the beat: the loop's start is a downbeat on the wrap's frame,
// and the loop's end, the next bar's downbeat, does not click as well.
TEST(Metronome, ClicksStayOnTheBeatThroughLoops) {
    ScoreTransport transport(test::piano(), fourThenThree());
    transport.setHandMuted(Hand::Right, true);
    transport.setMetronome(true);
    transport.setLoopBars(2, 2);
    transport.seekBar(2);
    transport.play(0);
    const Rendered out = render(transport, 3 * 2.4 * RATE);
    const double bar = 4 * 0.6 * RATE; // a bar at 100
    std::vector<double> expected;
    for (int pass = 0; pass < 3; ++pass) {
        for (int beat = 0; beat < 4; ++beat) expected.push_back(pass * bar + std::floor(beat * 0.6 * RATE));
    }
    EXPECT_EQ(clickFrames(out.left), expected);
}

// A count-in: N bars of clicks at the tempo before the first note, and again before each pass
// when asked.
TEST(Metronome, CountInSoundsBarsOfClicksBeforeTheFirstNote) {
    ScoreTransport transport(test::piano(), test::noteList("tempo 120 3/4\n0 0.4 C4\n0.5 0.4 D4\n"));
    transport.setCountIn(2);
    transport.setTempoFactor(0.5);
    transport.play(0);
    Rendered out = render(transport, 7.5 * RATE);
    const std::vector<double> ons = out.framesOf(TransportEvent::Type::NoteOn);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0], 6 * RATE); // two bars of three beats of a second each
    EXPECT_EQ(ons[1], 7 * RATE);
    std::vector<float> before(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(6 * RATE));
    EXPECT_EQ(clickFrames(before), (std::vector<double>{0, RATE, 2 * RATE, 3 * RATE, 4 * RATE, 5 * RATE}));
    EXPECT_GT(peakAt(out.left, 3 * RATE), 1.4f * peakAt(out.left, 4 * RATE));
}

// The metronome alone: beats a minute, meter, accents; its tempo changes while it clicks.
TEST(Metronome, AloneItClicksItsMeterAndChangesTempoWhileClicking) {
    const auto metronome = ScoreTransport::metronome(96, {3, 4});
    metronome->setAccentPattern("X.x");
    metronome->play(0);
    const double beat = 60.0 / 96 * RATE;
    metronome->setBeatsPerMinute(120, std::floor(6 * beat)); // on the seventh beat
    const Rendered out = render(*metronome, 6 * beat + 5 * RATE / 2);
    std::vector<double> expected;
    for (int i = 0; i < 6; ++i) {
        if (i % 3 != 1) expected.push_back(std::floor(i * beat)); // the second beat is silent
    }
    for (int i = 0; i < 5; ++i) {
        if ((6 + i) % 3 != 1) expected.push_back(std::floor(6 * beat) + i * RATE / 2);
    }
    EXPECT_EQ(clickFrames(out.left), expected);
    EXPECT_FALSE(metronome->finished());
    EXPECT_THROW(ScoreTransport::metronome(5, {3, 4}), Error);
    EXPECT_THROW(ScoreTransport::metronome(96, {3, 5}), Error);
}

// Subdivisions: 6/8 clicks its two dotted-quarter beats, or its six eighths when asked.
TEST(Metronome, CompoundMetersClickTheirBeatsOrTheirEighths) {
    for (const auto& [subdivisions, count] : {std::pair{1, 2}, std::pair{3, 6}}) {
        const auto metronome = ScoreTransport::metronome(60, {6, 8});
        metronome->setSubdivisions(subdivisions);
        metronome->play(0);
        const Rendered out = render(*metronome, 2 * RATE - 100); // one bar: two beats of a second
        EXPECT_EQ(clickFrames(out.left).size(), static_cast<std::size_t>(count)) << subdivisions;
    }
}

} // namespace
} // namespace halcyra
