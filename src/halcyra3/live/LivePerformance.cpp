/*
 * Turns queued key and pedal events into mixed blocks of instrument voices. The calling threads
 * only stamp an event and push it into the queue; getSample, on the engine side, drains the queue
 * into a frame-ordered pending list, applies what falls in the block, then mixes each voice and
 * drops the finished ones. Applying an event merely sets frame numbers and states on voices, which
 * mixVoice later turns into sound. The engine owns the voices, held keys and pedal outright, and
 * other threads see them only through the atomics that publishStatus writes.
 */
#include "halcyra3/live/LivePerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/filters/ReadAheadFilter.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/SteadyClock.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace halcyra {
namespace {

// Serves as the endless length of notes and of the performance, and as the "not yet" mark in
// releasedAt and cutAt, where infinity compares equal to itself and later than any real frame.
constexpr double NEVER = std::numeric_limits<double>::infinity();
constexpr double CUT_DECIBELS = -80; // where a cut voice's fade ends, and the voice with it

// Must run before the key is narrowed to eight bits: 300 would otherwise turn into key 44
// unnoticed.
void checkKey(int key) {
    if (key < 0 || key >= LivePerformance::KEYS) throw Error("LivePerformance key must be 0 to 127.");
}

} // namespace

LivePerformance::LivePerformance(std::shared_ptr<SampledInstrument> instrument, std::shared_ptr<IClock> clock)
    : _instrument(std::move(instrument)), _clock(clock ? std::move(clock) : SteadyClock::shared()),
      _queue(QUEUE_CAPACITY), _frameClock(AudioDescriptor::RATE_44100) {
    if (!_instrument) throw Error("LivePerformance needs an instrument.");
    // This also sets a limit: drainEvents stops at the vector's capacity, so inserting there never
    // reallocates during a block.
    _pending.reserve(QUEUE_CAPACITY);
    _voices.reserve(DEFAULT_POLYPHONY + KEYS);
}

LivePerformance::~LivePerformance() = default;

// ---- any thread ----

bool LivePerformance::push(detail::LiveEvent event, EventTime when) {
    // "Now" is resolved on the calling thread, so the stamp is the moment of the call and not of
    // the later drain. The engine then sees just two kinds of time, milliseconds or, with atFrame
    // set, output frames.
    switch (when.kind()) {
    case EventTime::Kind::Now: event.time = _clock->milliseconds(); break;
    case EventTime::Kind::Clock: event.time = when.value(); break;
    case EventTime::Kind::Frame:
        event.atFrame = true;
        event.time = when.value();
        break;
    }
    if (_queue.push(event)) return true;
    _dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool LivePerformance::noteOn(int key, double velocity, EventTime when) {
    checkKey(key);
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(velocity >= 0 && velocity <= PerformableNote::MAX_VELOCITY)) {
        throw Error("LivePerformance velocity must be 0 to 127.");
    }
    detail::LiveEvent event;
    event.type = velocity > 0 ? detail::LiveEvent::Type::NoteOn : detail::LiveEvent::Type::NoteOff;
    event.key = static_cast<std::uint8_t>(key);
    event.velocity = static_cast<float>(velocity);
    return push(event, when);
}

bool LivePerformance::noteOff(int key, EventTime when) {
    checkKey(key);
    detail::LiveEvent event;
    event.type = detail::LiveEvent::Type::NoteOff;
    event.key = static_cast<std::uint8_t>(key);
    return push(event, when);
}

bool LivePerformance::sustain(bool down, EventTime when) {
    detail::LiveEvent event;
    event.type = down ? detail::LiveEvent::Type::PedalDown : detail::LiveEvent::Type::PedalUp;
    return push(event, when);
}

void LivePerformance::setPolyphony(std::size_t voices) {
    // The floor of 1 lets enforcePolyphony always leave the newest voice uncut and always find a
    // victim.
    _polyphony.store(std::max<std::size_t>(voices, 1), std::memory_order_relaxed);
}

// Each value is loaded on its own with relaxed order, so a call made while a block is being
// published may combine values from two blocks.
LiveStatus LivePerformance::status() const {
    LiveStatus status;
    const std::uint64_t low = _heldLow.load(std::memory_order_relaxed);
    const std::uint64_t high = _heldHigh.load(std::memory_order_relaxed);
    for (int key = 0; key < 64; ++key) {
        // Undoes the packing of publishStatus: key 60 is bit 60 of the low word, key 70 is bit 6
        // of the high word.
        status.heldKeys[static_cast<std::size_t>(key)] = (low >> key) & 1;
        status.heldKeys[static_cast<std::size_t>(key + 64)] = (high >> key) & 1;
    }
    status.pedal = _pedalStatus.load(std::memory_order_relaxed);
    status.voices = _voiceCount.load(std::memory_order_relaxed);
    status.stolenVoices = _stolen.load(std::memory_order_relaxed);
    status.droppedEvents = _dropped.load(std::memory_order_relaxed);
    status.frame = _renderedFrames.load(std::memory_order_relaxed);
    status.load = _load.load(std::memory_order_relaxed);
    return status;
}

// ---- engine side ----

void LivePerformance::setAccompaniment(AudioSourcePtr source) {
    if (source && !AudioDescriptor::compare(source->descriptor(), _descriptor)) {
        throw Error("LivePerformance accompaniment must be stereo at 44,100 Hz.");
    }
    _accompaniment = std::move(source);
}

bool LivePerformance::accompanimentFinished() const {
    return !_accompaniment || !(_accompaniment->position() < _accompaniment->frameCount());
}

double LivePerformance::frameCount() const { return NEVER; }

// Acts as the queue's consumer, so it must not run alongside getSample. The strike counter and the
// stolen and dropped totals carry on.
void LivePerformance::resetPosition() {
    detail::LiveEvent discarded;
    while (_queue.pop(discarded)) {
    }
    _pending.clear();
    _voices.clear();
    _held.reset();
    _pedalDown = false;
    _frameClock.reset();
    // Left at its old value, this would hold new clock-stamped events back until the output
    // reached that frame again.
    _lastStampedFrame = 0;
    _position = 0;
    publishStatus();
}

std::unique_ptr<Sample> LivePerformance::getSample(double count) {
    const double blockStart = _position;
    const double blockEnd = blockStart + count;
    const double started = _clock->milliseconds();
    // Has to come before drainEvents: until a first block is noted, frameAt gives NaN and no clock
    // time can be mapped.
    _frameClock.blockStarted(blockStart, started);
    drainEvents(blockStart, count);

    // Every event due in the block only sets where voices start and fade, in their own frames;
    // the voices are then rendered across the whole block.
    std::size_t due = 0;
    // The end is exclusive: in a block of frames 0 to 511, an event at 511 is applied and one at
    // 512 waits for the next block.
    while (due < _pending.size() && _pending[due].frame < blockEnd) {
        apply(_pending[due].event, _pending[due].frame);
        ++due;
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(due));

    auto block = std::make_unique<Sample>(_descriptor, count, true);
    mixAccompaniment(*block, count);
    // Mixing and pruning share one pass: mixVoice adds a voice's last frames before it reports the
    // end, so nothing is lost by erasing it here.
    std::erase_if(_voices, [&](Voice& voice) { return !mixVoice(*block, voice, blockStart, count); });

    _position = blockEnd;
    measureLoad(started, _clock->milliseconds());
    publishStatus();
    return block;
}

// A window closes with the first block that finishes at least LOAD_WINDOW after it opened, hence
// the division by the time really elapsed. With 26 ms busy in 260 ms the load is 10. Idle time
// between blocks counts, as the next window opens where this one ended.
void LivePerformance::measureLoad(double started, double finished) {
    if (_loadWindowStart < 0) _loadWindowStart = started;
    _loadBusy += finished - started;
    const double elapsed = finished - _loadWindowStart;
    if (elapsed >= LOAD_WINDOW) {
        _load.store(100 * _loadBusy / elapsed, std::memory_order_relaxed);
        _loadWindowStart = finished;
        _loadBusy = 0;
    }
}

void LivePerformance::drainEvents(double blockStart, double blockFrames) {
    const double delay = _eventDelay < 0 ? blockFrames : _eventDelay;
    detail::LiveEvent event;
    // Events not yet due wait here; when as many wait as the queue holds, the rest stay queued
    // (and the queue refuses new ones) until some come due.
    while (_pending.size() < _pending.capacity() && _queue.pop(event)) {
        // The delay applies to clock times alone. If a 441-frame block starts at frame 4410 and
        // 100 ms, an event stamped 95 ms maps to 4189.5, plus 441 gives 4630.5, so it lands at
        // frame 4630, inside this block.
        double frame = std::floor(event.atFrame ? event.time : _frameClock.frameAt(event.time) + delay);
        if (!(frame >= blockStart)) frame = blockStart; // late, or not a number: as soon as possible
        if (!event.atFrame) {
            // The clock's tie to the frames moves (it follows the engine's block starts), so a
            // later arrival could map to an earlier frame: clock-stamped events keep their order.
            frame = std::max(frame, _lastStampedFrame);
            _lastStampedFrame = frame;
        }
        // Searching for the first later frame puts an event behind those already at the same
        // frame, which keeps arrival order. The search relies on the list being sorted and free of
        // NaN, which the clamp above ensures.
        const auto after = std::upper_bound(_pending.begin(), _pending.end(), frame,
                                            [](double f, const Due& d) { return f < d.frame; });
        _pending.insert(after, Due{frame, event});
    }
}

// The frame lies in the block being rendered: drainEvents raised it to a block start at least, and
// getSample stops short of the block end.
void LivePerformance::apply(const detail::LiveEvent& event, double frame) {
    switch (event.type) {
    case detail::LiveEvent::Type::NoteOn: strike(event.key, event.velocity, frame); break;
    case detail::LiveEvent::Type::NoteOff: lift(event.key, frame); break;
    case detail::LiveEvent::Type::PedalDown: pedal(true, frame); break;
    case detail::LiveEvent::Type::PedalUp: pedal(false, frame); break;
    }
}

// A key has at most one unreleased voice, because strike releases the earlier one first. A stolen
// voice keeps its state and can still be found here while its cut runs.
LivePerformance::Voice* LivePerformance::soundingVoiceOf(int key) {
    for (Voice& voice : _voices) {
        if (voice.key == key && voice.state != VoiceState::Released) return &voice;
    }
    return nullptr;
}

void LivePerformance::strike(int key, double velocity, double frame) {
    if (Voice* earlier = soundingVoiceOf(key)) releaseVoice(*earlier, frame);
    // Set before the instrument is asked, so a key without a zone still shows as held.
    _held.set(static_cast<std::size_t>(key));

    PerformableNote note;
    note.pitch = Pitch(key + KEY_TO_PITCH);
    note.velocity = velocity;
    note.duration = NEVER; // until the key comes up
    const auto placed = _instrument->realize(note, false);
    if (!placed) return; // no zone serves the key: it is silent

    Voice voice{};
    voice.chain = placed->source();
    // Only an outermost FadeOutFilter counts as the release fade; for any other chain this is null
    // and releaseVoice falls back to a cut.
    voice.release = dynamic_cast<FadeOutFilter*>(voice.chain.get());
    // What sounds below the release fade does not depend on the keys: it is read in chunks.
    if (voice.release) {
        auto below = std::make_shared<ReadAheadFilter>(voice.release->source(), VOICE_CHUNK);
        // The raw pointer is taken before the move empties the shared one; the chain keeps the
        // filter alive for as long as the voice holds the chain.
        voice.below = below.get();
        voice.release->setSource(std::move(below));
    } else {
        auto below = std::make_shared<ReadAheadFilter>(voice.chain, VOICE_CHUNK);
        voice.below = below.get();
        voice.chain = std::move(below);
    }
    voice.start = frame;
    const double factor = AudioUtils::decibelsToFactor(placed->gain);
    voice.mono = voice.chain->descriptor().channels() == AudioDescriptor::CHANNELS_MONO;
    if (voice.mono) {
        const AudioUtils::PanFactors pan = AudioUtils::panToFactors(0);
        voice.left = pan.left * factor;
        voice.right = pan.right * factor;
    } else {
        voice.left = voice.right = factor;
    }
    voice.order = _strikes++;
    voice.releasedAt = NEVER;
    voice.cutAt = NEVER;
    voice.key = key;
    voice.state = VoiceState::Held;
    voice.chain->resetPosition();
    _voices.push_back(std::move(voice));
    // Runs after the voice is added, so the new voice counts towards the limit.
    enforcePolyphony(frame);
}

void LivePerformance::lift(int key, double frame) {
    _held.reset(static_cast<std::size_t>(key));
    Voice* voice = soundingVoiceOf(key);
    // A repeated key-up finds the voice already in the Pedal state, or none at all, and changes
    // nothing.
    if (!voice || voice->state != VoiceState::Held) return;
    if (_pedalDown) {
        voice->state = VoiceState::Pedal;
    } else {
        releaseVoice(*voice, frame);
    }
}

void LivePerformance::pedal(bool down, double frame) {
    _pedalDown = down;
    // Pressing the pedal touches no voice; it only affects later key-ups, so a note already
    // released keeps fading. Lifting it leaves voices whose keys are still down.
    if (down) return;
    for (Voice& voice : _voices) {
        if (voice.state == VoiceState::Pedal) releaseVoice(voice, frame);
    }
}

void LivePerformance::releaseVoice(Voice& voice, double frame) {
    if (voice.state == VoiceState::Released) return;
    voice.state = VoiceState::Released;
    voice.releasedAt = frame;
    if (voice.release) {
        // The fade counts in the voice's own frames: a release at output frame 10,500 of a voice
        // begun at 10,000 starts at 500.
        voice.release->setFadeStartFrame(frame - voice.start);
    } else {
        // The minimum keeps the start of a cut that is already running.
        voice.cutAt = std::min(voice.cutAt, frame); // an instrument without a release fade: a short one
    }
}

void LivePerformance::enforcePolyphony(double frame) {
    const std::size_t limit = polyphony();
    const auto uncut = [](const Voice& voice) { return voice.cutAt == NEVER; };
    // Voices in their release fade still count; voices being cut do not, so none is stolen twice.
    auto sounding = static_cast<std::size_t>(std::count_if(_voices.begin(), _voices.end(), uncut));
    // The first to go: the longest released, then the oldest the pedal holds, then the oldest held.
    const auto rank = [](const Voice& voice) {
        const int group = voice.state == VoiceState::Released ? 0 : voice.state == VoiceState::Pedal ? 1 : 2;
        const double when = voice.state == VoiceState::Released ? voice.releasedAt : static_cast<double>(voice.order);
        // Pairs compare by group first, then by time within the group, so a release frame is never
        // weighed against a strike number.
        return std::pair{group, when};
    };
    while (sounding > limit) {
        Voice* victim = nullptr;
        for (Voice& voice : _voices) {
            if (uncut(voice) && (!victim || rank(voice) < rank(*victim))) victim = &voice;
        }
        // Only the cut is marked; the voice stays in the list until mixVoice has rendered its
        // fade.
        victim->cutAt = frame;
        _stolen.fetch_add(1, std::memory_order_relaxed);
        --sounding;
    }
}

bool LivePerformance::mixVoice(Sample& block, Voice& voice, double blockStart, double count) const {
    IAudioSource& source = *voice.chain;
    // 0.005 s at 44,100 Hz is 220.5, so a cut lasts 220 frames.
    const double cutFrames = std::floor(STEAL_FADE * _descriptor.rate());
    const double end = std::min(voice.start + source.frameCount(), voice.cutAt + cutFrames);
    // For a block of 512 frames from 1000 and a voice starting at 1200, first is 1200, offset 200
    // and frames 312, unless the voice ends sooner.
    const double first = std::max(blockStart, voice.start); // output frame of the block's first voice frame
    const double frames = std::min(blockStart + count, end) - first;
    const double offset = first - blockStart;
    const bool fading = voice.cutAt < first + frames ||
                        (voice.release && voice.release->fadeStartFrame() < source.position() + frames);
    if (frames > 0 && !fading) {
        // Nothing shapes these frames above the read-ahead: mix them from its chunks in place.
        voice.below->readRuns(frames, [&](const Sample& chunk, double from, double done, double n) {
            if (voice.mono) {
                block.mixInPanDirectAccessSource(chunk, from, voice.left, voice.right, offset + done, n);
            } else {
                block.mixInDirectAccessSource(chunk, from, voice.left, offset + done, n);
            }
        });
    } else if (frames > 0) {
        auto pulled = source.getSample(frames);
        if (voice.cutAt < first + frames) {
            // The part of the block inside the cut: decibels falling linearly to CUT_DECIBELS.
            const double from = std::max(first, voice.cutAt);
            const double step = CUT_DECIBELS / (cutFrames - 1);
            const double last = first + frames - 1;
            pulled->envelope(Mod((from - voice.cutAt) * step, (from - voice.cutAt) * step,
                                 (last - voice.cutAt) * step, (last - voice.cutAt) * step),
                             last - from + 1, from - first);
        }
        if (voice.mono) {
            block.mixInPan(*pulled, voice.left, voice.right, offset);
        } else {
            block.mixIn(*pulled, voice.left, offset);
        }
        pulled->destroy();
    }
    // A voice that ends exactly at the block's end has no frames left and is dropped now.
    return end > blockStart + count;
}

void LivePerformance::mixAccompaniment(Sample& block, double count) {
    if (accompanimentFinished()) return;
    // With 300 frames left and a block of 512, only the first 300 receive accompaniment; the rest
    // carry the live notes alone.
    const double frames = std::min(count, _accompaniment->frameCount() - _accompaniment->position());
    auto pulled = _accompaniment->getSample(std::floor(frames));
    block.mixIn(*pulled, 1, 0);
    pulled->destroy();
}

void LivePerformance::publishStatus() {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int key = 0; key < 64; ++key) {
        // The one must be 64 bits wide, since shifting a plain int this far is undefined.
        if (_held[static_cast<std::size_t>(key)]) low |= std::uint64_t{1} << key;
        if (_held[static_cast<std::size_t>(key + 64)]) high |= std::uint64_t{1} << key;
    }
    _heldLow.store(low, std::memory_order_relaxed);
    _heldHigh.store(high, std::memory_order_relaxed);
    _pedalStatus.store(_pedalDown, std::memory_order_relaxed);
    _voiceCount.store(static_cast<int>(_voices.size()), std::memory_order_relaxed);
    _renderedFrames.store(_position, std::memory_order_relaxed);
}

// The copy gets its own queue, voices and counters but shares the instrument and clock. The
// accompaniment is not carried over.
AudioSourcePtr LivePerformance::clone() const {
    auto copy = std::make_shared<LivePerformance>(_instrument, _clock);
    copy->setPolyphony(polyphony());
    copy->_eventDelay = _eventDelay;
    return copy;
}

} // namespace halcyra
