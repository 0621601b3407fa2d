#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/filters/CacheFilter.h"
#include "instruments/SamplePitchRange.h"
#include "music/PerformableNote.h"
#include "music/PerformableNoteArticulation.h"
#include "music/Pitch.h"
#include "music/Temperament.h"
#include "music/Tuning.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halcyra {

class FadeEnvelopeGenerator;
class FadeOutFilter;
class IDirectAccessSource;
class PerformableAudioSource;
class Sample;
class SustainPedal;
class SympatheticStrings;
struct StringTuning;
class WavSampleSet;

/// A sampled instrument: recordings filed by articulation, pitch span and velocity span, and
/// the recipe that turns a note into a placed chain of sources and filters:
///
///   release fade -> [cache clone of the pitch's shared rendering ->] loop decay -> sampler clone
///
/// Plain notes (articulation "normal", no modulations) whose duration plus release fits
/// CacheFilter::MAX_CACHE frames (its value when the note is realized, counted at 44,100 Hz;
/// an undamped key's, UNDAMPED_CACHE_SHARE times that) share one rendering per pitch; only their release fade is computed per note. Longer plain
/// notes, and every other note, take the uncached chain: release fade -> loop decay -> sampler
/// clone. Recordings, caches and the release envelope live as long as the instrument.
///
/// What a richer document adds keeps that chain and stands beside it: a zone with a release
/// sound ends its notes with a ReleaseSoundFilter (a release fade that also sounds the damper);
/// a velocity or soft-pedal brightness puts a BiquadFilter shelf just inside the release fade;
/// keys above damperHighPitch start their release fade only where their sound has died away.
class SampledInstrument {
public:
    /// Decibels added to every note's level; read at each realize.
    static inline double GAIN_ADJUST = -14;
    /// Bytes of sample memory an instrument's decoded recordings may take together (a recording
    /// that would take them past it fails before it is decoded); the loader checks the
    /// renderings its zones may keep, its release and each loop decay against it too.
    static inline double MEMORY_BUDGET = double(std::uint64_t{1} << 30);

    static constexpr double MIN_RATE = 22050; ///< the lowest rate an instrument sounds at, frames per second
    static constexpr double MAX_RATE = 96000; ///< the highest rate an instrument sounds at

    /// An instrument with no zones yet, whose recordings come from the sample set, sounding at
    /// `rate` frames per second (MIN_RATE to MAX_RATE, or it fails).
    ///
    /// Its notes' chains are made at that rate: the sampler reads each recording at the key's
    /// frequency over the recording's own rate and the output's, and every length (the release,
    /// the loop decays and where they start, the cache's size) is the same time in seconds as
    /// at 44,100 Hz, so a score sounds the same notes at the same times at every rate.
    explicit SampledInstrument(std::shared_ptr<WavSampleSet> sampleSet,
                               double rate = AudioDescriptor::RATE_44100);

    /// Frames per second of the instrument's notes.
    double rate() const { return _rate; }
    /// Frames CacheFilter::MAX_CACHE (frames at 44,100 Hz) comes to at the instrument's rate.
    double cacheFrames() const { return scaledFrames(CacheFilter::MAX_CACHE); }

    /// Bytes of sample memory frames of sound of that channel count take.
    static double soundBytes(double frames, std::uint32_t channels);
    /// A time the instrument renders sound for (its release, a zone's loop decay) at `rate`
    /// must fit MEMORY_BUDGET at that channel count, or it fails with an Error naming what; 0,
    /// negative and NaN times render nothing.
    static void checkSoundTime(double seconds, std::uint32_t channels, const std::string& what,
                               double rate = AudioDescriptor::RATE_44100);

    double gain = 0;         ///< decibels
    double release = 0.1;    ///< seconds of fade after a note's duration; 0 or less: no fade
    double masterTuning = 0; ///< cents
    double legatoOffset = 0; ///< recording frames where "legato" notes begin reading

    /// How the keys are tuned: equal temperament (the default) or stretched (tuningCents), on
    /// top of masterTuning and each zone's tuning.
    Tuning tuning() const { return _tuning; }
    /// Sets how the keys are tuned. The pitches' shared renderings are let go, so every note
    /// realized from then on sounds in the new tuning; notes already realized keep theirs. The
    /// sympathetic strings already made (sympatheticStrings) take the new tuning at their next block.
    void setTuning(Tuning tuning);
    /// The highest key with a damper: the keys above it ring on after their note's duration until
    /// their sound has died away, and their release fade starts only there. None: every key has one.
    std::optional<Pitch> damperHighPitch;

    /// Velocity you can hear: a note passes a high shelf above its second partial whose gain is
    /// velocityBrightness decibels for every step of velocity above recordedVelocity (below it,
    /// a cut), as a harder strike brings out more of a string's upper partials. 0: the
    /// recordings sound as they are at every velocity.
    double velocityBrightness = 0;
    /// Decibels of the damper's release sounds (a zone's releaseName in addSample) against the
    /// note they end; each is further lowered by how long its key was held (ReleaseSoundFilter).
    double releaseGain = 0;
    /// Decibels of the high shelf above the second partial (as for velocityBrightness, on top of
    /// it) that darkens a note struck with the soft pedal down; 0: such notes only sound as their
    /// velocity makes them.
    double softPedalBrightness = 0;
    /// The dampers follow the sustain pedal's depth: a note given a pedal (PerformableNote::
    /// sustainPedal) releases at the end of its duration (its key's), and its release fade runs
    /// at the pace the pedal lets it (SustainPedal): held while the pedal is down, slower under
    /// half pedal, caught again where the pedal goes down during it. Off: the dampers fall at
    /// the end of a note's duration, and the caller lengthens the duration by the pedal.
    bool halfPedal = false;
    /// Decibels at which the strings the sustain pedal frees ring in sympathy with what sounds
    /// (SympatheticStrings); none: they are not heard.
    std::optional<double> pedalResonance;
    /// The strings that ring in sympathy under that pedal: every key with a damper, tuned as the
    /// instrument plays it, and retuned with it (setTuning); none without a pedalResonance.
    std::unique_ptr<SympatheticStrings> sympatheticStrings(std::shared_ptr<const SustainPedal> pedal) const;
    /// A stereo mix of this instrument's notes with those strings ringing under it
    /// (PedalResonanceFilter); the mix itself without a pedalResonance or a pedal.
    AudioSourcePtr addPedalResonance(AudioSourcePtr mix, std::shared_ptr<const SustainPedal> pedal) const;
    /// The velocity at which the recordings sound as recorded.
    double recordedVelocity = RECORDED_VELOCITY;
    static constexpr double RECORDED_VELOCITY = 100; ///< recordedVelocity where a document gives none
    /// The share of the brightness shelf's gain by which it also lowers the whole note (about
    /// what the shelf adds to a note's A-weighted loudness), so that the levels over velocity
    /// keep the range the velocity law gives them.
    static constexpr double BRIGHTNESS_LOUDNESS_SHARE = 0.3;
    /// A note that shares its pitch's rendering takes its brightness from the rendering's high
    /// band (HighBandShelfFilter): whole for the first BRIGHTNESS_HOLD seconds, then fading out
    /// over BRIGHTNESS_FADE seconds (by DecayFilter::MIN_SIGNAL), as the upper partials that a
    /// strike's force changes die away first. What lies past it keeps only the level.
    static constexpr double BRIGHTNESS_HOLD = 0.3;
    static constexpr double BRIGHTNESS_FADE = 0.3; ///< seconds of the fade after BRIGHTNESS_HOLD (see above)
    /// How many times the cache's frames the shared rendering of an undamped key holds (of a
    /// recording that does not loop): its notes all ring alike, whatever their duration, and
    /// share that much of the ring: up to 7.4 s, the whole ring of the grand piano's treble
    /// (its recordings end by 6.8 s). Rendered note by note past twice the cache's frames, the
    /// rest of the ring was a third of the stress score's time.
    static constexpr double UNDAMPED_CACHE_SHARE = 5;

    /// Whether the key's strings are damped when its note ends.
    bool hasDamper(const Pitch& pitch) const {
        return !damperHighPitch || pitch.ordinal() <= damperHighPitch->ordinal();
    }
    /// The key of a note realized with no end (a live key, a note of the lesson player) comes up
    /// `frames` into its chain, whose release fade is `fade`: the fade starts there, except on
    /// a key without a damper, which rings on until its own sound has died away (where the chain
    /// already fades). False when the note must be ended by the caller: a damped key whose chain
    /// has no release fade.
    bool releaseKey(FadeOutFilter* fade, const Pitch& pitch, double frames) const;
    /// Off by default. When on, a cached plain note too long for the cache plays its pitch's
    /// shared rendering first and renders only what lies past it, its own loop decay and sampler
    /// started where the rendering ends (release fade -> SplicedSource of the cache clone and
    /// that tail). It sounds as the uncached chain does, within float rounding, and renders a
    /// long note's opening once per pitch; renderers that only play the chains (the halcyra
    /// program, the C interface's instruments, so the web page) turn it on.
    bool spliceLongNotes = false;

    /// Adds one zone: the named recording from the sample set (decoded once, however many zones
    /// name it), serving low..high (unless its
    /// root falls inside an earlier range of the same articulation, which it then joins) and
    /// minVelocity..maxVelocity. No articulation means the shared "normal" one.
    void addSample(const std::string& name, std::shared_ptr<PerformableNoteArticulation> articulation,
                   const Pitch& root, const Pitch& low, const Pitch& high, double minVelocity = 0,
                   double maxVelocity = 127, std::uint32_t start = 0, std::uint32_t loopStart = 0,
                   std::uint32_t loopEnd = 0, double tuning = 0, double loopDecay = 0, double gain = 0,
                   const std::string& releaseName = {});

    /// Decodes every recording still left for a note to decode (WavSampleSet::decodeOnFirstUse),
    /// whole, so that no note waits for one: for playing live.
    void decodeRecordings();
    /// Gives the recording of that name, which the sample set did not have when its zones were
    /// added (WavSampleSet::hasWavSample), to every zone naming it: they sound from then on. A
    /// zone's release sound arrives the same way; until it has, the zone's notes end without it.
    /// Does nothing for a recording already decoded; fails as decoding fails (the zones stay
    /// silent then), for a name no zone gives, or when the sample set still has no such recording.
    void recordingArrived(const std::string& name);
    /// The same for a recording decoded elsewhere (a web page's decoding worker), at its own rate
    /// and channel count; fails for a name no zone gives, an empty recording, or one past the
    /// budget (recordingRoom).
    void recordingArrived(const std::string& name, std::shared_ptr<Sample> decoded);
    /// Fails unless a zone names that recording, as its own or as its release sound.
    void requireNamed(const std::string& name) const;
    /// Bytes of sample memory the recordings still to come may take (MEMORY_BUDGET less what the
    /// decoded ones take).
    double recordingRoom() const { return std::max(0.0, MEMORY_BUDGET - _recordingBytes); }
    /// A recording the zones name, with what they serve.
    struct RecordingUse {
        std::string name;              ///< as the zones name it
        std::optional<Pitch> lowest;   ///< the lowest pitch its zones serve; none: every pitch
        std::optional<Pitch> highest;  ///< the highest pitch its zones serve; none: every pitch
        bool decoded = false;          ///< whether it has been decoded
        bool releaseSound = false;     ///< a damper's release sound (serving its zones' pitches)
    };
    /// The recordings the zones name, in the order they were first named, then their release
    /// sounds in the same order.
    std::vector<RecordingUse> recordingUses() const;
    /// Whether a range of the articulation (or of "normal") serves the pitch and every velocity
    /// zone in it has its recording: a note of that pitch sounds at every velocity it serves.
    bool hasRecordingsFor(const Pitch& pitch, std::string_view articulation = PerformableNoteArticulation::NORMAL) const;

    /// The note's chain, or none when no zone serves it. The note must have a pitch and a duration.
    AudioSourcePtr getAudioSource(const PerformableNote& note, bool useCache = true);
    /// The note's chain placed at its onset with its level, or none when no zone serves it.
    std::shared_ptr<PerformableAudioSource> realize(const PerformableNote& note, bool useCache = true);

    /// The pitch ranges filed under an articulation value, in the order they were added.
    const std::vector<std::shared_ptr<SamplePitchRange>>& pitchRanges(std::string_view articulation) const;
    /// The release envelope shared by every note; none before the first note that needs it.
    const std::shared_ptr<FadeEnvelopeGenerator>& releaseGenerator() const { return _releaseGenerator; }

private:
    using Zone = std::pair<std::shared_ptr<SamplePitchRange>, std::shared_ptr<SampleVelocityRange>>;

    /// Frames counted at 44,100 Hz, as many seconds at the instrument's rate (rounded down).
    double scaledFrames(double frames) const;
    std::shared_ptr<SamplePitchRange> findPitchRange(const Pitch& pitch, std::string_view articulation) const;
    /// The pitch range and velocity range serving a note; either may be none.
    Zone findZone(const PerformableNote& note) const;
    /// The velocity range's shared rendering of that pitch ordinal, made on first use, of share
    /// times the cache's frames.
    const std::shared_ptr<CacheFilter>& pitchCache(SampleVelocityRange& zone, int ordinal, double shift,
                                                   double share = 1) const;
    /// Gives every zone naming the recording the decoded sound; reads the release sounds ready.
    void giveRecording(const std::string& name, const std::shared_ptr<IDirectAccessSource>& decoded);
    /// Whether a zone names that recording as its release sound.
    bool namesReleaseSound(const std::string& name) const;
    /// Gives a zone left undecoded its recording.
    void decodeZone(SampleVelocityRange& zone);
    double getShiftForNote(const Pitch& pitch, const Pitch& root, double tuning) const;
    /// The fundamentals of the keys with a damper as the instrument tunes them now.
    std::vector<double> stringFrequencies() const;
    /// Brings the strings' shared tuning to stringFrequencies(), a new version where it changes.
    void retuneStrings() const;
    /// Seconds an undamped key's recording sounds at that shift (a looping one: SamplerSource::LOOP_MAX).
    static double ringTime(const SamplerSource& sampler, double shift);
    // skipped: output frames the source starts past the note's first (its fade comes that much sooner).
    AudioSourcePtr addDecayFilter(AudioSourcePtr source, const SampleVelocityRange& zone, double skipped = 0) const;
    // The velocity's brightness (see velocityBrightness), where it has one: from the high band
    // of the zone's rendering of the pitch when the source reads that rendering, else a shelf
    // filter of the note's own.
    AudioSourcePtr addBrightnessFilter(AudioSourcePtr source, const PerformableNote& note,
                                       SampleVelocityRange* sharedZone = nullptr) const;
    /// The high band of the zone's shared rendering of that pitch ordinal, made on first use.
    const std::shared_ptr<CacheFilter>& highBand(SampleVelocityRange& zone, int ordinal, double corner) const;
    // With a release sound (of a zone whose key has a damper): a ReleaseSoundFilter.
    AudioSourcePtr addReleaseFilter(AudioSourcePtr source, double fadeStart,
                                    std::shared_ptr<const Sample> releaseSound = nullptr);
    // Seconds a damped key's note sounds before its release: its duration, or under a pedal its
    // dampers follow, until the pedal lets the release begin its last release-long stretch.
    double pedalledDuration(const PerformableNote& note) const;
    // A damped key's release fade follows the note's pedal, where the dampers follow it.
    void followPedal(const AudioSourcePtr& chain, const PerformableNote& note) const;
    /// The zone's release sound at the rate and channel count of its notes, decoded on first
    /// use; none when the zone names none.
    std::shared_ptr<const Sample> releaseSound(const SampleVelocityRange& zone);
    // The release envelope, made (and checked against the budget) on first use; none without a release.
    const std::shared_ptr<FadeEnvelopeGenerator>& releaseEnvelope(AudioDescriptor descriptor);
    /// The recording of that name, inside the budget: decoded on first use, or, from a set whose
    /// recordings decode on first use, a compressed one decoded as far as its notes read it.
    std::shared_ptr<IDirectAccessSource> recording(const std::string& name);
    // Counts a decoded recording against the budget; fails when one note's rendering of it cannot fit.
    void countRecording(const IDirectAccessSource& decoded);
    static void addPitchModulations(SamplerSource& source, const PerformableNote& note);
    void addLegatoModulations(SamplerSource& source, const PerformableNote& note) const;

    std::map<std::string, std::vector<std::shared_ptr<SamplePitchRange>>, std::less<>> pitchMap;
    std::shared_ptr<Temperament> _sampleTemperament;
    std::shared_ptr<Temperament> _playbackTemperament;
    std::shared_ptr<FadeEnvelopeGenerator> _releaseGenerator;
    std::shared_ptr<WavSampleSet> instrumentWavSet;
    double _rate;
    Tuning _tuning = Tuning::EQUAL;
    /// What the sympathetic strings made so far are tuned to; none before the first.
    mutable std::shared_ptr<StringTuning> _stringTuning;
    std::map<std::string, std::shared_ptr<IDirectAccessSource>, std::less<>> _recordings; ///< decoded, by name
    /// Zones whose recording is decoded when a note first needs it (WavSampleSet::decodeOnFirstUse).
    std::map<SampleVelocityRange*, std::string> _undecoded;
    /// Zones' release sounds by name, and those decoded (at their notes' rate).
    std::map<const SampleVelocityRange*, std::string> _releaseNames;
    std::map<const SampleVelocityRange*, std::shared_ptr<const Sample>> _releaseSounds;
    struct NamedZone {
        std::string name;
        std::shared_ptr<SamplePitchRange> range;
        std::shared_ptr<SampleVelocityRange> zone;
    };
    std::vector<NamedZone> _namedZones; ///< every zone added, with the recording it names
    double _recordingBytes = 0;                                               ///< sample memory they take
};

} // namespace halcyra
