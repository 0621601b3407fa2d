/*
 * Records live key and pedal events into a take, turns the take into a MIDI file and reads it back
 * with MidiFileReader, so that recorder and reader are checked against each other. Events carry
 * clock times in milliseconds, while the score that comes back counts seconds from the take's
 * first event. The end of the take is handed to bytes or write on the same clock as the events.
 * What is still down at that moment, a key or the pedal, is ended there.
 */
#include "halcyra/MidiFileReader.h"
#include "halcyra/TakeRecorder.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace halcyra;
using Type = detail::LiveEvent::Type;

namespace {

// Builds one live event at a time in milliseconds. For pedal events the velocity carries the
// pedal's depth, 0 to 127, and the key is unused.
detail::LiveEvent event(double milliseconds, Type type, int key = 0, float velocity = 0) {
    detail::LiveEvent e;
    e.type = type;
    e.key = static_cast<std::uint8_t>(key);
    e.velocity = velocity;
    e.time = milliseconds;
    return e;
}

TEST(TakeRecorder, ATakeReadsBackAsTheNotesThatWerePlayed) {
    TakeRecorder take;
    // Clock times start far from zero, as a steady clock's do.
    const double t0 = 8.64e7;
    take.add(event(t0 + 0, Type::NoteOn, 60, 80));
    take.add(event(t0 + 250, Type::NoteOn, 64, 127));
    take.add(event(t0 + 500, Type::NoteOff, 60));
    take.add(event(t0 + 600, Type::PedalDown, 0, 127));
    take.add(event(t0 + 700, Type::NoteOff, 64)); // held by the pedal until it lifts
    take.add(event(t0 + 1000, Type::PedalUp, 0, 0));
    take.add(event(t0 + 1000.5, Type::NoteOn, 21, 1)); // half a millisecond: a tick is one frame
    take.add(event(t0 + 1200, Type::NoteOn, 108, 64)); // still down at the end
    // The end lies on the events' clock, not relative to the first one: t0 + 3000 comes back as
    // 3.0 s.
    const std::vector<std::uint8_t> bytes = take.bytes(t0 + 3000);

    // A MIDI header chunk is 14 bytes long, with the format as a big-endian number in bytes 8 and
    // 9. The length must be known before byte 9 is read.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes[9], 0) << "format 0";
    const Score score = MidiFileReader::read(bytes);
    EXPECT_EQ(score.midiFormat, 0);
    EXPECT_EQ(score.trackCount, 1);
    struct Expected {
        double onset, duration;
        int pitch;
        double velocity;
    };
    // Pitches in a score lie 12 below MIDI keys: 60 reads back as 48. The second note runs from
    // 250 ms to the pedal's lift at 1000 ms, so 0.75 s and not 0.45 s; the last two run to the end
    // at 3 s, for 3 - 1.0005 = 1.9995 s and 3 - 1.2 = 1.8 s.
    const std::vector<Expected> expected = {
        {0.0, 0.5, 48, 80}, {0.25, 0.75, 52, 127}, {1.0005, 1.9995, 9, 1}, {1.2, 1.8, 96, 64}};
    ASSERT_EQ(score.notes.size(), expected.size());
    // Times are rounded to ticks of one frame, so an onset may be off by half a frame, and a
    // duration, with both its ends rounded, by a whole one.
    const double frame = 1.0 / 44100;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ScoreNote& note = score.notes[i];
        EXPECT_NEAR(note.onset, expected[i].onset, frame / 2) << "note " << i;
        EXPECT_NEAR(note.duration, expected[i].duration, frame) << "note " << i;
        EXPECT_EQ(note.pitch, expected[i].pitch) << "note " << i;
        EXPECT_EQ(note.velocity, expected[i].velocity) << "note " << i;
    }
    EXPECT_NEAR(score.lastEventTime, 3.0, frame);
}

TEST(TakeRecorder, ThePedalKeepsTheDepthItWasPlayedAt) {
    TakeRecorder take;
    take.add(event(0, Type::NoteOn, 60, 80));
    take.add(event(100, Type::PedalDown, 0, 90)); // half pedal and more
    take.add(event(200, Type::PedalUp, 0, 30));   // lifted part of the way
    take.add(event(300, Type::PedalDown, 0, 127));
    take.add(event(400, Type::PedalUp, 0, 0));
    take.add(event(500, Type::PedalDown, 0, 40)); // a value on the wrong side of 64 for its type
    take.add(event(600, Type::PedalUp, 0, 100));
    take.add(event(700, Type::PedalUp, 0, 20)); // still partly down at the end
    const Score score = MidiFileReader::read(take.bytes(1000));
    // A down at 40 is raised to 64 and an up at 100 lowered to 63, so a reader that splits at 64
    // sees the type that was played. The closing 0 at 1.0 s has no event of its own: it lifts the
    // pedal left at 20 when the take ends.
    const struct {
        double seconds;
        int value;
    } expected[] = {{0.1, 90}, {0.2, 30}, {0.3, 127}, {0.4, 0}, {0.5, 64}, {0.6, 63}, {0.7, 20}, {1.0, 0}};
    ASSERT_EQ(score.sustain.size(), std::size(expected));
    for (std::size_t i = 0; i < score.sustain.size(); ++i) {
        EXPECT_NEAR(score.sustain[i].seconds, expected[i].seconds, 1.0 / 44100) << "change " << i;
        EXPECT_EQ(score.sustain[i].value, expected[i].value) << "change " << i;
    }
}

TEST(TakeRecorder, EventsAFractionOutOfOrderNeverGoBackInTime) {
    TakeRecorder take;
    take.add(event(100, Type::NoteOn, 60, 90));
    take.add(event(300, Type::NoteOn, 62, 90));
    // Taken at its own stamp this would give 0.1999 s. The 0.1 ms between the two is over four
    // frames, more than the tolerance below, so the test can tell them apart.
    take.add(event(299.9, Type::NoteOff, 60)); // stamped on another thread a little earlier
    take.add(event(400, Type::NoteOff, 62));
    // The first event is at 100 and the last at 400, so the take lasts 0.3 s although 350 is
    // passed as its end.
    const Score score = MidiFileReader::read(take.bytes(350)); // an end before the last event
    ASSERT_EQ(score.notes.size(), 2u);
    EXPECT_NEAR(score.notes[0].duration, 0.2, 1.0 / 44100) << "the late-stamped note-off lands with the note-on";
    EXPECT_NEAR(score.notes[1].duration, 0.1, 1.0 / 44100);
    EXPECT_NEAR(score.lastEventTime, 0.3, 1.0 / 44100) << "the take ends at its last event";
}

TEST(TakeRecorder, WritesTheFileOrSaysWhyNot) {
    TakeRecorder take;
    take.add(event(0, Type::NoteOn, 60, 90));
    const auto dir = std::filesystem::temp_directory_path() / ("halcyra-take-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "take.mid";
    take.write(path.string(), 1000);
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, take.bytes(1000));
    // The parent directory does not exist, so the file cannot be opened, and the caller must hear
    // of it through an Error.
    EXPECT_THROW(take.write((dir / "missing" / "take.mid").string(), 1000), Error);
    std::filesystem::remove_all(dir);
}

} // namespace
