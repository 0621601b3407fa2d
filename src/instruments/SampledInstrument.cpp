/*
 * Turns notes into chains of audio sources that play recordings at the note's pitch. addSample
 * maps zones of pitch and velocity to recording names; a recording is read once into _recordings,
 * either then, at a note's first use, or when recordingArrived brings it. realize goes through
 * getAudioSource, which finds the zone and reads either a rendering shared by that pitch's notes
 * or a sampler of the note's own, then layers decay, brightness and release over it. Tuning and
 * temperaments set the playback speed, and a sustain pedal can lengthen notes and sound
 * sympathetic strings over the mix.
 */
#include "instruments/SampledInstrument.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/BiquadFilter.h"
#include "halcyra3/filters/CacheFilter.h"
#include "halcyra3/filters/DecayFilter.h"
#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/filters/HighBandShelfFilter.h"
#include "halcyra3/filters/ReleaseSoundFilter.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/StreamingRecording.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/generators/FadeEnvelopeGenerator.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/sources/SplicedSource.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SamplerSource.h"
#include "instruments/PedalResonanceFilter.h"
#include "instruments/SympatheticStrings.h"
#include "instruments/WavSampleSet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halcyra {
namespace {

// A note without an articulation object plays as "normal".
std::string_view articulationOf(const PerformableNote& note) {
    return note.articulation ? std::string_view(note.articulation->value) : PerformableNoteArticulation::NORMAL;
}

} // namespace

// Both temperaments start as one object, so a recording played at its own root has a ratio of
// exactly 1 before any tuning cents.
SampledInstrument::SampledInstrument(std::shared_ptr<WavSampleSet> sampleSet, double rate)
    : _sampleTemperament(std::make_shared<Temperament>()), _playbackTemperament(_sampleTemperament),
      instrumentWavSet(std::move(sampleSet)), _rate(rate) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(rate >= MIN_RATE && rate <= MAX_RATE) || rate != std::floor(rate)) {
        throw Error("An instrument sounds at a whole number of frames per second from 22050 to 96000, not " +
                    std::to_string(rate) + ".");
    }
}

// Converts a frame count given for 44,100 frames a second to the instrument's rate, rounding down:
// at 48,000, 1000 frames become 1088. At 44,100 the count passes through untouched, even if it is
// fractional.
double SampledInstrument::scaledFrames(double frames) const {
    return _rate == AudioDescriptor::RATE_44100 ? frames : std::floor(frames * _rate / AudioDescriptor::RATE_44100);
}

// Worked out in double, so a very long sound cannot wrap an integer before it is compared with the
// budget.
double SampledInstrument::soundBytes(double frames, std::uint32_t channels) {
    return frames * channels * sizeof(float);
}

void SampledInstrument::checkSoundTime(double seconds, std::uint32_t channels, const std::string& what, double rate) {
    // An infinite time fails the budget comparison and throws, while a time of zero or less has
    // nothing to store and passes.
    if (seconds > 0 && !(soundBytes(seconds * rate, channels) <= MEMORY_BUDGET)) {
        throw Error("The instrument's " + what + " of " + std::to_string(seconds) +
                    " seconds needs more sample memory than its budget of " +
                    std::to_string(static_cast<std::uint64_t>(MEMORY_BUDGET)) + " bytes.");
    }
}

// Throws before adding to the total, so a refused recording leaves _recordingBytes as it was.
void SampledInstrument::countRecording(const IDirectAccessSource& decoded) {
    // One rendering of a note from it must fit too: renderings have its channel count.
    const auto channels = decoded.descriptor().channels();
    if (!(soundBytes(cacheFrames(), channels) <= MEMORY_BUDGET)) {
        throw Error("A recording of " + std::to_string(channels) +
                    " channels needs more sample memory for one note than the instrument's budget of " +
                    std::to_string(static_cast<std::uint64_t>(MEMORY_BUDGET)) + " bytes.");
    }
    _recordingBytes += soundBytes(decoded.frameCount(), channels);
}

// The zone is made without a recording and gets one by one of three ways: now, at its first note
// or decodeRecordings when the set decodes on first use, or from recordingArrived when the file is
// not there yet.
void SampledInstrument::addSample(const std::string& name, std::shared_ptr<PerformableNoteArticulation> articulation,
                                  const Pitch& root, const Pitch& low, const Pitch& high, double minVelocity,
                                  double maxVelocity, std::uint32_t start, std::uint32_t loopStart,
                                  std::uint32_t loopEnd, double tuning, double loopDecay, double zoneGain,
                                  const std::string& releaseName) {
    if (!articulation) {
        articulation = PerformableNoteArticulation::normal();
    }
    // Indexing creates the articulation's list if it is new; the reference is then used to append
    // to it.
    std::vector<std::shared_ptr<SamplePitchRange>>& ranges = pitchMap[articulation->value];
    // A root inside an existing span joins that range, which keeps its own root and bounds.
    std::shared_ptr<SamplePitchRange> range = findPitchRange(root, articulation->value);
    if (!range) {
        range = std::make_shared<SamplePitchRange>(root, low, high);
        ranges.push_back(range);
    }
    const std::shared_ptr<SampleVelocityRange> zone =
        range->addSample(nullptr, minVelocity, maxVelocity, start, loopStart, loopEnd, tuning, loopDecay, zoneGain);
    if (!releaseName.empty()) {
        // Zones are looked up by address here and in _undecoded, so a zone must stay alive and in
        // place as long as these maps name it.
        _releaseNames[zone.get()] = releaseName;
    }
    if (instrumentWavSet->decodeOnFirstUse()) {
        _undecoded[zone.get()] = name;
    } else {
        // recording returns null for a file that has not arrived; setRecording then leaves the
        // zone without a source, and giveRecording fills it later by the name kept in _namedZones.
        zone->setRecording(recording(name), _rate);
    }
    _namedZones.push_back({name, range, zone});
}

// Does at once what notes would otherwise do one by one: builds every waiting zone's sampler, then
// has the streaming recordings decode in full. The waiting list is cleared only after the loop, so
// a throw leaves it whole for another call.
void SampledInstrument::decodeRecordings() {
    for (const auto& [zone, name] : _undecoded) {
        zone->setRecording(recording(name), _rate);
    }
    _undecoded.clear();
    for (const auto& [name, recorded] : _recordings) {
        if (auto* streaming = dynamic_cast<StreamingRecording*>(recorded.get())) streaming->decodeAll();
    }
}

void SampledInstrument::decodeZone(SampleVelocityRange& zone) {
    if (const auto found = _undecoded.find(&zone); found != _undecoded.end()) {
        zone.setRecording(recording(found->second), _rate);
        // Erased last: the name is read through this entry, and if decoding throws the zone stays
        // listed for the next note.
        _undecoded.erase(found);
    }
}

// Takes in a recording whose bytes the sample set has just received. A second arrival of the same
// name does nothing, and a name that no zone or release sound uses is refused.
void SampledInstrument::recordingArrived(const std::string& name) {
    if (_recordings.contains(name)) {
        return;
    }
    requireNamed(name);
    if (!instrumentWavSet->hasWavSample(name)) {
        throw Error("The instrument's sample set has no recording named \"" + name + "\" yet.");
    }
    const std::shared_ptr<IDirectAccessSource> decoded = recording(name);
    // recording stores its result even when it is null, which would make a later arrival look like
    // a repeat; hence the erase.
    if (!decoded) {
        _recordings.erase(name); // a sound copy may still come
        throw Error("The recording \"" + name + "\" holds no sound: its file has no data.");
    }
    giveRecording(name, decoded);
}

void SampledInstrument::recordingArrived(const std::string& name, std::shared_ptr<Sample> decoded) {
    if (_recordings.contains(name)) {
        return;
    }
    requireNamed(name);
    if (!decoded || !(decoded->frameCount() > 0)) {
        throw Error("The recording \"" + name + "\" holds no sound: its file has no data.");
    }
    // Counted before it is stored, so a recording over the budget throws without being kept.
    countRecording(*decoded);
    _recordings.emplace(name, decoded);
    giveRecording(name, std::move(decoded));
}

void SampledInstrument::requireNamed(const std::string& name) const {
    const bool named = std::any_of(_namedZones.begin(), _namedZones.end(), [&](const NamedZone& zone) { return zone.name == name; });
    if (!named && !namesReleaseSound(name)) {
        throw Error("The instrument names no recording \"" + name + "\".");
    }
}

// Several zones may name the same recording: each builds its own sampler, with its own start and
// loop, over the one shared sound.
void SampledInstrument::giveRecording(const std::string& name, const std::shared_ptr<IDirectAccessSource>& decoded) {
    for (const NamedZone& zone : _namedZones) {
        if (zone.name == name) {
            zone.zone->setRecording(decoded, _rate);
        }
    }
    // Release sounds whose zone and sound have both come are read at the notes' rate now, not at
    // a note's first key-up.
    for (const auto& [zone, releaseName] : _releaseNames) {
        const auto sound = _recordings.find(releaseName);
        // releaseSound reads the channel count and rate from the zone's source, so the zone's own
        // recording must be present, whichever of the two came last. The stored sound can also be
        // null, when its file was empty.
        if (zone->source && sound != _recordings.end() && sound->second) {
            releaseSound(*zone);
        }
    }
}

bool SampledInstrument::namesReleaseSound(const std::string& name) const {
    return std::any_of(_releaseNames.begin(), _releaseNames.end(), [&](const auto& named) { return named.second == name; });
}

// Gives one entry per recording name, in order of first use, with the widest span of pitches among
// the ranges that use it. Two ranges of ordinals 20 to 25 and 24 to 30 on one name give 20 to 30.
std::vector<SampledInstrument::RecordingUse> SampledInstrument::recordingUses() const {
    std::vector<RecordingUse> uses;
    const auto use = [&](const std::string& name, const SamplePitchRange& range, bool releaseSound) {
        auto found = std::find_if(uses.begin(), uses.end(), [&](const RecordingUse& u) { return u.name == name; });
        if (found == uses.end()) {
            // The release flag is fixed by the first use, so a recording that a zone also plays as
            // a note stays marked as a note's.
            uses.push_back({name, range.minPitch, range.maxPitch, _recordings.contains(name), releaseSound});
            return;
        }
        const auto wider = [](std::optional<Pitch>& kept, const std::optional<Pitch>& other, bool lower) {
            if (!kept || !other) {
                // Once reset, a bound stays empty: later ranges find nothing kept and cannot
                // narrow it again.
                kept.reset(); // a range without bounds serves every pitch
            } else if (lower ? other->ordinal() < kept->ordinal() : other->ordinal() > kept->ordinal()) {
                kept = other;
            }
        };
        wider(found->lowest, range.minPitch, true);
        wider(found->highest, range.maxPitch, false);
    };
    for (const NamedZone& named : _namedZones) {
        use(named.name, *named.range, false);
    }
    // The dampers' release sounds after every zone's recording: a note sounds without its own.
    for (const NamedZone& named : _namedZones) {
        if (const auto sound = _releaseNames.find(named.zone.get()); sound != _releaseNames.end()) {
            use(sound->second, *named.range, true);
        }
    }
    return uses;
}

// Follows the same fallback to the normal articulation as findZone, and asks for every velocity of
// the range, since a note may land on any of them. A zone still waiting in _undecoded counts as
// present, because getAudioSource decodes it on demand.
bool SampledInstrument::hasRecordingsFor(const Pitch& pitch, std::string_view articulation) const {
    std::shared_ptr<SamplePitchRange> range = findPitchRange(pitch, articulation);
    if (!range) {
        range = findPitchRange(pitch, PerformableNoteArticulation::NORMAL);
    }
    return range && !range->velocityMap.empty() &&
           std::all_of(range->velocityMap.begin(), range->velocityMap.end(),
                       [&](const auto& zone) { return zone->source != nullptr || _undecoded.contains(zone.get()); });
}

// Null has two meanings here, told apart by whether _recordings contains the name: absent means
// the file has not arrived and may be asked for again; stored as null means it was read and held
// no sound. releaseSound relies on this difference.
std::shared_ptr<IDirectAccessSource> SampledInstrument::recording(const std::string& name) {
    if (const auto found = _recordings.find(name); found != _recordings.end()) {
        return found->second;
    }
    if (!instrumentWavSet->hasWavSample(name)) {
        return nullptr; // not arrived yet: recordingArrived decodes it
    }
    // What is left of the budget, passed to the decoder as its limit; it is held at zero because a
    // negative double cannot be converted to an unsigned count.
    const auto room = static_cast<std::uint64_t>(std::max(0.0, MEMORY_BUDGET - _recordingBytes));
    const std::span<const std::uint8_t> carried = instrumentWavSet->carriedBytes(name);
    std::shared_ptr<IDirectAccessSource> decoded;
    // Compressed bytes that the set already carries are streamed without a copy. Otherwise the
    // bytes are fetched, and the variable declared in the next condition stays in scope for the
    // branches after it: plain WAV is read directly, and compressed sound is streamed or decoded
    // whole depending on the set.
    if (instrumentWavSet->decodeOnFirstUse() && SoundFile::isCompressed(carried)) {
        decoded = std::make_shared<StreamingRecording>(carried, room); // known to decode, read in place
    } else if (ByteArray bytes = instrumentWavSet->getWavSampleBytes(name); !SoundFile::isCompressed(bytes)) {
        decoded = WaveFile::createSample(bytes, room);
    } else if (instrumentWavSet->decodeOnFirstUse()) {
        decoded = std::make_shared<StreamingRecording>(std::move(bytes), room); // known to decode
    } else {
        decoded = SoundFile::createSample(bytes, room);
    }
    if (decoded) {
        countRecording(*decoded);
    }
    _recordings.emplace(name, decoded);
    return decoded;
}

const std::vector<std::shared_ptr<SamplePitchRange>>& SampledInstrument::pitchRanges(
    std::string_view articulation) const {
    // A lasting empty list, so that an unknown articulation can be answered by reference without
    // adding an entry to pitchMap.
    static const std::vector<std::shared_ptr<SamplePitchRange>> none;
    const auto found = pitchMap.find(articulation);
    return found == pitchMap.end() ? none : found->second;
}

std::shared_ptr<SamplePitchRange> SampledInstrument::findPitchRange(const Pitch& pitch,
                                                                    std::string_view articulation) const {
    for (const auto& range : pitchRanges(articulation)) {
        if (range->matchesPitch(pitch)) {
            return range;
        }
    }
    return nullptr;
}

// The fallback to normal goes by pitch alone: if the note's own articulation has a range for the
// pitch, that range is kept even when none of its velocity zones serves the note. Callers must
// therefore check the zone as well as the range.
SampledInstrument::Zone SampledInstrument::findZone(const PerformableNote& note) const {
    if (!note.pitch) {
        throw Error("A note needs a pitch to be sounded.");
    }
    std::shared_ptr<SamplePitchRange> range = findPitchRange(*note.pitch, articulationOf(note));
    if (!range) {
        range = findPitchRange(*note.pitch, PerformableNoteArticulation::NORMAL);
    }
    if (!range) {
        return {};
    }
    return {range, range->findSample(note.velocity)};
}

void SampledInstrument::setTuning(Tuning tuning) {
    if (tuning == _tuning) return;
    _tuning = tuning;
    // The shared renderings were made at the old playback speed, so each must go before a note
    // reads it under the new tuning.
    for (const auto& [articulation, ranges] : pitchMap) {
        for (const auto& range : ranges) {
            for (const auto& zone : range->velocityMap) zone->clearRenderings();
        }
    }
    retuneStrings();
}

// The speed at which a recording made at root sounds as pitch: the ratio of their frequencies,
// bent by the summed cents. With equal frequencies and 1200 cents the result is 2, an octave up.
// Zero cents skips the exponential and leaves the ratio exact.
double SampledInstrument::getShiftForNote(const Pitch& pitch, const Pitch& root, double tuning) const {
    double ratio = _playbackTemperament->pitchFrequency(pitch) / _sampleTemperament->pitchFrequency(root);
    const double cents = masterTuning + tuning + tuningCents(_tuning, pitch);
    if (cents != 0) {
        ratio *= std::exp(std::numbers::ln2 * cents / 1200);
    }
    return ratio;
}

// Builds the note's whole chain, or returns null when no zone serves it or its recording has not
// arrived. Plain notes read the pitch's shared rendering, and a long one may continue it with a
// sampler of its own; modulated and other articulated notes are rendered individually, because
// their sound differs from the shared one.
AudioSourcePtr SampledInstrument::getAudioSource(const PerformableNote& note, bool useCache) {
    const auto [range, zone] = findZone(note);
    if (zone && !zone->source) {
        decodeZone(*zone);
    }
    if (!zone || !zone->source) {
        return nullptr;
    }
    if (std::isnan(note.duration)) {
        throw Error("A note needs a duration to be sounded.");
    }
    const SamplerSource& sampler = *zone->source;
    releaseEnvelope(sampler.descriptor()); // checked before any rendering is made for the note
    const double shift = getShiftForNote(*note.pitch, range->rootPitch.value_or(*note.pitch), zone->tuning);
    const bool damped = hasDamper(*note.pitch);
    // Without a damper, letting go of the key does not stop the string, so the fade waits for the
    // recording to ring out: a note of 0.5 seconds whose recording rings for 8 fades from 8.
    const double fadeStart = damped ? note.duration : std::max(note.duration, ringTime(sampler, shift));
    const double sounding = damped ? pedalledDuration(note) : fadeStart; // before the release's last stretch
    const std::shared_ptr<const Sample> thump = damped ? releaseSound(*zone) : nullptr;

    // A plain note shares its pitch's rendering when it fits the cache as it is sized now.
    const bool plain = note.pitchModulations.empty() && articulationOf(note) == PerformableNoteArticulation::NORMAL;
    // The frames needed up to the end of the release: 2 seconds with a release of 0.3 at 44,100
    // come to 101,430.
    const double frames = (sounding + release) * sampler.descriptor().rate();
    // Every note of an undamped key rings alike, however long its key is held: its pitch's
    // rendering holds more of that ring, which the notes would otherwise each render on their own.
    const double share = damped || sampler.endFrame != 0 ? 1 : UNDAMPED_CACHE_SHARE;
    const bool fits = !(frames > share * cacheFrames());
    if (plain && useCache && (fits || spliceLongNotes)) {
        const std::shared_ptr<CacheFilter>& cache = pitchCache(*zone, note.pitch->ordinal(), shift, share);
        AudioSourcePtr head = cache->clone();
        const double cached = cache->frameCount();
        const double whole = cache->source()->frameCount();
        // A tail is needed only when the note reaches past the cached frames and the cache was cut
        // short of the whole sound. If the cache holds everything, the clone alone is enough.
        if (!fits && frames > cached && cached < whole) {
            // The note renders only what lies past the shared rendering, from there on.
            auto tail = std::static_pointer_cast<SamplerSource>(sampler.clone());
            tail->frequencyShift = shift;
            // The cached count is in output frames and firstFrame in recording frames; step
            // converts between them, so with a step of 2, 1000 cached frames move the start on by
            // 2000. The shift is set first so that the step matches the note's pitch.
            tail->firstFrame += cached * tail->step();
            // Passing the cached count to addDecayFilter lets the tail's decay carry on from where
            // the head's has got to.
            head = std::make_shared<SplicedSource>(std::move(head), addDecayFilter(tail, *zone, cached), whole);
        }
        // Giving the zone makes the brightness filter use the pitch's shared high band, which
        // matches only this shared rendering.
        AudioSourcePtr chain = addReleaseFilter(addBrightnessFilter(std::move(head), note, zone.get()), fadeStart, thump);
        if (damped) followPedal(chain, note);
        return chain;
    }

    // The note's own rendering: clone the template so that its settings stay untouched, and leave
    // out the zone below so that brightness is filtered from this sound, modulations included.
    auto clone = std::static_pointer_cast<SamplerSource>(sampler.clone());
    clone->frequencyShift = shift;
    addPitchModulations(*clone, note);
    addLegatoModulations(*clone, note);
    AudioSourcePtr chain = addReleaseFilter(addBrightnessFilter(addDecayFilter(clone, *zone), note), fadeStart, thump);
    if (damped) followPedal(chain, note);
    return chain;
}

// Reports whether the key's release has been dealt with. An undamped key has nothing to do; a
// damped one needs a fade to move, and false tells the caller that there was none.
bool SampledInstrument::releaseKey(FadeOutFilter* fade, const Pitch& pitch, double frames) const {
    if (!hasDamper(pitch)) return true;
    if (!fade) return false;
    fade->setFadeStartFrame(frames);
    return true;
}

// The seconds a damped note sounds before its final release, with the pedal taken into account.
// For an onset at 1 second, a release of 0.5 and a rate of 44,100, a fade ending at frame 176,400
// gives 4 - 1 - 0.5 = 2.5 seconds. The result is never shorter than the written duration.
double SampledInstrument::pedalledDuration(const PerformableNote& note) const {
    if (!halfPedal || !note.sustainPedal || !(release > 0) || !std::isfinite(note.duration)) return note.duration;
    // Until the pedal lets the release fade finish, less the release the chain adds to it.
    const double onset = std::floor(note.onset * _rate);
    const double released = onset + std::floor(note.duration * _rate);
    const double ended = note.sustainPedal->frameAfterFade(released, std::floor(release * _rate));
    return std::max(note.duration, (ended - onset) / _rate - release);
}

// The onset is rounded down just as in pedalledDuration, so the length and the fade read the pedal
// at the same frames. A chain that does not end in a fade, as when there is no release, is left
// alone.
void SampledInstrument::followPedal(const AudioSourcePtr& chain, const PerformableNote& note) const {
    if (!halfPedal || !note.sustainPedal) return;
    if (auto* fade = dynamic_cast<FadeOutFilter*>(chain.get())) {
        fade->followPedal(note.sustainPedal, std::floor(note.onset * _rate));
    }
}

AudioSourcePtr SampledInstrument::addPedalResonance(AudioSourcePtr mix, std::shared_ptr<const SustainPedal> pedal) const {
    if (!pedalResonance || !pedal) return mix;
    return std::make_shared<PedalResonanceFilter>(std::move(mix), sympatheticStrings(std::move(pedal)));
}

std::unique_ptr<SympatheticStrings> SampledInstrument::sympatheticStrings(std::shared_ptr<const SustainPedal> pedal) const {
    if (!pedalResonance) return nullptr;
    // Ensures that _stringTuning exists and is current before the strings share it.
    retuneStrings();
    return std::make_unique<SympatheticStrings>(_stringTuning, _rate, *pedalResonance, std::move(pedal));
}

// One frequency per key from the lowest up to the highest damped one: with no damper limit that is
// ordinals 9 to 96, or 88 strings; a limit at ordinal 77 gives 69.
std::vector<double> SampledInstrument::stringFrequencies() const {
    constexpr int A0 = 9, C8 = 96; // a piano's keys
    std::vector<double> frequencies;
    const int highest = damperHighPitch ? std::min(damperHighPitch->ordinal(), C8) : C8;
    for (int ordinal = A0; ordinal <= highest; ++ordinal) {
        frequencies.push_back(getShiftForNote(Pitch(ordinal), Pitch(ordinal), 0) *
                              _playbackTemperament->pitchFrequency(Pitch(ordinal)));
    }
    return frequencies;
}

// The tuning object is shared with strings already handed out, so it is changed in place rather
// than replaced, and the version goes up to mark the change. Equal frequencies leave the version
// alone.
void SampledInstrument::retuneStrings() const {
    if (!pedalResonance && !_stringTuning) return; // no strings made, none to make
    std::vector<double> frequencies = stringFrequencies();
    if (!_stringTuning) {
        _stringTuning = std::make_shared<StringTuning>(StringTuning{std::move(frequencies)});
    } else if (frequencies != _stringTuning->frequencies) {
        _stringTuning->frequencies = std::move(frequencies);
        ++_stringTuning->version;
    }
}

// Measured on a clone, because setting the shift on the template would change the notes cloned
// from it later.
double SampledInstrument::ringTime(const SamplerSource& sampler, double shift) {
    auto clone = std::static_pointer_cast<SamplerSource>(sampler.clone());
    clone->frequencyShift = shift;
    return clone->duration();
}

// Finds or makes the rendering that a zone's notes of one pitch share. The shift and share count
// only when it is made, so anything that changes them must drop the old rendering, as setTuning
// does through clearRenderings.
const std::shared_ptr<CacheFilter>& SampledInstrument::pitchCache(SampleVelocityRange& zone, int ordinal,
                                                                double shift, double share) const {
    std::shared_ptr<CacheFilter>& cache = zone.sourceCache[ordinal];
    if (!cache) {
        auto clone = std::static_pointer_cast<SamplerSource>(zone.source->clone());
        clone->frequencyShift = shift;
        // The rendering holds as many seconds at every rate.
        cache = std::make_shared<CacheFilter>();
        cache->maxFrameCount = share * scaledFrames(cache->maxFrameCount);
        cache->initialFrameCount = share * scaledFrames(cache->initialFrameCount);
        cache->setSource(addDecayFilter(clone, zone));
    }
    return cache;
}

std::shared_ptr<PerformableAudioSource> SampledInstrument::realize(const PerformableNote& note, bool useCache) {
    AudioSourcePtr chain = getAudioSource(note, useCache);
    if (!chain) {
        return nullptr;
    }
    // The same note finds the same zone again, and a chain was made from it, so the zone cannot be
    // null here.
    const auto [range, zone] = findZone(note);
    // A decibel sum in which each velocity step adds a quarter: velocity 64 gives 16 and 100 gives
    // 25.
    const double level = gain + zone->gain + GAIN_ADJUST + note.velocity * 0.25;
    return std::make_shared<PerformableAudioSource>(note.onset, std::move(chain), level, 0);
}

AudioSourcePtr SampledInstrument::addDecayFilter(AudioSourcePtr source, const SampleVelocityRange& zone,
                                                 double skipped) const {
    if (!(zone.loopDecay > 0)) {
        return source;
    }
    // The fade starts at the loop start as the recording counts it at 44,100 frames a second,
    // whatever the shift: the same time at every output rate.
    const double rate = source->descriptor().rate();
    // Time already skipped is taken off: a loop start at frame 88,200 is 2 seconds in, and a tail
    // that skips 44,100 frames at 44,100 a second begins its decay after 1. A tail that starts
    // past the loop start gets a negative time.
    const double fadeStart = zone.loopStart / double{AudioDescriptor::RATE_44100} - skipped / rate;
    return std::make_shared<DecayFilter>(std::move(source), fadeStart, zone.loopDecay);
}

AudioSourcePtr SampledInstrument::addBrightnessFilter(AudioSourcePtr source, const PerformableNote& note,
                                                      SampleVelocityRange* sharedZone) const {
    const double decibels =
        velocityBrightness * (note.velocity - recordedVelocity) + (note.softPedal ? softPedalBrightness : 0);
    if (!(std::fabs(decibels) >= 0.05)) {
        return source; // none, or too little to hear: the note costs no filter pass
    }
    const double rate = source->descriptor().rate();
    // The shelf begins an octave above the note, but is held under half the rate, where a digital
    // filter's range ends: at 44,100 the limit is 19,845.
    const double corner = std::min(2 * _playbackTemperament->pitchFrequency(*note.pitch), 0.45 * rate);
    // What the shelf adds to the loudness, the level gives back: the velocity law keeps its range.
    const double level = std::pow(10.0, -BRIGHTNESS_LOUDNESS_SHARE * decibels / 20);
    if (sharedZone) {
        const auto& band = highBand(*sharedZone, note.pitch->ordinal(), corner);
        return std::make_shared<HighBandShelfFilter>(std::move(source),
                                                     std::static_pointer_cast<CacheFilter>(band->clone()), level,
                                                     std::pow(10.0, decibels / 20));
    }
    BiquadCoefficients shelf = BiquadCoefficients::highShelf(corner, rate, decibels);
    // Scaling only the b coefficients multiplies the output by the level and leaves the filter's
    // shape as it was, with no separate gain stage.
    shelf.b0 *= level;
    shelf.b1 *= level;
    shelf.b2 *= level;
    return std::make_shared<BiquadFilter>(std::move(source), shelf);
}

// Filters the pitch's shared rendering once, so that notes of different velocities need only mix
// the result in. The rendering must already exist, since at throws for a missing pitch;
// getAudioSource calls pitchCache first.
const std::shared_ptr<CacheFilter>& SampledInstrument::highBand(SampleVelocityRange& zone, int ordinal,
                                                               double corner) const {
    std::shared_ptr<CacheFilter>& band = zone.highBandCache[ordinal];
    if (!band) {
        const std::shared_ptr<CacheFilter>& rendering = zone.sourceCache.at(ordinal);
        const double rate = rendering->descriptor().rate();
        auto highPass = std::make_shared<BiquadFilter>(rendering->clone(), BiquadCoefficients::highPass(corner, rate));
        band = std::make_shared<CacheFilter>();
        band->maxFrameCount = scaledFrames(band->maxFrameCount);
        band->initialFrameCount = scaledFrames(band->initialFrameCount);
        // The band is held and then faded out, so only the opening of the sound carries the
        // velocity's brightness.
        band->setSource(std::make_shared<DecayFilter>(std::move(highPass), BRIGHTNESS_HOLD, BRIGHTNESS_FADE));
    }
    return band;
}

// The last stage of a note's chain. With no release the source is returned bare, and a release
// sound given with it is not played.
AudioSourcePtr SampledInstrument::addReleaseFilter(AudioSourcePtr source, double fadeStart,
                                                   std::shared_ptr<const Sample> releaseSound) {
    if (!(release > 0)) {
        return source;
    }
    const auto& envelope = releaseEnvelope(source->descriptor());
    if (releaseSound) {
        return std::make_shared<ReleaseSoundFilter>(std::move(source), envelope, fadeStart, std::move(releaseSound),
                                                    releaseGain);
    }
    return std::make_shared<FadeOutFilter>(std::move(source), envelope, fadeStart);
}

std::shared_ptr<const Sample> SampledInstrument::releaseSound(const SampleVelocityRange& zone) {
    const auto name = _releaseNames.find(&zone);
    if (name == _releaseNames.end()) {
        return nullptr;
    }
    // Indexing may leave an empty slot when the sound has not arrived; being null, it is tried
    // again at the next call.
    std::shared_ptr<const Sample>& sound = _releaseSounds[&zone];
    if (!sound) {
        // Read at the notes' rate once, as a sampler at speed 1 reads it.
        const std::shared_ptr<IDirectAccessSource> recorded = recording(name->second);
        if (!recorded && !_recordings.contains(name->second)) {
            return nullptr; // not arrived yet: the note ends without it
        }
        if (!recorded || recorded->descriptor().channels() != zone.source->descriptor().channels()) {
            throw Error("The release sound \"" + name->second + "\" must have its notes' channel count.");
        }
        // The reader takes the zone's output format, so the finished sound has the rate and
        // channels of the notes it is mixed with.
        SamplerSource reader(zone.source->descriptor(), recorded);
        sound = reader.getSample(reader.frameCount());
    }
    return sound;
}

// Builds and fills the envelope once, after checking its size, and hands the same one to later
// notes. It is null while there is no release, a case in which addReleaseFilter returns before
// asking for it.
const std::shared_ptr<FadeEnvelopeGenerator>& SampledInstrument::releaseEnvelope(AudioDescriptor descriptor) {
    if (!_releaseGenerator && release > 0) {
        checkSoundTime(release, descriptor.channels(), "release", descriptor.rate());
        _releaseGenerator = std::make_shared<FadeEnvelopeGenerator>(descriptor, release,
                                                                    std::string(FadeEnvelopeGenerator::FADE_OUT));
        _releaseGenerator->fill();
    }
    return _releaseGenerator;
}

void SampledInstrument::addPitchModulations(SamplerSource& source, const PerformableNote& note) {
    // The note's own modulation objects; the note keeps its list, so it can be realized again.
    source.pitchModulations = note.pitchModulations;
}

void SampledInstrument::addLegatoModulations(SamplerSource& source, const PerformableNote& note) const {
    if (articulationOf(note) == PerformableNoteArticulation::LEGATO) {
        // Replaces the zone's start frame rather than adding to it. The source is the note's own
        // clone, because a legato note does not count as plain and so never reads the shared
        // rendering.
        source.firstFrame = legatoOffset;
    }
}

} // namespace halcyra
