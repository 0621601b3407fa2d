/*
 * Checks live playing mostly against planned playing: the same notes are placed in a
 * ListPerformance, rendered by an AudioPerformer and compared with the live output value by value.
 * Events go into the live performance's queue with a frame, a clock time or no stamp, and take
 * effect as blocks are pulled from it, so tests queue first, render next and read the status last.
 * Tables of cases supply the playing and the notes it must equal. The rest covers voice stealing,
 * clock mapping, a full queue, controllers and the pedals.
 */
#include "halcyra3/live/LivePerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/IClock.h"
#include "halcyra3/utils/ManualClock.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace halcyra;

namespace {

using test::errorOf;

// The planned side works in seconds and the live side in frames. This rate converts between them
// and has to match the rate of the rendered output.
constexpr double RATE = 44100;
constexpr int MIDDLE_C = 60;

const std::shared_ptr<SampledInstrument>& piano() {
    // Built on first use and then shared, so the tests do not load the instrument again.
    static const auto instrument = HalcyraInstrument::builtInPiano();
    return instrument;
}

// `frames` frames of the source, pulled in blocks of `block` frames; interleaved left, right.
std::vector<float> render(IAudioSource& source, double frames, double block) {
    std::vector<float> values;
    // The last block is shortened to what is left: 30000 frames in blocks of 128 end with one of
    // 48. A source moves on as it is pulled, so a second call on the same source continues where
    // this one stopped.
    for (double done = 0; done < frames; done += block) {
        const double count = std::min(block, frames - done);
        auto sample = source.getSample(count);
        for (double f = 0; f < count; ++f) {
            values.push_back(static_cast<float>(sample->getChannelSample(0, f)));
            values.push_back(static_cast<float>(sample->getChannelSample(1, f)));
        }
        // The sample is no longer needed once its values are copied, and it is given back before
        // the next block is pulled.
        sample->destroy();
    }
    return values;
}

// A planned note of the piano, uncached, starting at exactly `frame` and held for `held` frames
// (infinite: never released), at its level: what a live key struck and released there must sound.
struct PlannedNote {
    // A key number from 0 to 127; renderPlanned shifts it to the scale that Pitch uses.
    int key;
    double velocity;
    double frame;
    double held = std::numeric_limits<double>::infinity();
};

std::vector<float> renderPlanned(const std::vector<PlannedNote>& notes, double frames, double block) {
    auto list = std::make_shared<ListPerformance>();
    for (const PlannedNote& planned : notes) {
        PerformableNote note;
        note.pitch = Pitch(planned.key + LivePerformance::KEY_TO_PITCH);
        note.velocity = planned.velocity;
        // Half a frame is added so that rounding in the division cannot put the time just below
        // the wanted frame: 300.5 frames cut to a whole number are 300, while 299.9999 would be
        // 299. An infinite length is passed on as it is.
        note.duration = std::isinf(planned.held) ? planned.held : (planned.held + 0.5) / RATE;
        note.onset = (planned.frame + 0.5) / RATE;
        auto placed = piano()->realize(note, false);
        // Checked here, so that a note placed on the wrong frame is reported as such and not as a
        // puzzling difference in the sound.
        EXPECT_EQ(placed->start(), planned.frame);
        list->addElement(placed);
    }
    AudioPerformer performer(list, AudioDescriptor());
    return render(performer, frames, block);
}

// Compares both channels from fromFrame up to but not including toFrame. Frames are doubled to
// index the interleaved values; doubling the default limit wraps around to a number that is still
// huge, so it does not cut the range short.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t fromFrame = 0,
                        std::size_t toFrame = std::numeric_limits<std::size_t>::max()) {
    // A difference in length fails the test, and the values both sides have are still compared.
    EXPECT_EQ(a.size(), b.size());
    float largest = 0;
    for (std::size_t i = 2 * fromFrame; i < std::min({a.size(), b.size(), 2 * toFrame}); ++i) {
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    }
    return largest;
}

// The largest magnitude in either channel from fromFrame up to but not including toFrame. An empty
// range gives 0, so a test for silence needs a range that lies inside the output.
float peak(const std::vector<float>& values, std::size_t fromFrame, std::size_t toFrame) {
    float largest = 0;
    for (std::size_t i = 2 * fromFrame; i < std::min(values.size(), 2 * toFrame); ++i) {
        largest = std::max(largest, std::fabs(values[i]));
    }
    return largest;
}

// ---- a key sounds like the planned note of the same timing ----

struct KeyCase {
    const char* name;
    double block;
    double on;
    double off; // infinite: held throughout
};

// GoogleTest finds this function by its name and prints the case with it when a test fails, in
// place of the raw bytes. The other case types below have one for the same reason.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class LiveKey : public ::testing::TestWithParam<KeyCase> {};

// A key sounds the note's uncached chain at its level from its frame on, and its release starts at
// the key-up frame: sample for sample the planned note that starts there and lasts that long,
// whichever block the events fall in.
TEST_P(LiveKey, SoundsThePlannedNoteStartingAndReleasedAtItsFrames) {
    const KeyCase& c = GetParam();
    LivePerformance live(piano());
    // The events are queued before the first block, with frames counted from the start of the
    // performance.
    live.noteOn(MIDDLE_C, 90, EventTime::frame(c.on));
    if (!std::isinf(c.off)) live.noteOff(MIDDLE_C, EventTime::frame(c.off));
    const double frames = 40000;
    const auto played = render(live, frames, c.block);
    // The planned length is the distance between the two events. An infinite key-up stays
    // infinite, and a key released at its own onset gives 0.
    const auto planned = renderPlanned({{MIDDLE_C, 90, c.on, c.off - c.on}}, frames, c.block);

    const auto on = static_cast<std::size_t>(c.on);
    EXPECT_EQ(peak(played, 0, on), 0) << "silent before the key";
    EXPECT_GT(peak(played, on, on + 4), 0) << "sounding from the key's frame"; // recordings begin at 0
    EXPECT_EQ(largestDifference(played, planned), 0.0f);
    if (!std::isinf(c.off)) {
        // The frame at which the instrument's release has run out. The checks leave one frame of
        // slack for its cut fraction, and look for sound between 2000 and 1000 frames before it.
        const auto releaseEnd = static_cast<std::size_t>(c.off + piano()->release * RATE);
        EXPECT_GT(peak(played, releaseEnd - 2000, releaseEnd - 1000), 0) << "still fading shortly before the end";
        EXPECT_EQ(peak(played, releaseEnd + 1, static_cast<std::size_t>(frames)), 0) << "silent after the release";
    }
}

// The cases move the events relative to the blocks: both inside the first 4096 frames, in
// different blocks, on a boundary (640 is 10 * 64), both on the same frame, and with no key-up.
INSTANTIATE_TEST_SUITE_P(
    Frames, LiveKey,
    ::testing::Values(KeyCase{"OnsetAndReleaseInsideOneBlock", 4096, 300, 3000},
                      KeyCase{"OnsetAndReleaseInLaterSmallBlocks", 128, 1000, 12345},
                      KeyCase{"OnsetOnABlockBoundary", 64, 640, 20000},
                      KeyCase{"ReleasedAtItsOwnOnset", 256, 777, 777},
                      KeyCase{"HeldThroughout", 100, 50, std::numeric_limits<double>::infinity()}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- pedal, re-strike, velocity 0 ----

struct Scenario {
    const char* name;
    // Called before anything is rendered, so the whole performance is waiting in the queue when
    // the first block is pulled.
    std::function<void(LivePerformance&)> play;
    std::vector<PlannedNote> sounds;
};

void PrintTo(const Scenario& c, std::ostream* out) { *out << c.name; }

class LiveScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LiveScenario, SoundsAsThePlannedNotes) {
    const Scenario& c = GetParam();
    LivePerformance live(piano());
    c.play(live);
    // Long enough for the latest release in the tables, which starts at frame 30000, to fade out
    // inside the compared range.
    const double frames = 50000;
    const auto played = render(live, frames, 128);
    EXPECT_EQ(largestDifference(played, renderPlanned(c.sounds, frames, 128)), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LiveScenario,
    ::testing::Values(
        Scenario{"PedalHoldsAReleasedKeyUntilItLifts",
                 [](LivePerformance& live) {
                     // The key-up at 1000 changes nothing while the pedal is down. The note ends
                     // with the pedal at 30000 and so lasts 29800 frames.
                     live.sustain(true, EventTime::frame(100));
                     live.noteOn(60, 100, EventTime::frame(200));
                     live.noteOff(60, EventTime::frame(1000));
                     live.sustain(false, EventTime::frame(30000));
                 },
                 {{60, 100, 200, 30000 - 200}}},
        Scenario{"KeyHeldPastThePedalReleasesAtKeyUp",
                 [](LivePerformance& live) {
                     // Lifting the pedal at 5000 must not end a note whose key is still down; the
                     // key-up at 9000 does.
                     live.sustain(true, EventTime::frame(0));
                     live.noteOn(64, 80, EventTime::frame(500));
                     live.sustain(false, EventTime::frame(5000));
                     live.noteOff(64, EventTime::frame(9000));
                 },
                 {{64, 80, 500, 9000 - 500}}},
        Scenario{"PedalPressedAfterKeyUpKeepsNothing",
                 [](LivePerformance& live) {
                     // The pedal comes down while the released note is still fading. With this
                     // piano the fade goes on as if nothing had happened.
                     live.noteOn(67, 100, EventTime::frame(10));
                     live.noteOff(67, EventTime::frame(4000));
                     live.sustain(true, EventTime::frame(5000));
                 },
                 {{67, 100, 10, 4000 - 10}}},
        Scenario{"RestrikeReleasesTheEarlierSound",
                 [](LivePerformance& live) {
                     // The second strike ends the first note at 8000, so the one key-up belongs to
                     // the second note.
                     live.noteOn(60, 100, EventTime::frame(100));
                     live.noteOn(60, 60, EventTime::frame(8000));
                     live.noteOff(60, EventTime::frame(20000));
                 },
                 {{60, 100, 100, 8000 - 100}, {60, 60, 8000, 20000 - 8000}}},
        Scenario{"RestrikeUnderThePedal",
                 [](LivePerformance& live) {
                     // Even with the pedal down, a new strike releases the earlier sound of the
                     // same key. The second note outlives its key-up at 7000 and ends with the
                     // pedal at 25000.
                     live.sustain(true, EventTime::frame(0));
                     live.noteOn(72, 100, EventTime::frame(100));
                     live.noteOff(72, EventTime::frame(2000));
                     live.noteOn(72, 110, EventTime::frame(6000));
                     live.noteOff(72, EventTime::frame(7000));
                     live.sustain(false, EventTime::frame(25000));
                 },
                 {{72, 100, 100, 6000 - 100}, {72, 110, 6000, 25000 - 6000}}},
        Scenario{"VelocityZeroIsKeyUp",
                 [](LivePerformance& live) {
                     live.noteOn(48, 100, EventTime::frame(0));
                     live.noteOn(48, 0, EventTime::frame(10000));
                 },
                 {{48, 100, 0, 10000}}},
        Scenario{"EventsGivenOutOfOrderTakeEffectInFrameOrder",
                 [](LivePerformance& live) {
                     // The key-up is queued first but stamped later. Taken in the order of the
                     // calls, it would find no note, and the key would then sound without end.
                     live.noteOff(55, EventTime::frame(15000));
                     live.noteOn(55, 100, EventTime::frame(3000));
                 },
                 {{55, 100, 3000, 12000}}},
        Scenario{"KeysOutsideTheInstrumentAreSilent",
                 [](LivePerformance& live) {
                     // Keys 5 and 127 are valid numbers, so the calls are accepted, but the
                     // instrument has no sound for them and the expected list leaves them out.
                     live.noteOn(5, 100, EventTime::frame(0));
                     live.noteOn(127, 100, EventTime::frame(0));
                     live.noteOn(21, 100, EventTime::frame(0)); // A0, the lowest key of the piano
                 },
                 {{21, 100, 0}}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- the grand piano's dampers follow the pedal's depth ----

const std::shared_ptr<SampledInstrument>& grandPiano() {
    static const auto instrument = HalcyraInstrument::builtInGrandPiano();
    return instrument;
}

struct PedalCase {
    const char* name;
    // Has to be given in the order of the frames as the cases do, so that the live events and the
    // planned pedal describe the same movement.
    std::vector<std::pair<double, int>> pedal; // frame, controller 64 value
    double on, off;                             // middle C at velocity 90
};

void PrintTo(const PedalCase& c, std::ostream* out) { *out << c.name; }

class LivePedal : public ::testing::TestWithParam<PedalCase> {};

// Live, a key under the pedal sounds as the score's note of the same timing under the same
// pedal, its sympathetic strings too: one damper and one set of strings for both.
TEST_P(LivePedal, SoundsAsTheScoresNoteUnderTheSamePedal) {
    const PedalCase& c = GetParam();
    LivePerformance live(grandPiano());
    auto pedal = std::make_shared<SustainPedal>();
    for (const auto& [frame, value] : c.pedal) {
        // One table feeds both sides: the live performance gets the raw controller value, the
        // planned pedal the depth worked out from it.
        live.control(64, value, EventTime::frame(frame));
        pedal->set(frame, SustainPedal::depthOf(value));
    }
    live.noteOn(MIDDLE_C, 90, EventTime::frame(c.on));
    live.noteOff(MIDDLE_C, EventTime::frame(c.off));
    const double frames = 40000;
    const auto played = render(live, frames, 128);

    PerformableNote note;
    note.pitch = Pitch(MIDDLE_C + LivePerformance::KEY_TO_PITCH);
    note.velocity = 90;
    note.onset = (c.on + 0.5) / RATE;
    note.duration = (c.off - c.on + 0.5) / RATE;
    // The planned note carries the pedal itself and keeps its plain key-up as its length, so the
    // pedal, not a longer note, has to account for what sounds afterwards.
    note.sustainPedal = pedal;
    auto list = std::make_shared<ListPerformance>();
    list->addElement(grandPiano()->realize(note, false));
    // The resonance is laid over the performer as a whole and not over the single note, and it
    // reads the same pedal.
    const auto planned = grandPiano()->addPedalResonance(std::make_shared<AudioPerformer>(list, AudioDescriptor()), pedal);
    const auto expected = render(*planned, frames, 128);
    EXPECT_EQ(largestDifference(played, expected), 0.0f);
    // And the pedal changed what sounds: the note is not the one released with the pedal up.
    EXPECT_GT(peak(played, static_cast<std::size_t>(c.off) + 8000, static_cast<std::size_t>(frames)), 1e-3f);
}

// The cases cover a pedal held half down, one pressed 1000 frames after the key came up, while the
// note fades, and one lifted partly, to 40, long after the key-up.
INSTANTIATE_TEST_SUITE_P(
    GrandPiano, LivePedal,
    ::testing::Values(PedalCase{"HalfPedal", {{0, 64}}, 100, 6000},
                      PedalCase{"CaughtAgainDuringTheRelease", {{0, 0}, {7000, 127}}, 100, 6000},
                      PedalCase{"LiftedLongAfterTheKey", {{0, 127}, {20000, 40}}, 100, 6000}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- block size ----

// The same events, frame-stamped, and the same accompaniment sound the same whether the output
// asks for 64 frames at a time or 4096.
TEST(LivePerformance, TheMixDoesNotDependOnTheBlockSize) {
    // Builds the instrument's performance and the accompaniment anew for each block size, because
    // rendering uses both up.
    const auto perform = [](double block) {
        auto accompaniment = std::make_shared<ListPerformance>();
        PerformableNote note;
        note.pitch = Pitch(36);
        note.duration = 0.6;
        note.onset = 0.05;
        accompaniment->addElement(piano()->realize(note));
        auto performer = std::make_shared<AudioPerformer>(accompaniment, AudioDescriptor());

        LivePerformance live(piano());
        live.setAccompaniment(performer);
        // Five keys against a limit of three, so voices are stolen as well and the stealing must
        // not depend on the block size either.
        live.setPolyphony(3);
        const int keys[] = {60, 64, 67, 72, 76};
        // The strikes fall on frames 13, 1010, 2007, 3004 and 4001. None is a multiple of 64, so
        // they lie inside a block at both sizes.
        for (int i = 0; i < 5; ++i) live.noteOn(keys[i], 60 + 10 * i, EventTime::frame(997 * i + 13));
        live.sustain(true, EventTime::frame(3001));
        live.noteOff(60, EventTime::frame(4003));
        live.noteOn(60, 127, EventTime::frame(9999));
        live.noteOff(64, EventTime::frame(10007));
        live.sustain(false, EventTime::frame(30011));
        live.noteOff(67, EventTime::frame(35000));
        return render(live, 60000, block);
    };
    const auto small = perform(64);
    const auto large = perform(4096);
    // Makes sure that there is something to compare; two silent results would be equal as well.
    EXPECT_GT(peak(large, 0, 60000), 0.05f);
    EXPECT_LE(largestDifference(small, large), 1e-6f);
}

// ---- polyphony ----

TEST(LivePerformance, BeyondThePolyphonyLimitTheLongestReleasedVoiceFadesOutQuickly) {
    // The fade in whole frames, the fraction cut, so that the end of the cut can be used as an
    // index.
    const double stealFrames = std::floor(LivePerformance::STEAL_FADE * RATE);
    const double strike = 5000; // while all three sound: the released ones fade for 0.25 s
    LivePerformance live(piano());
    live.setPolyphony(3);
    live.noteOn(60, 100, EventTime::frame(0));
    live.noteOn(64, 100, EventTime::frame(0));
    live.noteOn(67, 100, EventTime::frame(0));
    live.noteOff(64, EventTime::frame(100)); // released first: the one to go
    live.noteOff(67, EventTime::frame(200));
    // The fourth voice with a limit of three. Both released notes are still fading at this frame
    // and count as voices, so one has to go.
    live.noteOn(71, 100, EventTime::frame(strike));
    const auto played = render(live, 30000, 128);

    // What remains after the cut: every voice but the stolen one.
    const auto kept = renderPlanned({{60, 100, 0}, {67, 100, 0, 200}, {71, 100, strike}}, 30000, 128);
    // The same notes with the stolen one left to fade normally. The output must equal this list up
    // to the strike and the list above once the cut is over.
    const auto all = renderPlanned({{60, 100, 0}, {64, 100, 0, 100}, {67, 100, 0, 200}, {71, 100, strike}}, 30000, 128);
    const auto cutStart = static_cast<std::size_t>(strike);
    const auto cutEnd = static_cast<std::size_t>(strike + stealFrames);
    EXPECT_EQ(largestDifference(played, all, 0, cutStart), 0.0f) << "nothing changes before the strike";
    EXPECT_LE(largestDifference(played, kept, cutEnd, 30000), 1e-6f) << "the stolen voice is gone after the fade";
    EXPECT_EQ(live.status().stolenVoices, 1u);
    // Key 67 was released at frame 200 and its quarter second is over long before frame 30000, so
    // it no longer counts.
    EXPECT_EQ(live.status().voices, 2) << "the held key and the new one; the other release has ended";

    // No click: within the fade the stolen voice's share only shrinks, from what it was.
    std::vector<float> share(played.size());
    // Taking away the voices that stay leaves the stolen voice alone, so its fade can be followed
    // without the others.
    for (std::size_t i = 0; i < played.size(); ++i) share[i] = played[i] - kept[i];
    float before = peak(share, cutStart - 200, cutStart);
    // Walks through the fade in windows of 20 frames, each compared with the one before. The small
    // allowance is for the wave's own movement, since a window's peak depends on where in the wave
    // it falls; a jump would exceed it.
    for (std::size_t at = cutStart; at < cutEnd; at += 20) {
        const float now = peak(share, at, at + 20);
        EXPECT_LE(now, before * 1.05f + 1e-7f) << "frame " << at;
        before = std::max(now, 1e-9f);
    }
}

struct StealCase {
    const char* name;
    // Must leave two voices sounding at the strike, which is the limit the test sets.
    std::function<void(LivePerformance&)> play;
    std::vector<PlannedNote> kept; // what still sounds once the stolen voice has faded
};

void PrintTo(const StealCase& c, std::ostream* out) { *out << c.name; }

class StealOrder : public ::testing::TestWithParam<StealCase> {};

TEST_P(StealOrder, TakesTheVoiceToGoFirst) {
    const StealCase& c = GetParam();
    const double strike = 10000;
    const double frames = 16000;
    LivePerformance live(piano());
    live.setPolyphony(2);
    c.play(live);
    // This strike at frame 10000 forces the choice. The comparison starts after the fade, when the
    // stolen voice must be gone and the kept one must sound as planned.
    live.noteOn(84, 100, EventTime::frame(strike)); // one voice too many
    const auto played = render(live, frames, 256);
    auto kept = c.kept;
    kept.push_back({84, 100, strike});
    const auto cutEnd = static_cast<std::size_t>(strike + std::floor(LivePerformance::STEAL_FADE * RATE));
    EXPECT_LE(largestDifference(played, renderPlanned(kept, frames, 256), cutEnd, 16000), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Voices, StealOrder,
    ::testing::Values(
        StealCase{"ReleasedBeforeHeld",
                  [](LivePerformance& live) {
                      // Key 52 is the newer note, but it was released at 500 and is still fading
                      // at the strike, so it goes before the held one.
                      live.noteOn(48, 100, EventTime::frame(0));
                      live.noteOn(52, 100, EventTime::frame(10));
                      live.noteOff(52, EventTime::frame(500));
                  },
                  {{48, 100, 0}}},
        StealCase{"LongestReleasedFirst",
                  [](LivePerformance& live) {
                      // Both are fading at the strike. Key 52 has been released for 9000 frames
                      // and key 48 for 8000, so 52 goes, although it was struck later.
                      live.noteOn(48, 100, EventTime::frame(0));
                      live.noteOn(52, 100, EventTime::frame(10));
                      live.noteOff(52, EventTime::frame(1000));
                      live.noteOff(48, EventTime::frame(2000));
                  },
                  {{48, 100, 0, 2000}}},
        StealCase{"HeldByThePedalBeforeHeldByTheKey",
                  [](LivePerformance& live) {
                      // Both notes still sound in full, but no finger holds 52, so it goes before
                      // 48.
                      live.sustain(true, EventTime::frame(0));
                      live.noteOn(52, 100, EventTime::frame(0));
                      live.noteOff(52, EventTime::frame(500));
                      live.noteOn(48, 100, EventTime::frame(10));
                  },
                  {{48, 100, 10}}},
        StealCase{"OldestHeldByThePedal",
                  [](LivePerformance& live) {
                      // The age counts from the strike and not from the key-up: 48 was struck
                      // first and goes, although its key came up after that of 52.
                      live.sustain(true, EventTime::frame(0));
                      live.noteOn(48, 100, EventTime::frame(0));
                      live.noteOn(52, 100, EventTime::frame(10));
                      live.noteOff(52, EventTime::frame(100));
                      live.noteOff(48, EventTime::frame(200));
                  },
                  {{52, 100, 10}}},
        StealCase{"OldestHeldKeyLast",
                  [](LivePerformance& live) {
                      // With both keys down there is no better choice than the older note, so 48
                      // goes.
                      live.noteOn(48, 100, EventTime::frame(0));
                      live.noteOn(52, 100, EventTime::frame(10));
                  },
                  {{52, 100, 10}}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- the frame clock ----

// A live performance rendered in blocks at the pace of the output: block b starts at
// blockTime(b) on its clock.
class PacedLive : public testing::Test {
protected:
    static constexpr double block = 128;
    // Starts at 5000 and not at 0, so that clock times and frames cannot be mistaken for each
    // other. It is declared before the performance, which is built from it.
    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5000);
    LivePerformance live{piano(), clock};
    std::vector<float> played;

    // The time in milliseconds at which a block is due; one block lasts 128 * 1000 / 44100, about
    // 2.9 ms.
    static double blockTime(double blocks) { return 5000 + blocks * block * 1000 / RATE; }
    // The clock has to be set before the block is pulled, because the start of a block is what
    // ties clock times to frames. Blocks must be rendered in order without gaps, since the output
    // is appended.
    void renderBlock(double blocks) {
        clock->setMilliseconds(blockTime(blocks));
        const auto values = render(live, block, block);
        played.insert(played.end(), values.begin(), values.end());
    }
};

// Blocks rendered at the pace of the output: an event stamped on arrival lands one block later,
// at the same place within the block as it arrived; a late one at the next block's start.
TEST_F(PacedLive, ClockStampedEventsLandOneBlockAfterTheirArrival) {
    renderBlock(0);
    renderBlock(1);
    // Arrives 40 frames into the time of block 1 (after it started): lands 40 frames into block 2.
    clock->setMilliseconds(blockTime(1) + 40 * 1000 / RATE);
    // Carries no stamp and so counts as arriving now. It is expected at frame 2 * 128 + 40 = 296.
    live.noteOn(60, 100);
    // Stamped earlier with the same clock, queued only now: 100 frames into block 1's time.
    live.noteOn(64, 100, EventTime::clock(blockTime(1) + 100 * 1000 / RATE));
    for (double b = 2; b < 100; ++b) renderBlock(b);
    EXPECT_EQ(largestDifference(played, renderPlanned({{60, 100, 2 * block + 40}, {64, 100, 2 * block + 100}},
                                                      100 * block, block)),
              0.0f);

    // Frames already rendered: at the next block's first frame.
    live.noteOff(60, EventTime::frame(10));
    // Time 0 lies long before the clock's start of 5000, so this event is as late as the one
    // above.
    live.noteOff(64, EventTime::clock(0));
    // Read before the next block, this is that block's first frame, 100 * 128 = 12800, where both
    // late key-ups must land.
    const double next = live.position();
    // Queueing a key-up does not change the status; the keys still count as held until a block has
    // been rendered.
    EXPECT_EQ(live.status().heldKeys.count(), 2u);
    renderBlock(100);
    EXPECT_EQ(live.status().heldKeys.count(), 0u);
    renderBlock(101);
    const auto expected = renderPlanned({{60, 100, 2 * block + 40, next - 2 * block - 40},
                                         {64, 100, 2 * block + 100, next - 2 * block - 100}},
                                        102 * block, block);
    EXPECT_EQ(largestDifference(played, expected), 0.0f);
}

// A key moved onto the frame clock for others (wait mode, timing) lands where the live
// performance sounds it; the frames handed out never go back, also when the clock's tie jumps.
TEST_F(PacedLive, OnFrameClockGivesTheFrameAClockStampedEventLandsAt) {
    EXPECT_EQ(live.onFrameClock(EventTime::now()).kind(), EventTime::Kind::Now); // no block yet: no frame
    renderBlock(0);
    renderBlock(1);
    clock->setMilliseconds(blockTime(1) + 40 * 1000 / RATE);
    const EventTime down = live.onFrameClock(EventTime::now());
    const EventTime stamped = live.onFrameClock(EventTime::clock(blockTime(1) + 100 * 1000 / RATE));
    ASSERT_EQ(down.kind(), EventTime::Kind::Frame);
    EXPECT_EQ(down.value(), 2 * block + 40); // as ClockStampedEventsLandOneBlockAfterTheirArrival
    EXPECT_EQ(stamped.value(), 2 * block + 100);
    // A frame stamp is already on the frame clock and comes back unchanged, fraction included.
    EXPECT_EQ(live.onFrameClock(EventTime::frame(7.5)).value(), 7.5);
    // One key is sent with the frame handed out and the other with its clock time. Both must sound
    // where the conversion said, at frames 296 and 356.
    live.noteOn(60, 100, down);
    live.noteOn(64, 100, EventTime::clock(blockTime(1) + 100 * 1000 / RATE)); // lands with the frame given for it
    for (double b = 2; b < 60; ++b) renderBlock(b);
    EXPECT_EQ(largestDifference(played, renderPlanned({{60, 100, 2 * block + 40}, {64, 100, 2 * block + 100}},
                                                      60 * block, block)),
              0.0f);

    // The engine stalls for a second: the clock's tie jumps, and the moment just before the
    // stall's end maps before a frame handed out earlier; it is given that frame instead.
    const EventTime before = live.onFrameClock(EventTime::clock(blockTime(59) + 10 * 1000 / RATE));
    clock->setMilliseconds(blockTime(60) + 1000);
    render(live, block, block);
    // Ten frames later than the moment above, but after the jump it would map to an earlier frame
    // than 7690. The answer is held at 7690, so times for events handed on never run backwards.
    const EventTime after = live.onFrameClock(EventTime::clock(blockTime(59) + 20 * 1000 / RATE));
    EXPECT_EQ(before.value(), 60 * block + 10);
    EXPECT_EQ(after.value(), before.value());
}

TEST(LivePerformance, SetEventDelayMovesClockStampedEvents) {
    const auto clock = std::make_shared<ManualClock>(0);
    LivePerformance live(piano(), clock);
    // The delay is in frames and takes the place of the usual one block: an arrival at frame 10
    // lands at 1010.
    live.setEventDelay(1000);
    // One block has to be rendered at time 0 first, as clock times have no frame until a block has
    // started.
    std::vector<float> played = render(live, 64, 64);
    clock->setMilliseconds(10 * 1000 / RATE);
    live.noteOn(60, 100); // arrives at the time of frame 10
    for (double block = 1; block < 64; ++block) {
        clock->setMilliseconds(block * 64 * 1000 / RATE);
        const auto values = render(live, 64, 64);
        played.insert(played.end(), values.begin(), values.end());
    }
    EXPECT_EQ(largestDifference(played, renderPlanned({{60, 100, 1010}}, 64 * 64, 64)), 0.0f);
}

// ---- accompaniment, status, misuse ----

TEST(LivePerformance, PlaysAlongWithItsAccompanimentUntilItEnds) {
    const double frames = 20000;
    // Makes a new performer at each call, because rendering one uses it up: the first goes into
    // the live performance, the second gives the expected sound.
    const auto piece = [] {
        auto list = std::make_shared<ListPerformance>();
        PerformableNote note;
        note.pitch = Pitch(40);
        note.duration = 0.5;
        list->addElement(piano()->realize(note));
        auto performer = std::make_shared<AudioPerformer>(list, AudioDescriptor());
        performer->setFrameCount(12345); // cut short, in the middle of a block
        return performer;
    };

    LivePerformance live(piano());
    live.setAccompaniment(piece());
    live.noteOn(60, 100, EventTime::frame(500));
    EXPECT_FALSE(live.accompanimentFinished());
    // Goes on past the accompaniment's 12345 frames, so the live note must keep sounding alone
    // after its end.
    const auto played = render(live, frames, 1000);
    EXPECT_TRUE(live.accompanimentFinished());

    auto expected = renderPlanned({{60, 100, 500}}, frames, 1000);
    const auto under = render(*piece(), 12345, 1000);
    // The accompaniment is shorter than the output, so the loop runs over its length and leaves
    // the later values to the live note.
    for (std::size_t i = 0; i < under.size(); ++i) expected[i] += under[i];
    EXPECT_LE(largestDifference(played, expected), 1e-6f);

    // A sample with one channel is refused when it is set, before a block could be mixed from it.
    EXPECT_EQ(errorOf([&] { live.setAccompaniment(std::make_shared<Sample>(AudioDescriptor(44100, 1), 10)); }),
              "LivePerformance accompaniment must be stereo at 44,100 Hz.");
}

TEST(LivePerformance, StatusShowsKeysPedalAndVoicesAsOfTheLastBlock) {
    LivePerformance live(piano());
    live.noteOn(60, 100, EventTime::frame(0));
    live.noteOn(64, 100, EventTime::frame(0));
    live.sustain(true, EventTime::frame(10));
    live.noteOff(64, EventTime::frame(20));
    // The events are queued, but the status changes with rendering and so still shows no voice.
    EXPECT_EQ(live.status().voices, 0) << "nothing rendered yet";
    render(live, 128, 128);
    LiveStatus status = live.status();
    EXPECT_TRUE(status.heldKeys[60]);
    EXPECT_FALSE(status.heldKeys[64]);
    EXPECT_EQ(status.heldKeys.count(), 1u);
    EXPECT_TRUE(status.pedal);
    // Key 64 is up and missing from the held keys, yet its voice goes on under the pedal: voices
    // and held keys are counted separately.
    EXPECT_EQ(status.voices, 2) << "one held by its key, one by the pedal";
    EXPECT_EQ(status.frame, 128);

    live.sustain(false);
    live.noteOff(60);
    // A second of sound, far longer than the piano's release, so both voices have ended by the
    // time the status is read.
    render(live, RATE, 128); // past every release
    status = live.status();
    EXPECT_FALSE(status.pedal);
    EXPECT_EQ(status.voices, 0);
    EXPECT_EQ(status.heldKeys.count(), 0u);
}

// A clock that reads a block's start and its end alternately: blocks every 10 ms, each taking 2.
class BlockClock : public IClock {
public:
    // Gives 0, 2, 10, 12, 20, 22 and so on. This stands for blocks only while the clock is read
    // exactly twice for each of them, at the start and at the end.
    double milliseconds() const override {
        const double value = 10 * static_cast<double>(_reads / 2) + (_reads % 2 ? 2 : 0);
        ++_reads;
        return value;
    }

private:
    // Counts the reads; mutable because milliseconds() is const and still has to advance it.
    mutable long _reads = 0;
};

TEST(LivePerformance, LoadIsTheShareOfTimeSpentRenderingOverAQuarterSecond) {
    LivePerformance live(piano(), std::make_shared<BlockClock>());
    live.noteOn(60, 100, EventTime::frame(0));
    // The 25th block runs from 240 to 242 ms, just short of a quarter second. The next one starts
    // at 250 and completes the window, and 2 ms of work in every 10 make a load of 20 percent.
    for (int block = 0; block < 25; ++block) render(live, 64, 64);
    EXPECT_EQ(live.status().load, 0) << "no whole window yet";
    render(live, 64, 64);
    EXPECT_NEAR(live.status().load, 20, 1);
}

TEST(LivePerformance, RefusesBadKeysAndVelocitiesAndCountsEventsAFullQueueDrops) {
    LivePerformance live(piano());
    EXPECT_EQ(errorOf([&] { live.noteOn(128, 100); }), "LivePerformance key must be 0 to 127.");
    EXPECT_EQ(errorOf([&] { live.noteOff(-1); }), "LivePerformance key must be 0 to 127.");
    EXPECT_EQ(errorOf([&] { live.noteOn(60, 128); }), "LivePerformance velocity must be 0 to 127.");
    // Not a number fails every comparison, so a plain test for too small or too large would let it
    // through.
    EXPECT_EQ(errorOf([&] { live.noteOn(60, std::nan("")); }), "LivePerformance velocity must be 0 to 127.");
    EXPECT_EQ(errorOf([] { LivePerformance(nullptr); }), "LivePerformance needs an instrument.");

    // Nothing is rendered in this loop, so the queue is not emptied and the count of accepted
    // calls is its capacity.
    std::size_t accepted = 0;
    while (live.sustain(accepted % 2 == 0)) ++accepted;
    EXPECT_EQ(accepted, LivePerformance::QUEUE_CAPACITY);
    EXPECT_FALSE(live.noteOn(60, 100));
    // Two were refused: the pedal call that ended the loop and the key-down after it.
    EXPECT_EQ(live.status().droppedEvents, 2u);
    render(live, 64, 64); // drained: room again
    EXPECT_TRUE(live.status().heldKeys[60]) << "a refused key-down still takes effect, at the next block";
    EXPECT_TRUE(live.noteOn(60, 100));
}

// More events waiting for their frames than the queue holds: the queue refuses new ones until
// the waiting ones come due, and what the refused ones set still takes effect.
TEST(LivePerformance, EventsWaitingForTheirFramesHoldBackTheQueueAndRefusedOnesStillCount) {
    LivePerformance live(piano());
    live.setPolyphony(8);
    // Four times as many events as the queue can hold, two for each pair of key-down and key-up.
    const int pairs = 2 * static_cast<int>(LivePerformance::QUEUE_CAPACITY);
    int refused = 0;
    for (int sent = 0; sent < 2 * pairs; ++sent) {
        const int key = 40 + (sent / 2) % 40;
        // Pair n goes down at 5000 + 10 * n and up 5 frames later, and the keys run through 40 to
        // 79, so a key is up long before it is struck again.
        const double frame = 5000 + 10.0 * (sent / 2) + (sent % 2) * 5;
        const bool accepted =
            sent % 2 == 0 ? live.noteOn(key, 100, EventTime::frame(frame)) : live.noteOff(key, EventTime::frame(frame));
        if (!accepted) ++refused;
        // 512 events are 256 pairs and cover 2560 frames, but 512 frames are rendered for them.
        // The events run ahead of the output, and those waiting pile up.
        if (sent % 512 == 0) render(live, 512, 512);
    }
    EXPECT_GT(refused, 0) << "the queue filled up";
    // Goes past the last key-up and leaves about 15000 frames for the final releases to end.
    render(live, 10.0 * pairs + 20000, 512);
    EXPECT_EQ(live.status().heldKeys.count(), 0u) << "every key-up took effect";
    EXPECT_EQ(live.status().voices, 0);
}

// ---- a full queue loses no key-up, pedal or panic ----

struct RefusedCase {
    const char* name;
    // May render as well, to have a note sounding before the queue is filled.
    std::function<void(LivePerformance&)> queued;  // calls the queue takes
    std::function<void(LivePerformance&)> refused; // calls made once it is full
    // In ascending order, as the test collects the held keys from 0 upwards.
    std::vector<int> held;                         // keys down at the end
    bool pedal;
    int voices; // sounding 30,000 frames on, once every release has ended
    bool silent; // nothing sounded at all
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedEvents : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedEvents, StillSetWhatTheyPlayed) {
    const RefusedCase& c = GetParam();
    LivePerformance live(piano());
    c.queued(live);
    while (live.control(LivePerformance::VOLUME_CONTROLLER, 127)) {
    } // full volume, over and over: no effect but a full queue
    // Taken after the queue is full, because the volume call that ended the loop was dropped too
    // and must not count for the case.
    const std::uint64_t droppedBefore = live.status().droppedEvents;
    c.refused(live);
    EXPECT_GT(live.status().droppedEvents, droppedBefore) << "the calls were refused";

    // The refused calls settle at the next block, and the rest of the 30000 frames lets the
    // releases end.
    const auto played = render(live, 30000, 256);
    const LiveStatus status = live.status();
    std::vector<int> held;
    for (int key = 0; key < LivePerformance::KEYS; ++key) {
        if (status.heldKeys[static_cast<std::size_t>(key)]) held.push_back(key);
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(status.pedal, c.pedal);
    EXPECT_EQ(status.voices, c.voices);
    // Compares two truths: a case marked silent must have no sound at all, and one not marked so
    // must have some.
    EXPECT_EQ(peak(played, 0, 30000) == 0, c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    FullQueue, RefusedEvents,
    ::testing::Values(
        RefusedCase{"KeyUpOfASoundingKey",
                    [](LivePerformance& l) {
                        // Rendering lets the note sound and empties the queue before it is filled
                        // again, so the refused key-up meets a sounding key.
                        l.noteOn(60, 100, EventTime::frame(0));
                        render(l, 512, 256);
                    },
                    [](LivePerformance& l) { l.noteOff(60); }, {}, false, 0, false},
        // Its key-down had not landed yet when the key-up was settled: it is outdated.
        RefusedCase{"KeyUpAfterAQueuedKeyDown", [](LivePerformance& l) { l.noteOn(60, 100); },
                    [](LivePerformance& l) { l.noteOff(60); }, {}, false, 0, true},
        RefusedCase{"KeyDownAndUpBothRefused", [](LivePerformance&) {},
                    [](LivePerformance& l) {
                        // Both calls are lost to the queue and the later one counts: the key ends
                        // up, and no note is started for the one before.
                        l.noteOn(60, 100);
                        l.noteOff(60);
                    },
                    {}, false, 0, true},
        RefusedCase{"KeyDownSoundsAtTheNextBlock", [](LivePerformance&) {},
                    [](LivePerformance& l) { l.noteOn(62, 100); }, {62}, false, 1, false},
        RefusedCase{"QueuedLaterKeyDownOfASettledKeyIsIgnored",
                    [](LivePerformance& l) { l.noteOn(60, 100, EventTime::frame(5000)); },
                    [](LivePerformance& l) { l.noteOff(60); }, {}, false, 0, true},
        RefusedCase{"PedalUpReleasesWhatItHeld",
                    [](LivePerformance& l) {
                        // The three calls wait in the queue, so the note starts, is kept by the
                        // pedal and is then released by the refused pedal-up. It is heard, but no
                        // voice is left at the end.
                        l.sustain(true);
                        l.noteOn(60, 100);
                        l.noteOff(60);
                    },
                    [](LivePerformance& l) { l.sustain(false); }, {}, false, 0, false},
        RefusedCase{"AllNotesOffReleasesKeysAndWhatThePedalHolds",
                    [](LivePerformance& l) {
                        // By the end of this render the key holds 60 and the pedal holds 64. The
                        // refused call must release both and still leave the pedal shown as down.
                        l.sustain(true, EventTime::frame(0));
                        l.noteOn(60, 100, EventTime::frame(0));
                        l.noteOn(64, 100, EventTime::frame(0));
                        l.noteOff(64, EventTime::frame(100));
                        render(l, 512, 256);
                    },
                    [](LivePerformance& l) { l.control(LivePerformance::ALL_NOTES_OFF_CONTROLLER, 0); }, {}, true, 0,
                    false},
        RefusedCase{"KeyDownAfterAllNotesOffSounds",
                    [](LivePerformance& l) { l.noteOn(60, 100); },
                    [](LivePerformance& l) {
                        // The order of the refused calls counts: key 60, queued before, is ended
                        // by the first, while 67 comes after it and must be held.
                        l.control(LivePerformance::ALL_NOTES_OFF_CONTROLLER, 0);
                        l.noteOn(67, 100);
                    },
                    {67}, false, 1, false},
        RefusedCase{"ResetControllersLiftsThePedals",
                    [](LivePerformance& l) {
                        // Two pedals are down, and the refused reset has to lift both, or the
                        // released note would go on sounding.
                        l.sustain(true);
                        l.control(LivePerformance::SOSTENUTO_CONTROLLER, 127);
                        l.noteOn(60, 100);
                        l.noteOff(60);
                    },
                    [](LivePerformance& l) { l.control(LivePerformance::RESET_CONTROLLERS_CONTROLLER, 0); }, {}, false,
                    0, false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- controllers ----

INSTANTIATE_TEST_SUITE_P(
    Controllers, LiveScenario,
    ::testing::Values(
        Scenario{"SostenutoHoldsTheKeysDownWhenPressedOnly",
                 [](LivePerformance& live) {
                     // Key 60 is down when the pedal comes at 1000 and is held until 20000. Key 64
                     // is struck later and ends with its own key-up after 1000 frames.
                     live.noteOn(60, 100, EventTime::frame(0));
                     live.control(LivePerformance::SOSTENUTO_CONTROLLER, 127, EventTime::frame(1000));
                     live.noteOff(60, EventTime::frame(2000));
                     live.noteOn(64, 90, EventTime::frame(3000));
                     live.noteOff(64, EventTime::frame(4000));
                     live.control(LivePerformance::SOSTENUTO_CONTROLLER, 0, EventTime::frame(20000));
                 },
                 {{60, 100, 0, 20000}, {64, 90, 3000, 1000}}},
        Scenario{"SostenutoKeepsItsKeysThroughTheSustainPedalsLift",
                 [](LivePerformance& live) {
                     // The two pedals hold separately: the sustain pedal's lift at 9000 ends 67,
                     // and 60 goes on until the sostenuto pedal is lifted at 15000.
                     live.noteOn(60, 100, EventTime::frame(0));
                     live.control(LivePerformance::SOSTENUTO_CONTROLLER, 100, EventTime::frame(500));
                     live.sustain(true, EventTime::frame(600));
                     live.noteOn(67, 100, EventTime::frame(700));
                     live.noteOff(60, EventTime::frame(800));
                     live.noteOff(67, EventTime::frame(900));
                     live.sustain(false, EventTime::frame(9000));
                     live.control(LivePerformance::SOSTENUTO_CONTROLLER, 0, EventTime::frame(15000));
                 },
                 {{60, 100, 0, 15000}, {67, 100, 700, 9000 - 700}}},
        Scenario{"SoftPedalLowersTheVelocityOfKeysStruckUnderIt",
                 [](LivePerformance& live) {
                     // The pedal counts at the moment of the strike: 60 is struck between press
                     // and lift and sounds at 75 instead of 100. Key 57, already sounding, keeps
                     // its level.
                     live.noteOn(57, 100, EventTime::frame(0));
                     live.control(LivePerformance::SOFT_PEDAL_CONTROLLER, 127, EventTime::frame(100));
                     live.noteOn(60, 100, EventTime::frame(200));
                     live.control(LivePerformance::SOFT_PEDAL_CONTROLLER, 0, EventTime::frame(300));
                     live.noteOn(64, 100, EventTime::frame(400));
                     for (const int key : {57, 60, 64}) live.noteOff(key, EventTime::frame(10000));
                 },
                 {{57, 100, 0, 10000}, {60, 75, 200, 9800}, {64, 100, 400, 9600}}},
        Scenario{"AllNotesOffReleasesHeldKeysAndThePedals",
                 [](LivePerformance& live) {
                     // Both notes end at 5000, the one held by its key and the one held by the
                     // pedal: 64 started at 100 and lasts 4900 frames.
                     live.sustain(true, EventTime::frame(0));
                     live.noteOn(60, 100, EventTime::frame(0));
                     live.noteOn(64, 100, EventTime::frame(100));
                     live.noteOff(64, EventTime::frame(200));
                     live.control(LivePerformance::ALL_NOTES_OFF_CONTROLLER, 0, EventTime::frame(5000));
                     live.noteOff(60, EventTime::frame(7000)); // the key's own key-up comes later: nothing more
                 },
                 {{60, 100, 0, 5000}, {64, 100, 100, 4900}}},
        Scenario{"ResetControllersLiftsTheSustainPedal",
                 [](LivePerformance& live) {
                     // The key is up from frame 100, so the pedal alone holds the note, and the
                     // reset at 8000 ends it there.
                     live.sustain(true, EventTime::frame(0));
                     live.noteOn(60, 100, EventTime::frame(0));
                     live.noteOff(60, EventTime::frame(100));
                     live.control(LivePerformance::RESET_CONTROLLERS_CONTROLLER, 0, EventTime::frame(8000));
                 },
                 {{60, 100, 0, 8000}}},
        Scenario{"SustainAsAController",
                 [](LivePerformance& live) {
                     // The limit between up and down is tested from both sides: 64 holds the note
                     // and 63 lets it go.
                     live.control(LivePerformance::SUSTAIN_CONTROLLER, 64, EventTime::frame(0));
                     live.noteOn(60, 100, EventTime::frame(0));
                     live.noteOff(60, EventTime::frame(100));
                     live.control(LivePerformance::SUSTAIN_CONTROLLER, 63, EventTime::frame(6000));
                     live.control(1, 127, EventTime::frame(7000)); // modulation: nothing on a piano
                 },
                 {{60, 100, 0, 6000}}}),
    [](const auto& param) { return std::string(param.param.name); });

struct LevelCase {
    const char* name;
    std::vector<std::pair<int, int>> controls; // controller, value, at frame 0
    // What the planned sound is multiplied by; exactly 1 asks for equality without tolerance.
    double factor;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LiveLevel : public ::testing::TestWithParam<LevelCase> {};

// Volume and expression scale the live notes by (value / 127)^2 each; a reset restores the
// expression, not the volume; full values change nothing, bit for bit.
TEST_P(LiveLevel, ScalesTheNotes) {
    const LevelCase& c = GetParam();
    LivePerformance live(piano());
    // The controllers are set at frame 0, before the first strike at frame 10, so the whole of
    // both notes is scaled.
    for (const auto& [controller, value] : c.controls) live.control(controller, value, EventTime::frame(0));
    live.noteOn(60, 100, EventTime::frame(10));
    live.noteOn(67, 80, EventTime::frame(20));
    const auto played = render(live, 8000, 256);
    const auto planned = renderPlanned({{60, 100, 10}, {67, 80, 20}}, 8000, 256);
    float largest = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        // The planned value is scaled in double precision and cut to float once, which keeps the
        // expected side's own rounding small.
        largest = std::max(largest, std::fabs(played[i] - static_cast<float>(planned[i] * c.factor)));
    }
    if (c.factor == 1) {
        EXPECT_EQ(largest, 0.0f);
    } else {
        EXPECT_LT(largest, 1e-6f);
    }
}

// A volume of 90 gives (90 / 127)^2, about 0.50. In the reset case the expression of 10 is undone
// and the volume of 100 stays, which leaves (100 / 127)^2, about 0.62.
INSTANTIATE_TEST_SUITE_P(
    Controllers, LiveLevel,
    ::testing::Values(LevelCase{"FullVolumeAndExpression", {{7, 127}, {11, 127}}, 1.0},
                      LevelCase{"Volume", {{7, 90}}, (90.0 / 127) * (90.0 / 127)},
                      LevelCase{"VolumeAndExpression", {{7, 100}, {11, 64}},
                                (100.0 / 127) * (100.0 / 127) * (64.0 / 127) * (64.0 / 127)},
                      LevelCase{"ResetRestoresTheExpressionOnly", {{7, 100}, {11, 10}, {121, 0}},
                                (100.0 / 127) * (100.0 / 127)},
                      LevelCase{"VolumeZeroIsSilence", {{7, 0}}, 0.0}),
    [](const auto& param) { return std::string(param.param.name); });

// All sound off: every voice fades out within STEAL_FADE, at once, pedal or not.
TEST(LivePerformance, AllSoundOffSilencesEveryVoiceAtOnce) {
    LivePerformance live(piano());
    live.sustain(true, EventTime::frame(0));
    live.noteOn(60, 100, EventTime::frame(0));
    live.noteOn(64, 100, EventTime::frame(0));
    // The pedal keeps this note sounding, which is why both planned notes below have no end.
    live.noteOff(64, EventTime::frame(10));
    live.control(LivePerformance::ALL_SOUND_OFF_CONTROLLER, 0, EventTime::frame(5000));
    const auto played = render(live, 12000, 128);
    // Up to frame 5000 the sound must be untouched; from there the fade may take STEAL_FADE, after
    // which the output must be exactly 0.
    EXPECT_EQ(largestDifference(played, renderPlanned({{60, 100, 0}, {64, 100, 0}}, 12000, 128), 0, 5000), 0.0f);
    const auto silentFrom = static_cast<std::size_t>(5000 + LivePerformance::STEAL_FADE * RATE);
    EXPECT_EQ(peak(played, silentFrom, 12000), 0);
    EXPECT_EQ(live.status().voices, 0);
    EXPECT_EQ(errorOf([&] { live.control(128, 0); }), "LivePerformance controller must be 0 to 127.");
    EXPECT_EQ(errorOf([&] { live.control(7, -1); }), "LivePerformance controller value must be 0 to 127.");
}

TEST(LivePerformance, ResetSilencesEverythingAndStartsTheClockAnew) {
    LivePerformance live(piano());
    live.sustain(true, EventTime::frame(0));
    live.noteOn(60, 100, EventTime::frame(0));
    live.noteOn(62, 100, EventTime::frame(5000)); // not yet due at the reset
    render(live, 1024, 256);
    live.resetPosition();
    EXPECT_EQ(live.position(), 0);
    // Runs past frame 5000 of the new count as well, so the strike that was waiting at the reset
    // would be heard here if it had been kept.
    const auto after = render(live, 8000, 256);
    EXPECT_EQ(peak(after, 0, 8000), 0);
    EXPECT_FALSE(live.status().pedal);
    EXPECT_EQ(live.status().voices, 0);
}

} // namespace

TEST(LivePerformance, AKeyWithoutADamperRingsOnAfterItComesUp) {
    static const auto grand = HalcyraInstrument::builtInGrandPiano();
    // C7 (no damper) and C6 (damped), each up after a tenth of a second.
    for (const auto& [key, rings] : std::vector<std::pair<int, bool>>{{96, true}, {84, false}}) {
        LivePerformance live(grand);
        live.noteOn(key, 90, EventTime::frame(0));
        // The key comes up at frame 4410 in both cases, so the damper is what makes the
        // difference.
        live.noteOff(key, EventTime::frame(RATE / 10));
        const std::vector<float> out = render(live, RATE, 512);
        float late = 0;
        // Starts about 0.6 seconds in, half a second after the key-up; the factor 2 is for the two
        // channels. A damped key has to be below the threshold by then, and one without a damper
        // still above it.
        for (std::size_t k = 2 * static_cast<std::size_t>(RATE * 0.6); k < out.size(); ++k) late = std::max(late, std::fabs(out[k]));
        EXPECT_EQ(late > 1e-4f, rings) << "key " << key << ": " << late;
    }
}

// The soft pedal: a key struck under it sounds as the instrument's note of 3/4 its velocity
// struck with the soft pedal, which the grand piano makes darker as well as quieter.
TEST(LivePerformance, KeysStruckUnderTheSoftPedalSoundAsTheInstrumentsSoftNotes) {
    static const auto grand = HalcyraInstrument::builtInGrandPiano();
    LivePerformance live(grand);
    live.control(LivePerformance::SOFT_PEDAL_CONTROLLER, 127, EventTime::frame(0));
    live.noteOn(MIDDLE_C, 100, EventTime::frame(0));
    const std::vector<float> played = render(live, 4096, 512);

    PerformableNote note;
    note.pitch = Pitch(MIDDLE_C + LivePerformance::KEY_TO_PITCH);
    note.velocity = 100 * LivePerformance::SOFT_PEDAL_VELOCITY;
    // The live key is not released, so the planned note has no end either.
    note.duration = std::numeric_limits<double>::infinity();
    // The lower velocity alone would not be enough: the flag asks the instrument for its
    // soft-pedal sound, and the exact comparison below needs both.
    note.softPedal = true;
    auto list = std::make_shared<ListPerformance>();
    list->addElement(grand->realize(note, false));
    AudioPerformer performer(list, AudioDescriptor());
    EXPECT_EQ(largestDifference(played, render(performer, 4096, 512)), 0.0f);
}

