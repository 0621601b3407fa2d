// The built-in grand piano, measured on its own renders (float, C4 = ordinal 48): even
// where one recording's zone meets the next, sounding at once, its held notes living on as
// the recordings did.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/ReleaseSoundFilter.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/StreamingRecording.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "instruments/GrandPiano.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/SamplerSource.h"
#include "support/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

namespace halcyra {
namespace {

constexpr double RATE = 44100;
constexpr int A0 = 9;
constexpr int C8 = 96;

// The first seconds of one key's note as it is mixed (its level applied), channels summed;
// silence past the note's end.
std::vector<double> render(SampledInstrument& piano, int ordinal, double seconds, double velocity = 80,
                           double duration = 30) {
    const auto placed = piano.realize(test::noteOf(ordinal, duration, velocity));
    EXPECT_TRUE(placed) << ordinal;
    if (!placed) return {};
    const double frames = std::floor(seconds * RATE);
    auto block = placed->source()->getSample(std::min(frames, placed->source()->frameCount()));
    const double factor = std::pow(10.0, placed->gain / 20);
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (const auto& channel : block->channelData()) {
        for (std::size_t k = 0; k < channel.size(); ++k) out[k] += channel[k] * factor;
    }
    block->destroy();
    return out;
}

// Spectral centroid and A-weighted level (dB) of the first 300 ms.
struct Onset {
    double centroid;
    double level;
};

Onset onsetOf(const std::vector<double>& note) {
    constexpr std::size_t FRAMES = 13230, SIZE = 16384;
    const std::vector<double> power =
        test::powerSpectrum(std::vector<double>(note.begin(), note.begin() + FRAMES), SIZE);
    double moment = 0, total = 0, weighted = 0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double f = static_cast<double>(b) * RATE / SIZE;
        moment += f * power[b];
        total += power[b];
        weighted += power[b] * test::aWeightPower(f);
    }
    return {moment / total, 10 * std::log10(weighted)};
}

double frequencyOf(int ordinal) { return 440 * std::pow(2.0, (ordinal - 57) / 12.0); }

// The share of a note's energy in its partials 4 and up (above 3.5 f0) at frame at, in dB: a
// Hann-windowed 8192-frame spectrum.
double upperShare(const std::vector<double>& x, double rate, std::size_t at, double f0) {
    constexpr std::size_t SIZE = 8192;
    std::vector<double> window(SIZE);
    for (std::size_t k = 0; k < SIZE; ++k) {
        window[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / SIZE));
    }
    const std::vector<double> power = test::powerSpectrum(window, SIZE);
    double upper = 0, all = 0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        const double f = static_cast<double>(b) * rate / SIZE;
        if (f >= 0.5 * f0) all += power[b];
        if (f >= 3.5 * f0) upper += power[b];
    }
    return 10 * std::log10(upper / all);
}

const std::shared_ptr<SampledInstrument>& grand() {
    static const auto piano = HalcyraInstrument::builtInGrandPiano();
    return piano;
}

const SampleVelocityRange& zoneOf(int ordinal) {
    for (const auto& range : grand()->pitchRanges("normal")) {
        if (range->matchesPitch(Pitch(ordinal))) return *range->velocityMap.front();
    }
    throw std::logic_error("no zone");
}

// The energy above 2 kHz of a note's first 16,384 frames at most, in decibels.
double decibelsAbove2kHz(const std::vector<double>& note) {
    constexpr std::size_t SIZE = 16384;
    const std::vector<double> power = test::powerSpectrum(note, SIZE);
    double high = 0;
    for (std::size_t b = 0; b < power.size(); ++b) {
        if (static_cast<double>(b) * RATE / SIZE >= 2000) high += power[b];
    }
    return 10 * std::log10(high);
}

} // namespace

TEST(GrandPiano, CoversTheEightyEightKeysWithThirtyZonesOfOneRecordingEach) {
    const auto& ranges = grand()->pitchRanges("normal");
    ASSERT_EQ(ranges.size(), 30u);
    int next = A0;
    for (const auto& range : ranges) {
        EXPECT_EQ(range->minPitch->ordinal(), next);
        ASSERT_EQ(range->velocityMap.size(), 1u);
        next = range->maxPitch->ordinal() + 1;
    }
    EXPECT_EQ(next, C8 + 1);
    EXPECT_FALSE(grand()->realize(test::noteOf(A0 - 1, 1)));
    EXPECT_FALSE(grand()->realize(test::noteOf(C8 + 1, 1)));
}

TEST(GrandPiano, NeighbouringKeysAreEvenInTimbreAndLoudnessAcrossTheKeyboard) {
    std::vector<Onset> keys;
    for (int ordinal = A0; ordinal <= C8; ++ordinal) keys.push_back(onsetOf(render(*grand(), ordinal, 0.3)));
    std::vector<double> steps;
    for (std::size_t k = 1; k < keys.size(); ++k) {
        steps.push_back(std::fabs(12 * std::log2(keys[k].centroid / keys[k - 1].centroid)));
        EXPECT_LE(std::fabs(keys[k].level - keys[k - 1].level), 1.0) << "keys " << A0 + k - 1 << " to " << A0 + k;
    }
    std::partial_sort(steps.begin(), steps.begin() + 5, steps.end(), std::greater<>());
    const double fiveLargest = std::accumulate(steps.begin(), steps.begin() + 5, 0.0) / 5;
    RecordProperty("five_largest_centroid_steps_semitones", std::to_string(fiveLargest));
    EXPECT_LE(fiveLargest, 3.0) << "largest step " << steps[0];
}

TEST(GrandPiano, EveryKeyComesWithinTwentyDecibelsOfItsPeakInItsFirstFourMilliseconds) {
    for (int ordinal = A0; ordinal <= C8; ++ordinal) {
        const std::vector<double> note = render(*grand(), ordinal, 0.5);
        double peak = 0;
        for (double v : note) peak = std::max(peak, std::fabs(v));
        const auto reach = std::find_if(note.begin(), note.end(), [&](double v) { return std::fabs(v) >= 0.1 * peak; });
        EXPECT_LE(reach - note.begin(), 0.004 * RATE) << ordinal;
        EXPECT_LT(std::fabs(note.front()), 0.01 * peak) << ordinal; // no step at its first frame
    }
}

TEST(GrandPiano, HeldNotesChangeTheirTimbreOverTimeAsTheirRecordingsDo) {
    for (int ordinal : {24, 36, 48, 60, 72}) { // C2 to C6, each a zone's root: the note is its recording
        SCOPED_TRACE(ordinal);
        const std::vector<double> note = render(*grand(), ordinal, 7.7);
        const SampleVelocityRange& zone = zoneOf(ordinal);
        const auto streaming = std::dynamic_pointer_cast<StreamingRecording>(zone.source->generator());
        ASSERT_TRUE(streaming);
        streaming->decodeAll();
        const std::shared_ptr<Sample>& recording = streaming->sample();
        const std::vector<double>& recorded = recording->channelData()[0];
        const double recordedRate = recording->descriptor().rate();
        const double f0 = frequencyOf(ordinal);
        // Up to 7.5 s, or as long as the recording has sound (C6's: 6.07 s).
        const double recordedSeconds = (static_cast<double>(recorded.size()) - zone.start - 8192) / recordedRate;
        double lowest = 0, highest = -1000;
        for (double t = 2; t <= std::min(7.5, recordedSeconds); t += 0.5) {
            const double played = upperShare(note, RATE, static_cast<std::size_t>(t * RATE), f0);
            const double own = upperShare(recorded, recordedRate, zone.start + static_cast<std::size_t>(t * recordedRate), f0);
            EXPECT_NEAR(played, own, 3.0) << t << " s";
            lowest = std::min(lowest, played);
            highest = std::max(highest, played);
        }
        EXPECT_GT(highest - lowest, 0.5); // it moves: a frozen loop would hold it
    }
}

TEST(GrandPiano, AHeldNoteDecaysOnSmoothlyPastItsRecordingsEnd) {
    const SampleVelocityRange& zone = zoneOf(48); // C4, whose recording is looped at 9 s
    ASSERT_GT(zone.loopEnd, 0u);
    const std::vector<double> note = render(*grand(), 48, 16);
    // Levels of whole seconds, which average out the beating of the strings (the recording's own
    // level swings by 4 dB from one half second to the next).
    auto levelAt = [&](double t) {
        double sum = 0;
        const auto first = static_cast<std::size_t>(t * RATE), frames = static_cast<std::size_t>(RATE);
        for (std::size_t k = first; k < first + frames; ++k) sum += note[k] * note[k];
        return 10 * std::log10(sum / static_cast<double>(frames));
    };
    double previous = levelAt(8); // the loop starts at 8.4 s
    for (double t = 9; t <= 15; t += 1) {
        const double level = levelAt(t);
        EXPECT_LT(std::fabs(level - previous), 3.0) << t << " s";
        previous = level;
    }
    EXPECT_LT(levelAt(15), levelAt(9) - 3); // and still falls, at the rate its recording fell
    // No click where the loop returns: no frame-to-frame step larger than the note's own.
    auto largestStep = [&](double from, double to) {
        double largest = 0;
        for (auto k = static_cast<std::size_t>(from * RATE); k < static_cast<std::size_t>(to * RATE); ++k) {
            largest = std::max(largest, std::fabs(note[k + 1] - note[k]));
        }
        return largest;
    };
    EXPECT_LE(largestStep(8.5, 15.9), largestStep(7, 8.2));
}

TEST(GrandPiano, KeysAboveE6HaveNoDamperAndRingOnAfterTheirNoteUntilTheirSoundEnds) {
    ASSERT_TRUE(grand()->damperHighPitch);
    EXPECT_EQ(grand()->damperHighPitch->ordinal(), 76); // E6
    EXPECT_TRUE(grand()->hasDamper(Pitch(76)));
    EXPECT_FALSE(grand()->hasDamper(Pitch(77)));
    EXPECT_FALSE(HalcyraInstrument::builtInPiano()->damperHighPitch); // a document without one: every key damped
    // A quarter-second note: a damped key ends with its release fade, an undamped one rings on.
    auto level = [](const std::vector<double>& x, double from, double to) {
        double sum = 0;
        for (auto k = static_cast<std::size_t>(from * RATE); k < static_cast<std::size_t>(to * RATE); ++k) sum += x[k] * x[k];
        return 10 * std::log10(sum / ((to - from) * RATE) + 1e-30);
    };
    for (const auto& [ordinal, rings] : std::vector<std::pair<int, bool>>{{76, false}, {77, true}, {84, true}, {96, true}}) {
        SCOPED_TRACE(ordinal);
        const auto placed = grand()->realize(test::noteOf(ordinal, 0.25, 80));
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->source()->frameCount() > 2 * RATE, rings) << placed->source()->frameCount();
        const std::vector<double> note = render(*grand(), ordinal, 2, 80, 0.25);
        const double onset = level(note, 0, 0.25);
        if (rings) {
            EXPECT_GT(level(note, 1, 1.5), onset - 30); // still ringing a second after the note
        } else {
            EXPECT_LT(level(note, 0.75, 0.8), onset - 90); // faded out, and its release sound over, after it
        }
    }
}

// Every note of an undamped key rings alike, however long its key is held: the key's shared
// rendering holds its whole ring, far more than the cache's frames, and a note read from it
// sounds as the note's own uncached chain does to its end.
TEST(GrandPiano, AnUndampedKeysNotesShareMoreOfTheirRing) {
    const auto piano = HalcyraInstrument::builtInGrandPiano();
    piano->spliceLongNotes = true;
    constexpr int C7 = 84;
    const PerformableNote note = test::noteOf(C7, 0.2, 80); // velocity 80: no shelf in either chain
    const double frames = piano->getAudioSource(note, false)->frameCount();
    const auto spliced = piano->getAudioSource(note)->getSample(frames);
    const auto own = piano->getAudioSource(note, false)->getSample(frames);
    const auto& a = spliced->channelData()[0];
    const auto& b = own->channelData()[0];
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 1e-6) << "frame " << k;
    const auto& range = piano->pitchRanges("normal");
    const auto zone = std::find_if(range.begin(), range.end(), [](const auto& r) { return r->matchesPitch(Pitch(C7)); });
    ASSERT_NE(zone, range.end());
    const auto& rendering = (*zone)->velocityMap.front()->sourceCache.at(C7);
    EXPECT_EQ(rendering->frameCount(), rendering->source()->frameCount());
    EXPECT_GT(rendering->frameCount(), 2 * piano->cacheFrames());
}

// A harder strike sounds brighter as well as louder: the document's velocity brightness, taken
// from the high band of each pitch's shared rendering.
TEST(GrandPiano, AHarderStrikeSoundsBrighterAsWellAsLouder) {
    EXPECT_GT(grand()->velocityBrightness, 0);
    // C4's first 300 ms: centroid, energy above 2 kHz and A-weighted level, from velocity 16 to 127.
    auto measure = [&](SampledInstrument& piano, double velocity) {
        const std::vector<double> note = render(piano, 48, 0.3, velocity);
        const Onset onset = onsetOf(note);
        return std::tuple{onset.centroid, decibelsAbove2kHz(note), onset.level};
    };
    const auto [softCentroid, softHigh, softLevel] = measure(*grand(), 16);
    const auto [middleCentroid, middleHigh, middleLevel] = measure(*grand(), 64);
    const auto [hardCentroid, hardHigh, hardLevel] = measure(*grand(), 127);
    RecordProperty("centroids_hz", std::to_string(softCentroid) + " " + std::to_string(middleCentroid) + " " +
                                       std::to_string(hardCentroid));
    RecordProperty("centroid_rise_semitones", std::to_string(12 * std::log2(hardCentroid / softCentroid)));
    RecordProperty("above_2khz_rise_db", std::to_string(hardHigh - softHigh));
    RecordProperty("level_range_db", std::to_string(hardLevel - softLevel));
    EXPECT_GT(middleCentroid, softCentroid);
    EXPECT_GT(hardCentroid, middleCentroid);
    EXPECT_GE(12 * std::log2(hardCentroid / softCentroid), 10.0);
    EXPECT_GE(hardHigh - softHigh, 20.0);
    EXPECT_NEAR(hardLevel - softLevel, 31.5, 3.0);
    // Without it: loudness alone changes.
    const auto plain = HalcyraInstrument::builtInGrandPiano();
    plain->velocityBrightness = 0;
    EXPECT_NEAR(12 * std::log2(std::get<0>(measure(*plain, 127)) / std::get<0>(measure(*plain, 16))), 0.0, 0.05);
}

// What a key-up adds: the same note from an instrument whose release sounds are silent, taken
// away. Its energy in dB, and the share of it below 300 Hz.
double energyOf(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last) {
    return std::accumulate(first, last, 0.0, [](double sum, double v) { return sum + v * v; });
}

struct ReleaseSound {
    double level;
    double lowShare;
};

ReleaseSound releaseOf(int ordinal, double velocity, double held) {
    static const auto silent = [] {
        auto instrument = HalcyraInstrument::builtInGrandPiano();
        instrument->releaseGain = -std::numeric_limits<double>::infinity();
        return instrument;
    }();
    const std::vector<double> with = render(*grand(), ordinal, held + 1, velocity, held);
    const std::vector<double> without = render(*silent, ordinal, held + 1, velocity, held);
    std::vector<double> added(with.size());
    for (std::size_t k = 0; k < added.size(); ++k) added[k] = with[k] - without[k];
    const std::vector<double> power = test::powerSpectrum(added, 1 << 17);
    double all = 0, low = 0;
    for (std::size_t b = 1; b < power.size(); ++b) {
        all += power[b];
        if (static_cast<double>(b) * RATE / (1 << 17) < 300) low += power[b];
    }
    const auto split = added.begin() + static_cast<std::ptrdiff_t>(held * RATE);
    EXPECT_EQ(energyOf(added.begin(), split), 0) << "the release sounds before its key comes up";
    return {10 * std::log10(energyOf(split, added.end())), low / all};
}

TEST(GrandPiano, AKeyUpSoundsTheDamperFollowingTheVelocityAndHowLongTheKeyWasHeld) {
    const ReleaseSound loud = releaseOf(48, 100, 0.5);
    EXPECT_GT(loud.lowShare, 0.5); // a thump, mostly below 300 Hz
    // Against the note's own first 300 ms: audible, far below it.
    const std::vector<double> onset = render(*grand(), 48, 0.3, 100);
    const double note = 10 * std::log10(energyOf(onset.begin(), onset.end()));
    EXPECT_GT(loud.level, note - 40);
    EXPECT_LT(loud.level, note - 20);
    EXPECT_NEAR(releaseOf(48, 60, 0.5).level, loud.level - 10, 0.2); // 0.25 dB a step, as the note
    EXPECT_NEAR(releaseOf(48, 100, 4.5).level,
                loud.level + ReleaseSoundFilter::holdDecibels(4.5) - ReleaseSoundFilter::holdDecibels(0.5), 0.2);
    EXPECT_LT(releaseOf(48, 100, 4.5).level, loud.level - 6);
}

TEST(GrandPiano, TheSoftPedalDarkensANote) {
    // C4's first 300 ms at velocity 90 with and without the soft pedal: its level above 2 kHz
    // falls by about the shelf's 9 dB less what the level gives back, its A-weighted level by
    // less, its centroid lower.
    auto measure = [](bool soft) {
        PerformableNote note = test::noteOf(48, 30, 90);
        note.softPedal = soft;
        const auto placed = grand()->realize(note);
        auto block = placed->source()->getSample(13230);
        const std::vector<double> x = block->channelData()[0];
        block->destroy();
        const Onset onset = onsetOf(x);
        return std::tuple{decibelsAbove2kHz(x), onset.level, onset.centroid};
    };
    const auto [openHigh, openLevel, openCentroid] = measure(false);
    const auto [softHigh, softLevel, softCentroid] = measure(true);
    EXPECT_NEAR(openHigh - softHigh, 9 * (1 - SampledInstrument::BRIGHTNESS_LOUDNESS_SHARE), 1.0);
    EXPECT_GT(openLevel - softLevel, 0.5);
    EXPECT_LT(openLevel - softLevel, openHigh - softHigh);
    EXPECT_LT(softCentroid, openCentroid * 0.9);
}

} // namespace halcyra
