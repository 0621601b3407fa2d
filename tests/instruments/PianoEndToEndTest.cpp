// The built-in piano from notes to rendered frames: every key at its pitch, root notes equal to
// their recordings, loops without clicks, levels with headroom.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/AudioUtils.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/Piano.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <map>
#include <string>
#include <vector>

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr double RELEASE = 0.25;
constexpr double VELOCITY = 100;
const double NOTE_GAIN = AudioUtils::decibelsToFactor(4.5 - 14 + 0.25 * VELOCITY); // 15.5 dB

// The zones as the piano's document lays them out: root ordinal, recording, loop points.
struct Zone {
    int root;
    int high;
    const char* name;
    double loopStart;
    double loopEnd;
};
const Zone ZONES[] = {{12, 17, "C1.wav", 56765, 86247}, {18, 23, "Fs1.wav", 47131, 69164},
                      {24, 29, "C2.wav", 44175, 68988}, {30, 35, "Fs2.wav", 33273, 53858},
                      {36, 41, "C3.wav", 49145, 76160}, {42, 47, "Fs3.wav", 31446, 52342},
                      {48, 53, "C4.wav", 50867, 73483}, {54, 59, "Fs4.wav", 39363, 53610},
                      {60, 71, "C5.wav", 38688, 59241}, {72, 83, "C6.wav", 29831, 48537},
                      {84, 96, "C7.wav", 0, 0}};

const Zone& zoneOf(int ordinal) {
    for (const Zone& zone : ZONES) {
        if (ordinal <= zone.high) return zone;
    }
    return ZONES[10];
}

// One channel pair of audio as plain floats, and its mono sum for analysis.
struct Frames {
    std::vector<float> left, right;
    float mono(std::size_t f) const { return left[f] + right[f]; }
    std::size_t size() const { return left.size(); }
};

void append(Frames& frames, Sample& block) {
    const Sample::ChannelData& data = block.channelData();
    for (std::size_t f = 0; f < data[0].size(); ++f) {
        frames.left.push_back(static_cast<float>(data[0][f]));
        frames.right.push_back(static_cast<float>(data[1][f]));
    }
}

double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double step = 0;
    for (std::size_t f = from + 1; f < to; ++f) step = std::max(step, std::fabs(double{x[f]} - x[f - 1]));
    return step;
}

struct PlacedNote {
    int ordinal;
    double start;    // frame
    double duration; // seconds
};

class PianoEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto piano = HalcyraInstrument::builtInPiano();
        auto performance = std::make_shared<ListPerformance>();
        auto play = [&](int ordinal, double onset, double duration) {
            const auto placed = piano->realize(test::noteOf(ordinal, duration, VELOCITY, onset));
            if (!placed) {
                ADD_FAILURE() << "silent key " << ordinal;
                return 0.0;
            }
            performance->addElement(placed);
            return placed->start();
        };
        for (int ordinal : {48, 52, 55}) play(ordinal, 0, 1.0); // C major
        // The run: one key after the other, each alone. A key at a looping zone's root is held
        // until its loop has come round once.
        double onset = 1.5;
        for (int ordinal = 9; ordinal <= 96; ++ordinal) {
            const Zone& zone = zoneOf(ordinal);
            const double duration = ordinal == zone.root && zone.loopEnd > 0 ? zone.loopEnd / RATE + 0.15 : 0.4;
            _notes.push_back({ordinal, play(ordinal, onset, duration), duration});
            onset += duration + RELEASE + 0.05;
        }

        AudioPerformer performer(performance, AudioDescriptor(44100, 2));
        while (_rendered.size() < performance->frameCount() + 4096) {
            auto block = performer.getSample(4096);
            append(_rendered, *block);
            block->destroy();
        }
        for (const Zone& zone : ZONES) {
            ByteArray bytes = Piano().getWavSampleBytes(zone.name);
            auto recording = WaveFile::createSample(bytes);
            append(_recordings[zone.root], *recording);
            recording->destroy();
        }
    }
    static void TearDownTestSuite() {
        _notes.clear();
        _rendered = {};
        _recordings.clear();
    }

    static inline std::vector<PlacedNote> _notes;
    static inline Frames _rendered;
    static inline std::map<int, Frames> _recordings;
};

TEST_F(PianoEndToEnd, EveryKeySoundsAtItsRecordingsPitchTimesTheEqualTemperedRatio) {
    // From 50 ms into the note, about 280 ms, and the same stretch of the recording.
    constexpr std::size_t from = 2205, span = 12288;
    for (const PlacedNote& note : _notes) {
        SCOPED_TRACE(note.ordinal);
        const Zone& zone = zoneOf(note.ordinal);
        const double ratio = std::pow(2.0, (note.ordinal - zone.root) / 12.0);
        std::vector<float> played(span);
        for (std::size_t f = 0; f < span; ++f) played[f] = _rendered.mono(static_cast<std::size_t>(note.start) + from + f);
        const Frames& recording = _recordings.at(zone.root);
        std::vector<float> recorded(static_cast<std::size_t>(std::lround(span * ratio)));
        const auto recordedFrom = static_cast<std::size_t>(std::lround(from * ratio));
        for (std::size_t f = 0; f < recorded.size(); ++f) recorded[f] = recording.mono(recordedFrom + f);

        const double rough = AudioUtils::noteNumberToFrequency(note.ordinal + 12);
        const double playedPitch = test::fundamental(played, 0, played.size(), rough, RATE);
        const double recordedPitch = test::fundamental(recorded, 0, recorded.size(), rough / ratio, RATE);
        const double cents = 1200 * std::log2(playedPitch / recordedPitch / ratio);
        EXPECT_LT(std::fabs(cents), 1.0) << "played " << playedPitch << " Hz, recorded " << recordedPitch << " Hz";
    }
}

TEST_F(PianoEndToEnd, ARootNoteIsItsRecordingTimesItsGainUpToItsLoopAndRelease) {
    for (const PlacedNote& note : _notes) {
        const Zone& zone = zoneOf(note.ordinal);
        if (note.ordinal != zone.root) continue;
        SCOPED_TRACE(note.ordinal);
        const Frames& recording = _recordings.at(zone.root);
        const double held = std::floor(note.duration * RATE);
        const auto until = static_cast<std::size_t>(zone.loopStart > 0 ? std::min(zone.loopStart, held) : held);
        const auto start = static_cast<std::size_t>(note.start);
        double peak = 0, worst = 0;
        for (std::size_t f = 0; f < until; ++f) {
            for (std::vector<float> Frames::*channel : {&Frames::left, &Frames::right}) {
                const double expected = (recording.*channel)[f] * NOTE_GAIN;
                peak = std::max(peak, std::fabs(expected));
                worst = std::max(worst, std::fabs((_rendered.*channel)[start + f] - expected));
            }
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LE(worst, peak * 1e-6);
    }
}

TEST_F(PianoEndToEnd, LoopsComeRoundWithoutAStepLargerThanTheRecordingsOwn) {
    for (const Zone& zone : ZONES) {
        if (zone.loopEnd == 0) continue;
        SCOPED_TRACE(zone.name);
        const auto note = std::find_if(_notes.begin(), _notes.end(), [&](const PlacedNote& n) { return n.ordinal == zone.root; });
        ASSERT_NE(note, _notes.end());
        const auto start = static_cast<std::size_t>(note->start);
        const auto held = static_cast<std::size_t>(note->duration * RATE);
        ASSERT_GT(held, zone.loopEnd + 1000); // the loop came round
        const Frames& recording = _recordings.at(zone.root);
        for (std::vector<float> Frames::*channel : {&Frames::left, &Frames::right}) {
            const double own = largestStep(recording.*channel, 0, recording.size());
            const double played = largestStep(_rendered.*channel, start + static_cast<std::size_t>(zone.loopStart), start + held);
            EXPECT_LE(played / NOTE_GAIN, own * (1 + 1e-6));
            // Around the return, no step larger than the recording makes on either side of it.
            const auto loopStart = static_cast<std::size_t>(zone.loopStart);
            const auto loopEnd = static_cast<std::size_t>(zone.loopEnd);
            const double sides = std::max(largestStep(recording.*channel, loopEnd - 64, loopEnd),
                                          largestStep(recording.*channel, loopStart, loopStart + 64));
            const double seam = largestStep(_rendered.*channel, start + loopEnd - 64, start + loopEnd + 64);
            EXPECT_LE(seam / NOTE_GAIN, sides * 1.5);
        }
    }
}

TEST_F(PianoEndToEnd, NotesEndWithTheirReleaseAndTheChordLeavesHeadroom) {
    for (const PlacedNote& note : _notes) {
        SCOPED_TRACE(note.ordinal);
        const auto end = static_cast<std::size_t>(note.start + std::floor(note.duration * RATE) + std::floor(RELEASE * RATE));
        const auto releaseStart = static_cast<std::size_t>(note.start + std::floor(note.duration * RATE));
        double tail = 0, silence = 0;
        for (std::size_t f = releaseStart + 9000; f < end; ++f) tail = std::max(tail, std::fabs(double{_rendered.left[f]}));
        for (std::size_t f = end; f < end + 2000; ++f) silence = std::max(silence, std::fabs(double{_rendered.left[f]}));
        EXPECT_LT(tail, 0.01); // the release falls towards -96 dB
        EXPECT_EQ(silence, 0);
    }
    double chord = 0;
    for (std::size_t f = 0; f < static_cast<std::size_t>(1.25 * RATE); ++f) {
        chord = std::max({chord, std::fabs(double{_rendered.left[f]}), std::fabs(double{_rendered.right[f]})});
    }
    EXPECT_GT(chord, 0.05);
    EXPECT_LT(chord, 1.0);
}

// A long note plays the first frames of its pitch's shared rendering and renders only the rest
// itself: it must sound as the same note rendered alone from its first frame. Keys: roots of
// looping, decaying zones, keys shifted down and up inside them, and the top zone that neither
// loops nor decays. Blocks of 1000 frames put the seam inside a block. The only difference
// allowed is the rounding of the position where the note's own part starts (the shared
// rendering reaches it in 65,536 fixed-point steps, the note's own part starts at it exactly).
TEST(PianoLongNotes, ALongNoteReadFromTheSharedRenderingSoundsAsTheNoteRenderedAlone) {
    const auto piano = HalcyraInstrument::builtInPiano();
    const auto render = [&](int ordinal, bool useCache) {
        auto performance = std::make_shared<ListPerformance>();
        performance->addElement(piano->realize(test::noteOf(ordinal, 3.0), useCache));
        AudioPerformer performer(performance, AudioDescriptor(44100, 2));
        Frames frames;
        while (frames.size() < performance->frameCount()) {
            auto block = performer.getSample(1000);
            append(frames, *block);
            block->destroy();
        }
        return frames;
    };
    for (int ordinal : {18, 20, 16, 48, 53, 84, 85}) {
        SCOPED_TRACE(ordinal);
        piano->realize(test::noteOf(ordinal, 0.5)); // the shared rendering exists before the long note
        const Frames spliced = render(ordinal, true);
        const Frames alone = render(ordinal, false);
        ASSERT_EQ(spliced.size(), alone.size());
        double peak = 0, difference = 0, late = 0;
        for (std::size_t f = 0; f < alone.size(); ++f) {
            peak = std::max(peak, std::fabs(double{alone.left[f]}));
            difference = std::max({difference, std::fabs(double{spliced.left[f]} - alone.left[f]),
                                   std::fabs(double{spliced.right[f]} - alone.right[f])});
            if (f > 70000) late = std::max(late, std::fabs(double{alone.left[f]}));
        }
        EXPECT_GT(late, 1e-3 * peak); // the note still sounds past the seam
        EXPECT_LT(difference, 1e-5 * peak);
    }
}

} // namespace
} // namespace halcyra
