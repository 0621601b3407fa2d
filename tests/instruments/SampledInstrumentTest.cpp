/*
 * Checks which chain of audio sources a SampledInstrument builds for a note, and the gain, start
 * and length that the note gets. The tests take a chain from getAudioSource, or a placed source
 * from realize, then step inwards with below and samplerOf and compare the links by type, by
 * identity or by number. One group shares a single piano, whose settings and per-pitch renderings
 * outlive each test, so a setting changed there is put back within the same test. The other group
 * gets a new small instrument per test and can change it freely. Comparing two caches by their
 * source() shows whether they read the same rendering.
 */
#include "instruments/SampledInstrument.h"

#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/filters/DecayFilter.h"
#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/generators/FadeEnvelopeGenerator.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/sources/SplicedSource.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "instruments/Piano.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using test::below;
using test::errorOf;
using test::noteOf;
using test::samplerOf;

// The piano as the application builds it, shared by the tests that only read it.
class BuiltPiano : public ::testing::Test {
protected:
    // Runs once for the whole group, so a pitch rendered into a zone's cache by one test is still
    // there for the next. A test that needs an empty cache belongs with SmallInstrument instead.
    static void SetUpTestSuite() { _piano = HalcyraInstrument::createInstrument(pianoDocument(), std::make_shared<Piano>()); }
    static void TearDownTestSuite() { _piano.reset(); }
    static std::string_view pianoDocument() {
        // The returned view copies nothing, so the storage that `bytes` refers to has to outlive
        // this function.
        const auto bytes = Piano::specification();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    // The template sampler of the zone rooted at that ordinal.
    static std::shared_ptr<SamplerSource> templateAt(int root) {
        // Looks only at the "normal" zones and takes the first velocity entry of the matching one.
        // The match is on the root, not the span: 48 finds a zone, while 50, which sounds from
        // that same zone, does not.
        for (const auto& range : _piano->pitchRanges("normal")) {
            if (range->rootPitch == Pitch(root)) return range->velocityMap.at(0)->source;
        }
        // Callers dereference the result at once, so they must pass an ordinal that is some zone's
        // root, such as 48, 54 or 84.
        return nullptr;
    }
    static inline std::shared_ptr<SampledInstrument> _piano;
};

// A note on the zone's root needs no shift, so the factor is exactly 1. The sampler in the chain
// shares the template's generator but is a different object, so a note's own settings do not land
// on the template.
TEST_F(BuiltPiano, MiddleCSoundsFromItsOwnRecordingUnshiftedThroughTheCache) {
    const auto chain = _piano->getAudioSource(noteOf(48, 0.5));
    ASSERT_TRUE(chain);
    ASSERT_TRUE(std::dynamic_pointer_cast<FadeOutFilter>(chain));
    const auto cache = std::dynamic_pointer_cast<CacheFilter>(below(chain));
    ASSERT_TRUE(cache);
    ASSERT_TRUE(std::dynamic_pointer_cast<DecayFilter>(below(cache)));
    const auto sampler = samplerOf(chain);
    ASSERT_TRUE(sampler);
    EXPECT_EQ(sampler->frequencyShift, 1);
    EXPECT_EQ(sampler->generator(), templateAt(48)->generator());
    EXPECT_NE(sampler, templateAt(48));
}

// The shift is 2 to the power of semitones above the root over 12: ordinal 57 lies 3 above root
// 54, which gives 2^(3/12), about 1.189.
TEST_F(BuiltPiano, ANoteBetweenRootsIsShiftedFromTheZoneBelowIt) {
    const auto sampler = samplerOf(_piano->getAudioSource(noteOf(57, 0.5))); // A4 in the F#4 zone
    ASSERT_TRUE(sampler);
    EXPECT_EQ(sampler->generator(), templateAt(54)->generator());
    EXPECT_NEAR(sampler->frequencyShift, std::pow(2.0, 3.0 / 12), 1e-12);
}

TEST_F(BuiltPiano, NotesUpTo65536FramesWithTheReleaseShareOneCachePerPitch) {
    const auto cached = _piano->getAudioSource(noteOf(50, 1.2)); // (1.2 + 0.25) s = 63,945 frames
    // A different duration and velocity on the same pitch must still find the same rendering, so
    // neither may be part of the cache key.
    const auto again = _piano->getAudioSource(noteOf(50, 0.3, 30));
    const auto other = _piano->getAudioSource(noteOf(51, 1.2));
    const auto first = std::dynamic_pointer_cast<CacheFilter>(below(cached));
    const auto second = std::dynamic_pointer_cast<CacheFilter>(below(again));
    const auto third = std::dynamic_pointer_cast<CacheFilter>(below(other));
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first, second); // each note reads a clone of its own ...
    EXPECT_EQ(first->source(), second->source()); // ... of the one rendering of its pitch
    EXPECT_NE(first->source(), third->source());
    // Passing false bypasses the cache even though this pitch has been rendered by now: the decay
    // sits directly under the fade.
    const auto uncached = _piano->getAudioSource(noteOf(50, 1.2), false);
    EXPECT_TRUE(std::dynamic_pointer_cast<DecayFilter>(below(uncached)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SamplerSource>(below(below(uncached))));

    // The cache belongs to the zone's velocity entry and is keyed by pitch ordinal, so both
    // pitches played above have one entry each here.
    const auto zone = _piano->pitchRanges("normal").at(6)->velocityMap.at(0); // C4..F4
    EXPECT_EQ(zone->sourceCache.count(50), 1u);
    EXPECT_EQ(zone->sourceCache.count(51), 1u);
}

// The kinds of a chain's links, outermost first, down to its first link that is not a filter.
std::vector<std::string> kindsOf(AudioSourcePtr source) {
    std::vector<std::string> kinds;
    // Ends when below gives null, which is how a link with nothing beneath it stops the walk. That
    // link is still named, so a sampler or a splice is the last entry of the list.
    for (; source; source = below(source)) {
        if (std::dynamic_pointer_cast<FadeOutFilter>(source)) kinds.emplace_back("fade");
        else if (std::dynamic_pointer_cast<CacheFilter>(source)) kinds.emplace_back("cache");
        else if (std::dynamic_pointer_cast<DecayFilter>(source)) kinds.emplace_back("decay");
        else if (std::dynamic_pointer_cast<SamplerSource>(source)) kinds.emplace_back("sampler");
        else if (std::dynamic_pointer_cast<SplicedSource>(source)) kinds.emplace_back("spliced");
        else kinds.emplace_back("other");
    }
    return kinds;
}

// With the piano's release of 0.25 s, a plain note is cached while duration plus release fit
// 65,536 frames: up to 1.236 s at C4. Longer ones take the uncached chain unless the instrument
// splices long notes.
TEST_F(BuiltPiano, ChainsAcrossTheCacheBoundary) {
    using Kinds = std::vector<std::string>;
    const Kinds cached{"fade", "cache", "decay", "sampler"};
    const Kinds uncached{"fade", "decay", "sampler"};
    const Kinds spliced{"fade", "spliced"};
    // C8 is C7's recording an octave up, read once (no loop, no decay): its 194,040 frames at
    // double speed are 97,020, shorter than the note and its release.
    const double c8 = std::ceil(templateAt(84)->generator()->frameCount() / 2);
    struct Case {
        int ordinal;
        double duration;
        Kinds chain;
        double frames;
        Kinds splicedChain; // with spliceLongNotes
    };
    // Duration and release are each cut to whole frames before they are added. At 1.236 s that is
    // 54,507 + 11,025 = 65,532 frames, which fits 65,536; at 1.237 s it is 54,551 + 11,025 =
    // 65,576, which does not. The two cases therefore pin the boundary from both sides.
    const Case cases[] = {
        {48, 0.5, cached, 22050 + 11025, cached},
        {48, 1.2, cached, 52920 + 11025, cached},
        {48, 1.236, cached, 54507 + 11025, cached},
        {48, 1.237, uncached, 54551 + 11025, spliced},
        {48, 1.3, uncached, 57330 + 11025, spliced},
        {48, 3.0, uncached, 132300 + 11025, spliced},
        {96, 3.0, {"fade", "sampler"}, c8, spliced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ordinal " << c.ordinal << ", " << c.duration << " s");
        const auto chain = _piano->getAudioSource(noteOf(c.ordinal, c.duration));
        EXPECT_EQ(kindsOf(chain), c.chain);
        EXPECT_EQ(chain->frameCount(), c.frames);
        EXPECT_EQ(_piano->realize(noteOf(c.ordinal, c.duration))->source()->frameCount(), c.frames);
        // The flag is read while the chain is being built, so it can go back at once and the chain
        // stays spliced. Leaving it set would change the plain chains of the next case and of
        // later tests on the shared piano.
        _piano->spliceLongNotes = true;
        const auto faster = _piano->getAudioSource(noteOf(c.ordinal, c.duration));
        _piano->spliceLongNotes = false;
        EXPECT_EQ(kindsOf(faster), c.splicedChain);
        EXPECT_EQ(faster->frameCount(), c.frames);
    }
    // The expected length above is computed from the recording itself, so this pins it to a fixed
    // number as well.
    EXPECT_EQ(c8, 97020);
}

TEST_F(BuiltPiano, TheCacheLimitIsReadWhenANoteIsRealized) {
    // MAX_CACHE is static and so applies to every instrument. It is restored before the first
    // expectation, and the last check needs the old value: the same note at the same pitch is
    // cached again.
    const double saved = CacheFilter::MAX_CACHE;
    CacheFilter::MAX_CACHE = 60000; // a 1.2 s note's 63,945 frames no longer fit
    const auto chain = _piano->getAudioSource(noteOf(49, 1.2));
    const auto placed = _piano->realize(noteOf(49, 1.2));
    CacheFilter::MAX_CACHE = saved;
    EXPECT_EQ(kindsOf(chain), (std::vector<std::string>{"fade", "decay", "sampler"}));
    EXPECT_EQ(kindsOf(placed->source()), (std::vector<std::string>{"fade", "decay", "sampler"}));
    EXPECT_EQ(kindsOf(_piano->getAudioSource(noteOf(49, 1.2))),
              (std::vector<std::string>{"fade", "cache", "decay", "sampler"}));
}

TEST_F(BuiltPiano, ALongSplicedNotePlaysThePitchsRenderingThenItsOwnSamplerPastIt) {
    _piano->spliceLongNotes = true;
    // A 1.2 s note fits the cache and so exposes the pitch's shared rendering; the 1.3 s note is
    // too long for it and gets spliced. Both use ordinal 52, since the renderings are kept per
    // pitch.
    const auto cached = _piano->getAudioSource(noteOf(52, 1.2));
    const auto longer = _piano->getAudioSource(noteOf(52, 1.3));
    _piano->spliceLongNotes = false;
    const auto shared = std::dynamic_pointer_cast<CacheFilter>(below(cached));
    const auto spliced = std::dynamic_pointer_cast<SplicedSource>(below(longer));
    ASSERT_TRUE(shared && spliced);
    const auto head = std::dynamic_pointer_cast<CacheFilter>(spliced->head());
    ASSERT_TRUE(head);
    // The head is a cache filter of its own over the shared rendering, so a long note adds no
    // second rendering of its pitch.
    EXPECT_EQ(head->source(), shared->source());
    EXPECT_EQ(spliced->split(), 65536);
    const auto tail = samplerOf(spliced->tail());
    ASSERT_TRUE(tail);
    EXPECT_NE(tail, samplerOf(shared->source()));
    // The sampler moves through the recording by the shift for each output frame. At ordinal 52, 4
    // semitones above its root, the shift is about 1.26, so after 65,536 output frames the tail
    // has to begin near recording frame 82,570. The position is fractional and must not be
    // rounded, or the two parts would not line up.
    EXPECT_DOUBLE_EQ(tail->firstFrame, 65536 * samplerOf(shared->source())->frequencyShift);
    EXPECT_EQ(spliced->frameCount(), shared->source()->frameCount());
}

TEST_F(BuiltPiano, LevelsAreInstrumentZoneAdjustmentAndAQuarterDecibelPerVelocity) {
    // A quarter decibel per velocity step: from 0 to 100 adds 25 dB, taking -9.5 to 15.5, and from
    // 0 to 127 adds 31.75 dB, giving 22.25. The start of 1.5 s becomes frame 66,150 at 44,100 Hz.
    for (auto [velocity, gain] : {std::pair{100.0, 15.5}, std::pair{0.0, -9.5}, std::pair{127.0, 22.25}}) {
        const auto placed = _piano->realize(noteOf(60, 0.5, velocity, 1.5));
        ASSERT_TRUE(placed);
        EXPECT_DOUBLE_EQ(placed->gain, gain) << velocity;
        EXPECT_EQ(placed->pan, 0);
        EXPECT_EQ(placed->start(), 66150);
    }
    const double saved = SampledInstrument::GAIN_ADJUST;
    // The adjustment is read each time a note is realized, so changing it affects a piano that is
    // already built. It is static too, and has to be restored for the other tests.
    SampledInstrument::GAIN_ADJUST = -20;
    EXPECT_DOUBLE_EQ(_piano->realize(noteOf(60, 0.5))->gain, 9.5);
    SampledInstrument::GAIN_ADJUST = saved;
}

// The piano's zones cover ordinals 9 to 96 inclusive, so 8 and 97 are the nearest misses. Such a
// pitch is no error: both methods return null, and callers have to check for it.
TEST_F(BuiltPiano, PitchesOffTheKeyboardAreSilent) {
    for (int ordinal : {8, 97, -1, 200}) {
        EXPECT_EQ(_piano->getAudioSource(noteOf(ordinal, 0.5)), nullptr) << ordinal;
        EXPECT_EQ(_piano->realize(noteOf(ordinal, 0.5)), nullptr) << ordinal;
    }
    EXPECT_TRUE(_piano->realize(noteOf(9, 0.5)));
    EXPECT_TRUE(_piano->realize(noteOf(96, 0.5)));
}

// The piano has no staccato zones, so the note borrows the normal recording at its root, but the
// decay sits directly under the fade with no cache between, although 0.5 s would fit.
TEST_F(BuiltPiano, AnArticulationWithoutZonesFallsBackToNormalZonesUncached) {
    PerformableNote note = noteOf(48, 0.5);
    note.articulation = std::make_shared<PerformableNoteArticulation>(PerformableNoteArticulation::STACCATO);
    const auto chain = _piano->getAudioSource(note);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(std::dynamic_pointer_cast<DecayFilter>(below(chain)));
    EXPECT_EQ(samplerOf(chain)->generator(), templateAt(48)->generator());
}

TEST_F(BuiltPiano, TheDecayStartsAtTheLoopStartWhateverTheShift) {
    const auto decay = std::dynamic_pointer_cast<DecayFilter>(below(_piano->getAudioSource(noteOf(20, 3.0), false)));
    ASSERT_TRUE(decay); // F#1 zone: loop start 47131, decay 30 s
    // Ordinal 20 is shifted up 2 semitones and so reaches the loop sooner than 47,131 output
    // frames, yet the decay start is not divided by the shift: it stays at 47,131 / 44,100, about
    // 1.07 s.
    EXPECT_DOUBLE_EQ(decay->fadeStart(), 47131.0 / 44100);
    EXPECT_DOUBLE_EQ(decay->fadeDuration(), 30);
    // A long spliced note's own part past the shared rendering starts 65,536 frames into the decay.
    _piano->spliceLongNotes = true;
    const auto spliced = std::dynamic_pointer_cast<SplicedSource>(below(_piano->getAudioSource(noteOf(20, 3.0))));
    _piano->spliceLongNotes = false;
    ASSERT_TRUE(spliced);
    const auto tail = std::dynamic_pointer_cast<DecayFilter>(spliced->tail());
    ASSERT_TRUE(tail);
    // The start is negative, about -0.42 s, because the tail's clock begins at the split, 18,405
    // frames after the decay set in. With a start of 0 the level would jump back up at the splice.
    EXPECT_DOUBLE_EQ(tail->fadeStart(), (47131.0 - 65536) / 44100);
    EXPECT_DOUBLE_EQ(tail->fadeDuration(), 30);
    // The C7 zone neither loops nor decays.
    EXPECT_TRUE(std::dynamic_pointer_cast<SamplerSource>(below(_piano->getAudioSource(noteOf(90, 3.0), false))));
}

TEST_F(BuiltPiano, OneReleaseEnvelopeServesEveryNote) {
    // An instrument has no release envelope before it has played a note, so one is requested
    // first. That keeps this test independent of which others have run.
    _piano->getAudioSource(noteOf(30, 0.2));
    const auto envelope = _piano->releaseGenerator();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->frameCount(), std::floor(0.25 * 44100));
    const auto a = std::dynamic_pointer_cast<FadeOutFilter>(_piano->getAudioSource(noteOf(40, 0.2)));
    const auto b = std::dynamic_pointer_cast<FadeOutFilter>(_piano->getAudioSource(noteOf(70, 2.0)));
    ASSERT_TRUE(a && b);
    // The envelope holds only the shape of the release. Where it begins is kept in each note's own
    // filter, as the note's duration, which lets notes of 0.2 s and 2 s share one object.
    EXPECT_EQ(a->envelope(), envelope);
    EXPECT_EQ(b->envelope(), envelope);
    EXPECT_DOUBLE_EQ(b->fadeStart(), 2.0);
    EXPECT_EQ(_piano->releaseGenerator(), envelope);
}

// Instruments over a few of the piano's recordings, for tests that change settings.
class SmallInstrument : public ::testing::Test {
protected:
    SmallInstrument() : _instrument(std::make_shared<Piano>()) {
        _instrument.release = 0.25;
        // One zone rooted at 48 for ordinals 48 to 53 and velocities 0 to 127, looping from frame
        // 50,867 to 73,483, with no tuning of its own and a decay of 25.
        _instrument.addSample("C4.wav", nullptr, Pitch(48), Pitch(48), Pitch(53), 0, 127, 0, 50867, 73483, 0, 25);
    }
    SampledInstrument _instrument;
};

TEST_F(SmallInstrument, StartsEmptyWithItsDefaults) {
    const SampledInstrument empty(std::make_shared<Piano>());
    EXPECT_EQ(empty.gain, 0);
    EXPECT_EQ(empty.release, 0.1);
    EXPECT_EQ(empty.masterTuning, 0);
    EXPECT_EQ(empty.legatoOffset, 0);
    EXPECT_TRUE(empty.pitchRanges("normal").empty());
    EXPECT_EQ(empty.releaseGenerator(), nullptr);
}

TEST_F(SmallInstrument, TuningsInCentsScaleTheShift) {
    _instrument.masterTuning = 100;
    // 100 cents are one semitone, a factor of about 1.059. The tuning has to be set before this
    // first note, because a cached pitch keeps its shift.
    EXPECT_NEAR(samplerOf(_instrument.getAudioSource(noteOf(48, 0.5)))->frequencyShift, std::pow(2.0, 1.0 / 12), 1e-12);

    SampledInstrument detuned(std::make_shared<Piano>());
    detuned.masterTuning = 100;
    detuned.addSample("C4.wav", nullptr, Pitch(48), Pitch(48), Pitch(53), 0, 127, 0, 0, 0, -250);
    // The instrument's 100 cents and the zone's -250 add up to -150, applied on top of the 2
    // semitones above the root: 2^(2/12) times 2^(-150/1200), about 1.029.
    EXPECT_NEAR(samplerOf(detuned.getAudioSource(noteOf(50, 0.5)))->frequencyShift,
                std::pow(2.0, 2.0 / 12) * std::pow(2.0, -150.0 / 1200), 1e-12);
    detuned.masterTuning = 250; // cancels the zone's tuning: no correction at all ...
    EXPECT_NEAR(samplerOf(detuned.getAudioSource(noteOf(51, 0.5)))->frequencyShift, std::pow(2.0, 3.0 / 12), 1e-12);
    // ... but a pitch already cached keeps the shift it was rendered with.
    EXPECT_NEAR(samplerOf(detuned.getAudioSource(noteOf(50, 0.5)))->frequencyShift,
                std::pow(2.0, 2.0 / 12) * std::pow(2.0, -150.0 / 1200), 1e-12);
    // Without the cache the sampler is set up anew and so follows the current tuning.
    EXPECT_NEAR(samplerOf(detuned.getAudioSource(noteOf(50, 0.5), false))->frequencyShift, std::pow(2.0, 2.0 / 12),
                1e-12);
}

TEST_F(SmallInstrument, LegatoNotesStartAtTheLegatoOffsetUncached) {
    _instrument.legatoOffset = 1000;
    PerformableNote note = noteOf(48, 0.5);
    note.articulation = std::make_shared<PerformableNoteArticulation>(PerformableNoteArticulation::LEGATO);
    const auto chain = _instrument.getAudioSource(note);
    EXPECT_FALSE(std::dynamic_pointer_cast<CacheFilter>(below(chain)));
    EXPECT_EQ(samplerOf(chain)->firstFrame, 1000);
    // The offset is still set here, but a plain note starts at frame 0: it applies to legato notes
    // only.
    EXPECT_EQ(samplerOf(_instrument.getAudioSource(noteOf(48, 0.5)))->firstFrame, 0);
}

TEST_F(SmallInstrument, UseCacheFalseOrModulationsTakeTheUncachedPath) {
    EXPECT_FALSE(std::dynamic_pointer_cast<CacheFilter>(below(_instrument.getAudioSource(noteOf(48, 0.5), false))));

    // Does nothing when realized, which shows that the mere presence of a modulation rules out the
    // cache. A shared rendering could not carry one note's own modulation.
    class NoBend : public IPerformableModulation {
    public:
        void realize(IModulationData&) override {}
    };
    PerformableNote note = noteOf(48, 0.5);
    note.pitchModulations.push_back(std::make_shared<NoBend>());
    const auto chain = _instrument.getAudioSource(note);
    EXPECT_FALSE(std::dynamic_pointer_cast<CacheFilter>(below(chain)));
    ASSERT_EQ(samplerOf(chain)->pitchModulations.size(), 1u);
    EXPECT_EQ(samplerOf(chain)->pitchModulations[0], note.pitchModulations[0]);
    // The uncached path must not fill the cache either. The instrument is new for this test, so an
    // empty map proves that neither call left a rendering behind.
    EXPECT_TRUE(_instrument.pitchRanges("normal")[0]->velocityMap[0]->sourceCache.empty());
}

TEST_F(SmallInstrument, ARootInsideAnEarlierSpanJoinsItsRange) {
    SampledInstrument bass(std::make_shared<Piano>());
    bass.addSample("C1.wav", nullptr, Pitch(12), Pitch(9), Pitch(17), 0, 127);
    // Root 16 lies inside the first range's span of 9 to 17, so this becomes a second velocity
    // entry there instead of a new range.
    bass.addSample("C2.wav", nullptr, Pitch(16), Pitch(30), Pitch(40), 0, 127); // root E1, own span ignored
    ASSERT_EQ(bass.pitchRanges("normal").size(), 1u);
    const auto range = bass.pitchRanges("normal")[0];
    EXPECT_EQ(range->rootPitch, Pitch(12));
    EXPECT_EQ(range->minPitch, Pitch(9));
    EXPECT_EQ(range->maxPitch, Pitch(17));
    ASSERT_EQ(range->velocityMap.size(), 2u);
    // Both entries accept velocities 0 to 127, and the first one added wins. The shift is counted
    // from the range's root 12, so ordinal 16 plays 4 semitones up although a recording with root
    // 16 was added.
    for (int ordinal : {9, 16, 17}) {
        const auto sampler = samplerOf(bass.getAudioSource(noteOf(ordinal, 0.5)));
        EXPECT_EQ(sampler->generator(), range->velocityMap[0]->source->generator()) << ordinal;
        EXPECT_NEAR(sampler->frequencyShift, std::pow(2.0, (ordinal - 12) / 12.0), 1e-12) << ordinal;
    }
    // Ordinal 30 lies only in the span that was ignored, so it stays silent.
    EXPECT_EQ(bass.getAudioSource(noteOf(30, 0.5)), nullptr);
    // A root outside every span, or another articulation, makes a range of its own.
    bass.addSample("C2.wav", nullptr, Pitch(24), Pitch(18), Pitch(29));
    bass.addSample("C4.wav", std::make_shared<PerformableNoteArticulation>("staccato"), Pitch(12), Pitch(9), Pitch(17));
    EXPECT_EQ(bass.pitchRanges("normal").size(), 2u);
    EXPECT_EQ(bass.pitchRanges("staccato").size(), 1u);
}

TEST_F(SmallInstrument, NotesOfAnotherArticulationUseItsZonesFirst) {
    _instrument.addSample("Fs4.wav", std::make_shared<PerformableNoteArticulation>("staccato"), Pitch(48), Pitch(48),
                          Pitch(53));
    PerformableNote note = noteOf(48, 0.5);
    // This is a different object from the one given to addSample, so the zones are found by the
    // articulation's name and not by pointer.
    note.articulation = std::make_shared<PerformableNoteArticulation>("staccato");
    const auto staccato = _instrument.pitchRanges("staccato")[0]->velocityMap[0]->source;
    EXPECT_EQ(samplerOf(_instrument.getAudioSource(note))->generator(), staccato->generator());
}

// The upper velocity bound is inclusive: 63 sounds, and 64 gives null in the same way as a pitch
// off the keyboard.
TEST_F(SmallInstrument, AVelocityNoZoneServesIsSilent) {
    SampledInstrument soft(std::make_shared<Piano>());
    soft.addSample("C4.wav", nullptr, Pitch(48), Pitch(48), Pitch(53), 0, 63);
    EXPECT_TRUE(soft.realize(noteOf(48, 0.5, 63)));
    EXPECT_EQ(soft.realize(noteOf(48, 0.5, 64)), nullptr);
}

TEST_F(SmallInstrument, WithoutAReleaseNotesLastAsLongAsTheirChain) {
    SampledInstrument dry(std::make_shared<Piano>());
    dry.release = 0;
    dry.addSample("C4.wav", nullptr, Pitch(48), Pitch(48), Pitch(53), 0, 127, 0, 50867, 73483);
    const auto uncached = dry.getAudioSource(noteOf(48, 2.0), false);
    EXPECT_TRUE(std::dynamic_pointer_cast<SamplerSource>(uncached));
    // With no release there is no fade to cut the chain, so its length ignores the note's 88,200
    // frames: the looping sampler reports 1,323,000 frames, which is 30 s.
    EXPECT_EQ(uncached->frameCount(), 1323000);
    EXPECT_TRUE(std::dynamic_pointer_cast<SamplerSource>(dry.getAudioSource(noteOf(48, 2.0))));
    dry.spliceLongNotes = true;
    const auto spliced = dry.getAudioSource(noteOf(48, 2.0));
    dry.spliceLongNotes = false;
    EXPECT_TRUE(std::dynamic_pointer_cast<SplicedSource>(spliced));
    EXPECT_EQ(spliced->frameCount(), 1323000);
    const auto cached = dry.getAudioSource(noteOf(48, 0.5));
    EXPECT_TRUE(std::dynamic_pointer_cast<CacheFilter>(cached));
    // The same applies to a short note: the cache reports its full 65,536 frames instead of the
    // note's 22,050.
    EXPECT_EQ(cached->frameCount(), 65536);
    EXPECT_EQ(dry.releaseGenerator(), nullptr);
}

// Every frame of a chain, channel after channel, pulled in blocks as the mixer pulls them.
std::vector<std::vector<double>> framesOf(IAudioSource& chain) {
    std::vector<std::vector<double>> frames(chain.descriptor().channels());
    // Reads from the chain's current position and leaves it at the end, so a chain can be
    // collected only once. The loop relies on getSample moving the position, and the last block is
    // shortened to what remains.
    while (chain.position() < chain.frameCount()) {
        auto block = chain.getSample(std::min(4096.0, chain.frameCount() - chain.position()));
        for (std::size_t c = 0; c < frames.size(); ++c) {
            const auto& values = block->channelData()[c];
            frames[c].insert(frames[c].end(), values.begin(), values.end());
        }
        // Must come after the copy, since `values` refers to the block's own data.
        block->destroy();
    }
    return frames;
}

TEST_F(SmallInstrument, ASplicedLongNoteSoundsAsTheUncachedChainDoes) {
    // Set up exactly like the fixture's instrument apart from splicing; any other difference would
    // show up as a difference in sound.
    SampledInstrument faster(std::make_shared<Piano>());
    faster.release = 0.25;
    faster.spliceLongNotes = true;
    faster.addSample("C4.wav", nullptr, Pitch(48), Pitch(48), Pitch(53), 0, 127, 0, 50867, 73483, 0, 25);
    // Past the loop end (73,483 frames at C4) the sampler reads the loop from its start again.
    for (auto [ordinal, duration] : {std::pair{48, 1.3}, std::pair{48, 3.0}, std::pair{51, 2.0}}) {
        SCOPED_TRACE(testing::Message() << "ordinal " << ordinal << ", " << duration << " s");
        const auto plain = _instrument.getAudioSource(noteOf(ordinal, duration));
        const auto spliced = faster.getAudioSource(noteOf(ordinal, duration));
        ASSERT_TRUE(std::dynamic_pointer_cast<SplicedSource>(below(spliced)));
        ASSERT_TRUE(std::dynamic_pointer_cast<DecayFilter>(below(plain)));
        const auto expected = framesOf(*plain);
        const auto actual = framesOf(*spliced);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_EQ(actual[0].size(), static_cast<std::size_t>(plain->frameCount()));
        double worst = 0, loudest = 0;
        for (std::size_t c = 0; c < expected.size(); ++c) {
            ASSERT_EQ(actual[c].size(), expected[c].size());
            for (std::size_t f = 0; f < expected[c].size(); ++f) {
                worst = std::max(worst, std::fabs(actual[c][f] - expected[c][f]));
                loudest = std::max(loudest, std::fabs(expected[c][f]));
            }
        }
        // Two silent chains would match perfectly, so this makes sure there is something to
        // compare. The limit below it allows small numeric differences, not only identical
        // samples.
        EXPECT_GT(loudest, 0.01);
        EXPECT_LT(worst, 1e-5);
    }
}

TEST_F(SmallInstrument, AReleasedNoteEndsWithItsRelease) {
    const auto chain = _instrument.getAudioSource(noteOf(48, 0.5));
    // 22,050 + 11,025 = 33,075 frames: the fade's end bounds the chain, even though the zone
    // loops.
    EXPECT_EQ(chain->frameCount(), std::floor(0.5 * 44100) + std::floor(0.25 * 44100));
}

TEST_F(SmallInstrument, RecordingsOfAnotherChannelCountThanTheReleaseEnvelopeFail) {
    auto set = std::make_shared<test::MemorySampleSet>();
    set->files["mono.wav"] = test::sineWav(44100, 1, 20000);
    set->files["stereo.wav"] = test::sineWav(44100, 2, 20000);
    SampledInstrument mixed(set);
    mixed.addSample("mono.wav", nullptr, Pitch(48), Pitch(40), Pitch(50));
    mixed.addSample("stereo.wav", nullptr, Pitch(60), Pitch(51), Pitch(70));
    // The order matters: this first note gives the instrument a mono release envelope, which the
    // stereo note then cannot use. Adding both recordings succeeds; the mismatch only shows when
    // the second one is played.
    EXPECT_TRUE(mixed.getAudioSource(noteOf(45, 0.2)));
    EXPECT_EQ(errorOf([&] { mixed.getAudioSource(noteOf(60, 0.2)); }), "Incompatible source and envelope descriptors.");
}

TEST_F(SmallInstrument, ARecordingOfAnotherRatePlaysAtItsPitch) {
    auto set = std::make_shared<test::MemorySampleSet>();
    set->files["low.wav"] = test::sineWav(22050, 2, 20000);
    SampledInstrument instrument(set);
    instrument.addSample("low.wav", nullptr, Pitch(48), Pitch(40), Pitch(50));
    const auto sampler = samplerOf(instrument.getAudioSource(noteOf(48, 0.2)));
    // The difference in rate is not part of the shift, which stays 1 at the root. It shows in the
    // length: 20,000 frames at 22,050 Hz last as long as 40,000 at 44,100 Hz.
    EXPECT_EQ(sampler->frequencyShift, 1);
    EXPECT_EQ(sampler->frameCount(), 40000);
}

TEST_F(SmallInstrument, AnUnknownRecordingFailsWithTheSampleSetsError) {
    // The error comes from adding the sample, not from the first note that would need it.
    EXPECT_EQ(errorOf([&] { _instrument.addSample("C9.wav", nullptr, Pitch(60), Pitch(60), Pitch(60)); }),
              "The piano has no recording named \"C9.wav\".");
}

// A missing pitch or duration throws, unlike a pitch or velocity that no zone serves, which gives
// null.
TEST_F(SmallInstrument, ANoteWithoutPitchOrDurationFails) {
    PerformableNote unpitched;
    unpitched.duration = 1;
    EXPECT_THROW(_instrument.realize(unpitched), Error);
    PerformableNote unending;
    unending.pitch = Pitch(48);
    EXPECT_THROW(_instrument.realize(unending), Error);
}

} // namespace
} // namespace halcyra
