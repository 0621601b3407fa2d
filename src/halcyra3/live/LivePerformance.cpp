/*
 * Turns key, pedal and controller calls into a stream of stereo blocks in which an instrument's
 * voices start and fade at given frames. A call stamps its event, records its value in a table
 * beside the queue and pushes the event. At the next block the engine moves queued events into a
 * list sorted by frame, settles values whose events found no room, applies the events that are
 * due, and then mixes voices, strings and accompaniment. Voices, keys and pedals are engine state;
 * calling threads meet it through the queue, the value table and atomics.
 */
#include "halcyra3/live/LivePerformance.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/filters/ReadAheadFilter.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/SteadyClock.h"
#include "instruments/SampledInstrument.h"
#include "instruments/SympatheticStrings.h"
#include "music/PerformableNote.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace halcyra {
namespace {

constexpr double NEVER = std::numeric_limits<double>::infinity();
constexpr double CUT_DECIBELS = -80; // where a cut voice's fade ends, and the voice with it

using Type = detail::LiveEvent::Type;
using Values = detail::LiveLatestValues;

// A controller's level curve, as MIDI's volume and expression ask: (value / 127)^2.
double levelFactor(double value) { return value * value / (127.0 * 127.0); }

void checkKey(int key) {
    if (key < 0 || key >= LivePerformance::KEYS) throw Error("LivePerformance key must be 0 to 127.");
}

// The performance sounds at its instrument's rate.
AudioDescriptor outputOf(const std::shared_ptr<SampledInstrument>& instrument) {
    return {instrument ? static_cast<std::uint32_t>(instrument->rate()) : AudioDescriptor::RATE_44100,
            AudioDescriptor::CHANNELS_STEREO};
}

// 44100 as "44,100".
std::string thousands(std::uint32_t n) {
    const std::string low = std::to_string(n % 1000);
    return n < 1000 ? low : std::to_string(n / 1000) + "," + std::string(3 - low.size(), '0') + low;
}

} // namespace

LivePerformance::LivePerformance(std::shared_ptr<SampledInstrument> instrument, std::shared_ptr<IClock> clock)
    : _instrument(std::move(instrument)), _clock(clock ? std::move(clock) : SteadyClock::shared()),
      _descriptor(outputOf(_instrument)), _queue(QUEUE_CAPACITY), _frameClock(_descriptor.rate()) {
    if (!_instrument) throw Error("LivePerformance needs an instrument.");
    // The capacity reserved here is also the limit drainEvents checks, so the list of waiting
    // events does not reallocate while blocks are rendered.
    _pending.reserve(QUEUE_CAPACITY);
    _voices.reserve(DEFAULT_POLYPHONY + KEYS);
    _sustainPedal = std::make_shared<SustainPedal>();
    _strings = _instrument->sympatheticStrings(_sustainPedal);
}

LivePerformance::~LivePerformance() = default;

// ---- any thread ----

bool LivePerformance::push(detail::LiveEvent event, EventTime when, std::size_t slot, double value) {
    switch (when.kind()) {
    case EventTime::Kind::Now: event.time = _clock->milliseconds(); break;
    case EventTime::Kind::Clock: event.time = when.value(); break;
    case EventTime::Kind::Frame:
        event.atFrame = true;
        event.time = when.value();
        break;
    }
    // The value is recorded first because the event has to carry its number into the queue:
    // apply() drops an event whose number is not above the one its slot was settled at.
    event.sequence = _latest.set(slot, value);
    if (_queue.push(event)) return true;
    _latest.markLost(slot); // its value takes effect at the next block, without its timing
    _dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::size_t LivePerformance::slotOf(const detail::LiveEvent& event) {
    switch (event.type) {
    case Type::NoteOn:
    case Type::NoteOff: return event.key;
    case Type::PedalDown:
    case Type::PedalUp: return Values::SUSTAIN;
    case Type::Sostenuto: return Values::SOSTENUTO;
    case Type::SoftPedal: return Values::SOFT;
    case Type::Volume: return Values::VOLUME;
    case Type::Expression: return Values::EXPRESSION;
    case Type::AllNotesOff: return Values::NOTES_OFF;
    case Type::AllSoundOff: return Values::SOUND_OFF;
    case Type::ResetControllers: return Values::RESET;
    }
    return Values::RESET;
}

bool LivePerformance::noteOn(int key, double velocity, EventTime when) {
    checkKey(key);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. A
    // velocity of 0 passes and becomes a NoteOff below.
    if (!(velocity >= 0 && velocity <= PerformableNote::MAX_VELOCITY)) {
        throw Error("LivePerformance velocity must be 0 to 127.");
    }
    detail::LiveEvent event;
    event.type = velocity > 0 ? Type::NoteOn : Type::NoteOff;
    event.key = static_cast<std::uint8_t>(key);
    event.velocity = static_cast<float>(velocity);
    return push(event, when, event.key, velocity);
}

bool LivePerformance::noteOff(int key, EventTime when) {
    checkKey(key);
    detail::LiveEvent event;
    event.type = Type::NoteOff;
    event.key = static_cast<std::uint8_t>(key);
    return push(event, when, event.key, 0);
}

bool LivePerformance::sustain(bool down, EventTime when) { return sustainTo(down ? 127 : 0, when); }

bool LivePerformance::sustainTo(int value, EventTime when) {
    detail::LiveEvent event;
    event.type = value >= 64 ? Type::PedalDown : Type::PedalUp;
    // The full value travels with the event, since pedal() turns it into a depth: 40 makes a
    // PedalUp, yet depthOf still receives 40.
    event.velocity = static_cast<float>(value);
    return push(event, when, Values::SUSTAIN, value);
}

bool LivePerformance::control(int controller, int value, EventTime when) {
    if (controller < 0 || controller > 127) throw Error("LivePerformance controller must be 0 to 127.");
    if (value < 0 || value > 127) throw Error("LivePerformance controller value must be 0 to 127.");
    // Sostenuto and soft are recorded as 1 or 0 because settle() takes a value above 0 as down,
    // whereas their events keep the raw value, which apply() tests against 64. A raw 30 in the
    // table would count as down.
    const bool down = value >= 64;
    detail::LiveEvent event;
    event.velocity = static_cast<float>(value);
    switch (controller) {
    case SUSTAIN_CONTROLLER: return sustainTo(value, when);
    case SOSTENUTO_CONTROLLER: event.type = Type::Sostenuto; return push(event, when, Values::SOSTENUTO, down ? 1 : 0);
    case SOFT_PEDAL_CONTROLLER: event.type = Type::SoftPedal; return push(event, when, Values::SOFT, down ? 1 : 0);
    case VOLUME_CONTROLLER: event.type = Type::Volume; return push(event, when, Values::VOLUME, value);
    case EXPRESSION_CONTROLLER: event.type = Type::Expression; return push(event, when, Values::EXPRESSION, value);
    case ALL_SOUND_OFF_CONTROLLER: event.type = Type::AllSoundOff; return push(event, when, Values::SOUND_OFF, 0);
    case RESET_CONTROLLERS_CONTROLLER: event.type = Type::ResetControllers; return push(event, when, Values::RESET, 0);
    case ALL_NOTES_OFF_CONTROLLER: event.type = Type::AllNotesOff; return push(event, when, Values::NOTES_OFF, 0);
    default: return true; // nothing a piano does
    }
}

void LivePerformance::setPolyphony(std::size_t voices) {
    // The limit is read at the next strike, so lowering it does not cut voices at once.
    _polyphony.store(std::max<std::size_t>(voices, 1), std::memory_order_relaxed);
}

LiveStatus LivePerformance::status() const {
    LiveStatus status;
    const std::uint64_t low = _heldLow.load(std::memory_order_relaxed);
    const std::uint64_t high = _heldHigh.load(std::memory_order_relaxed);
    for (int key = 0; key < 64; ++key) {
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
        throw Error("LivePerformance accompaniment must be stereo at " + thousands(_descriptor.rate()) + " Hz.");
    }
    _accompaniment = std::move(source);
}

bool LivePerformance::accompanimentFinished() const {
    return !_accompaniment || !(_accompaniment->position() < _accompaniment->frameCount());
}

double LivePerformance::frameCount() const { return NEVER; }

void LivePerformance::resetPosition() {
    // Call numbers and settled numbers are left running: calls made after the reset get higher
    // numbers than those before it, so an old settled number does not hold their events back.
    detail::LiveEvent discarded;
    while (_queue.pop(discarded)) {
    }
    _pending.clear();
    _voices.clear();
    _held.reset();
    _pedalDown = false;
    _pedalValue = 0;
    _sustainPedal->clear();
    if (_strings) _strings->reset();
    _sostenutoDown = false;
    _sostenutoKeys.reset();
    _softDown = false;
    // What callers set before the reset is dropped with their events.
    std::array<Values::Latest, Values::SLOTS> lost;
    _latest.takeLost(lost);
    _frameClock.reset();
    _lastStampedFrame = 0;
    _clockOrigin.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    _lastOnFrameClock.store(0, std::memory_order_relaxed);
    _position = 0;
    publishStatus();
}

// Renders count frames from _position. The clock is tied first, since draining needs the tie; lost
// values are settled before due events are applied, so that older events of a settled slot are
// skipped; voices come after, once their starts and fades are known.
std::unique_ptr<Sample> LivePerformance::getSample(double count) {
    const double blockStart = _position;
    const double blockEnd = blockStart + count;
    const double started = _clock->milliseconds();
    _frameClock.blockStarted(blockStart, started);
    drainEvents(blockStart, count);
    settleLostValues(blockStart);

    // Every event due in the block only sets where voices start and fade, in their own frames;
    // the voices are then rendered across the whole block.
    std::size_t due = 0;
    while (due < _pending.size() && _pending[due].frame < blockEnd) {
        apply(_pending[due].event, _pending[due].frame);
        ++due;
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(due));

    auto block = std::make_unique<Sample>(_descriptor, count, true);
    std::erase_if(_voices, [&](Voice& voice) { return !mixVoice(*block, voice, blockStart, count); });
    // The strings are given the voices alone: the accompaniment is mixed in after them and so does
    // not make them ring.
    if (_strings) _strings->resonate(*block, blockStart);
    mixAccompaniment(*block, count);
    forgetPedalBefore(blockEnd);

    _position = blockEnd;
    measureLoad(started, _clock->milliseconds());
    publishStatus();
    return block;
}

// The origin is the output frame of clock time 0, delay included. At 44,100 Hz an origin of 512
// and a time of 10 ms give 512 + 441 = frame 953.
double LivePerformance::landingFrame(double origin, double milliseconds) const {
    return std::floor(origin + milliseconds * _descriptor.rate() / 1000);
}

// Converts a time with the origin the engine last published, the same one drainEvents uses. Frames
// pass through, and the time comes back as it was when there is no origin yet or the result is not
// finite.
EventTime LivePerformance::onFrameClock(EventTime when) {
    if (when.kind() == EventTime::Kind::Frame) return when;
    const double origin = _clockOrigin.load(std::memory_order_relaxed);
    if (std::isnan(origin)) return when;
    const double milliseconds = when.kind() == EventTime::Kind::Now ? _clock->milliseconds() : when.value();
    double frame = landingFrame(origin, milliseconds);
    if (!std::isfinite(frame)) return when;
    // The tie moves with the engine's block starts: a later moment must not map to an earlier frame.
    double last = _lastOnFrameClock.load(std::memory_order_relaxed);
    // Raises the shared maximum unless another thread has already passed it; a failed exchange
    // reloads last, so the larger of the two is returned. If 900 was handed out before, a time
    // that maps to 898 returns 900.
    while (!(frame <= last) && !_lastOnFrameClock.compare_exchange_weak(last, frame, std::memory_order_relaxed)) {
    }
    return EventTime::frame(std::max(frame, last));
}

void LivePerformance::forgetPedalBefore(double frame) {
    // The fades under way read the pedal from their start on, the strings from the next block.
    for (const Voice& voice : _voices) {
        if (voice.release && voice.state == VoiceState::Released) {
            // fadeStartFrame counts from the voice's first frame, so the start is added to get an
            // output frame: a start at 1000 and a fade from 500 keep the pedal from 1500 on.
            frame = std::min(frame, voice.start + voice.release->fadeStartFrame());
        }
    }
    _sustainPedal->forgetBefore(frame);
}

void LivePerformance::measureLoad(double started, double finished) {
    // A negative start means that no window is open yet, so this block opens it. The load is busy
    // time as a percentage of the window: 30 ms of work in 1000 ms gives 3.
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
    // The frame at clock time 0 plus the delay. A negative delay stands for the length of this
    // block, so with blocks of 512 frames an event lands 512 frames after the one its arrival time
    // maps to.
    const double origin = _frameClock.frameAt(0) + (_eventDelay < 0 ? blockFrames : _eventDelay);
    _clockOrigin.store(origin, std::memory_order_relaxed);
    detail::LiveEvent event;
    // Events not yet due wait here; when as many wait as the queue holds, the rest stay queued
    // (and the queue refuses new ones) until some come due.
    while (_pending.size() < _pending.capacity() && _queue.pop(event)) {
        double frame = event.atFrame ? std::floor(event.time) : landingFrame(origin, event.time);
        if (!(frame >= blockStart)) frame = blockStart; // late, or not a number: as soon as possible
        if (!event.atFrame) {
            // The clock's tie to the frames moves (it follows the engine's block starts), so a
            // later arrival could map to an earlier frame: clock-stamped events keep their order.
            frame = std::max(frame, _lastStampedFrame);
            _lastStampedFrame = frame;
        }
        // The upper bound puts an event behind those already waiting for the same frame, so a lift
        // and a strike of one key at one frame are applied in the order they left the queue.
        const auto after = std::upper_bound(_pending.begin(), _pending.end(), frame,
                                            [](double f, const Due& d) { return f < d.frame; });
        _pending.insert(after, Due{frame, event});
    }
}

void LivePerformance::apply(const detail::LiveEvent& event, double frame) {
    if (event.sequence <= _settled[slotOf(event)]) return; // its slot was settled from a later call
    const bool down = event.velocity >= 64;
    switch (event.type) {
    case Type::NoteOn: strike(event.key, event.velocity, frame); break;
    case Type::NoteOff: lift(event.key, frame); break;
    case Type::PedalDown:
    case Type::PedalUp: pedal(static_cast<int>(event.velocity), frame); break;
    case Type::Sostenuto: sostenuto(down, frame); break;
    case Type::SoftPedal: _softDown = down; break;
    // Levels take no frame: mixVoice reads _level after the due events are applied, so a change
    // counts for the whole block it falls in, and of two volumes in one block the later wins.
    case Type::Volume: setLevel(event.velocity, _expression); break;
    case Type::Expression: setLevel(_volume, event.velocity); break;
    case Type::AllNotesOff: allNotesOff(frame); break;
    case Type::AllSoundOff: allSoundOff(frame); break;
    case Type::ResetControllers: resetControllers(frame); break;
    }
}

void LivePerformance::settleLostValues(double frame) {
    std::array<Values::Latest, Values::SLOTS> lost;
    const std::size_t count = _latest.takeLost(lost);
    for (std::size_t i = 0; i < count; ++i) {
        // Two callers can mark one slot for the same latest value, the second after the engine has
        // taken it. The equal number then stops that value from being applied twice.
        if (lost[i].sequence > _settled[lost[i].slot]) settle(lost[i], frame);
    }
}

void LivePerformance::markSettled(std::size_t firstSlot, std::size_t endSlot, std::uint64_t sequence) {
    for (std::size_t slot = firstSlot; slot < endSlot; ++slot) _settled[slot] = std::max(_settled[slot], sequence);
}

// Brings a slot to its latest value. Marking it settled voids queued events with the same or a
// lower number. Keys, sustain and sostenuto act only on a difference, so a key already held is not
// struck again and one already up is not lifted.
void LivePerformance::settle(const Values::Latest& latest, double frame) {
    markSettled(latest.slot, latest.slot + 1, latest.sequence);
    const bool down = latest.value > 0;
    if (latest.slot < KEYS) {
        const int key = static_cast<int>(latest.slot);
        if (down && !_held[latest.slot]) strike(key, latest.value, frame);
        if (!down && _held[latest.slot]) lift(key, frame);
        return;
    }
    switch (latest.slot) {
    case Values::SUSTAIN:
        if (static_cast<int>(latest.value) != _pedalValue) pedal(static_cast<int>(latest.value), frame);
        break;
    case Values::SOSTENUTO:
        if (down != _sostenutoDown) sostenuto(down, frame);
        break;
    case Values::SOFT: _softDown = down; break;
    case Values::VOLUME: setLevel(latest.value, _expression); break;
    case Values::EXPRESSION: setLevel(_volume, latest.value); break;
    case Values::NOTES_OFF:
        markSettled(0, KEYS, latest.sequence); // the keys' earlier events are outdated by it
        allNotesOff(frame);
        break;
    case Values::SOUND_OFF:
        markSettled(0, KEYS, latest.sequence);
        allSoundOff(frame);
        break;
    case Values::RESET:
        // The reset outdates sustain, sostenuto and soft, then expression. Volume lies between
        // them and is skipped because resetControllers leaves it alone, so a queued volume event
        // still counts.
        markSettled(Values::SUSTAIN, Values::VOLUME, latest.sequence);
        markSettled(Values::EXPRESSION, Values::EXPRESSION + 1, latest.sequence);
        resetControllers(frame);
        break;
    default: break;
    }
}

// A key has at most one voice that is not released, as strike() releases the earlier one first.
// The pointer goes into _voices, so it must not be used after a voice is added or erased.
LivePerformance::Voice* LivePerformance::soundingVoiceOf(int key) {
    for (Voice& voice : _voices) {
        if (voice.key == key && voice.state != VoiceState::Released) return &voice;
    }
    return nullptr;
}

void LivePerformance::strike(int key, double velocity, double frame) {
    if (Voice* earlier = soundingVoiceOf(key)) releaseVoice(*earlier, frame);
    _held.set(static_cast<std::size_t>(key));

    PerformableNote note;
    note.pitch = Pitch(key + KEY_TO_PITCH);
    note.velocity = velocity;
    note.duration = NEVER; // until the key comes up
    if (_softDown) note.velocity *= SOFT_PEDAL_VELOCITY;
    note.softPedal = _softDown; // and darker, where the instrument says how much
    const auto placed = _instrument->realize(note, false);
    if (!placed) return; // no zone serves the key: it is silent

    Voice voice{};
    voice.chain = placed->source();
    // Null if the top of the chain is not a release fade. The read-ahead then wraps the whole
    // chain instead of sitting beneath the fade.
    voice.release = dynamic_cast<FadeOutFilter*>(voice.chain.get());
    // What sounds below the release fade does not depend on the keys: it is read in chunks.
    if (voice.release) {
        auto below = std::make_shared<ReadAheadFilter>(voice.release->source(), VOICE_CHUNK);
        voice.below = below.get();
        voice.release->setSource(std::move(below));
    } else {
        auto below = std::make_shared<ReadAheadFilter>(voice.chain, VOICE_CHUNK);
        voice.below = below.get();
        voice.chain = std::move(below);
    }
    voice.start = frame;
    voice.undamped = !_instrument->hasDamper(*note.pitch);
    // Without half pedalling the pedal works through the voice states in lift() and pedal()
    // instead, and a key without a damper has nothing for the pedal to hold off.
    if (voice.release && !voice.undamped && _instrument->halfPedal) voice.release->followPedal(_sustainPedal, frame);
    voice.mono = voice.chain->descriptor().channels() == AudioDescriptor::CHANNELS_MONO;
    const AudioUtils::PanFactors factors = AudioUtils::voiceFactors(placed->gain, voice.mono);
    voice.left = factors.left;
    voice.right = factors.right;
    voice.order = _strikes++;
    voice.releasedAt = NEVER;
    voice.cutAt = NEVER;
    voice.key = key;
    voice.state = VoiceState::Held;
    voice.chain->resetPosition();
    _voices.push_back(std::move(voice));
    // Runs once the new voice is in the list, so that it is counted. As the newest held voice it
    // ranks last, so with a limit of at least 1 another voice goes first.
    enforcePolyphony(frame);
}

// The voice passes to the pedal when the sustain pedal is down on an instrument without half
// pedalling, or when sostenuto caught the key; otherwise it is released. With half pedalling a
// pressed sustain pedal does not prevent the release: the fade follows the pedal instead.
void LivePerformance::lift(int key, double frame) {
    _held.reset(static_cast<std::size_t>(key));
    Voice* voice = soundingVoiceOf(key);
    if (!voice || voice->state != VoiceState::Held) return;
    if ((_pedalDown && !_instrument->halfPedal) || _sostenutoKeys[static_cast<std::size_t>(key)]) {
        voice->state = VoiceState::Pedal;
    } else {
        releaseVoice(*voice, frame);
    }
}

void LivePerformance::pedal(int value, double frame) {
    _pedalValue = value;
    _pedalDown = value >= 64;
    _sustainPedal->set(frame, SustainPedal::depthOf(value)); // the strings ring under it
    if (_instrument->halfPedal) return;                       // and the released voices' fades follow it
    if (_pedalDown) return;
    for (Voice& voice : _voices) {
        if (voice.state == VoiceState::Pedal && !_sostenutoKeys[static_cast<std::size_t>(voice.key)]) {
            releaseVoice(voice, frame);
        }
    }
}

// Catches the keys held at the moment of the press; a key struck for the first time later is not
// in the set. On the way up, the voices kept are released, unless a sustain pedal without half
// pedalling is still down.
void LivePerformance::sostenuto(bool down, double frame) {
    if (down) {
        if (!_sostenutoDown) _sostenutoKeys = _held; // a second press changes nothing
        _sostenutoDown = true;
        return;
    }
    _sostenutoDown = false;
    _sostenutoKeys.reset();
    if (_pedalDown && !_instrument->halfPedal) return;
    for (Voice& voice : _voices) {
        if (voice.state == VoiceState::Pedal) releaseVoice(voice, frame);
    }
}

void LivePerformance::allNotesOff(double frame) {
    _held.reset();
    for (Voice& voice : _voices) {
        // The pedal's voices too: their dampers fall whatever the pedal does.
        if (voice.release && voice.state != VoiceState::Released) voice.release->followPedal(nullptr, 0);
        releaseVoice(voice, frame);
    }
}

void LivePerformance::allSoundOff(double frame) {
    // Sets the cut and leaves the fade to mixVoice. The minimum keeps an earlier cut, so a voice
    // already fading out does not start its fade over.
    for (Voice& voice : _voices) voice.cutAt = std::min(voice.cutAt, frame);
}

void LivePerformance::resetControllers(double frame) {
    setLevel(_volume, 127);
    _softDown = false;
    // If the sustain pedal is down, this may leave voices waiting on it; pedal(0) then releases
    // them, as the caught keys are cleared by now.
    if (_sostenutoDown) sostenuto(false, frame);
    if (_pedalValue != 0) pedal(0, frame);
}

void LivePerformance::setLevel(double volume, double expression) {
    _volume = volume;
    _expression = expression;
    // The two curves multiply: volume 100 and expression 127 give (100 / 127)^2 x 1, about 0.62.
    _level = levelFactor(volume) * levelFactor(expression);
}

void LivePerformance::releaseVoice(Voice& voice, double frame) {
    if (voice.state == VoiceState::Released) return;
    voice.state = VoiceState::Released;
    voice.releasedAt = frame;
    // The instrument gets the release in the voice's own frames: a voice started at 3000 and
    // released at 5000 is released at its frame 2000.
    if (!_instrument->releaseKey(voice.release, Pitch(voice.key + KEY_TO_PITCH), frame - voice.start)) {
        voice.cutAt = std::min(voice.cutAt, frame); // an instrument without a release fade: a short one
    }
}

void LivePerformance::enforcePolyphony(double frame) {
    const std::size_t limit = polyphony();
    // A voice that has been cut no longer counts, though it stays in the list until its fade has
    // ended, so _voices can be longer than the limit.
    const auto uncut = [](const Voice& voice) { return voice.cutAt == NEVER; };
    auto sounding = static_cast<std::size_t>(std::count_if(_voices.begin(), _voices.end(), uncut));
    // The first to go: the longest released, then the oldest the pedal holds, then the oldest held.
    const auto rank = [](const Voice& voice) {
        const int group = voice.state == VoiceState::Released ? 0 : voice.state == VoiceState::Pedal ? 1 : 2;
        const double when = voice.state == VoiceState::Released ? voice.releasedAt : static_cast<double>(voice.order);
        // Pairs compare by group first: a voice released at 2000 goes before one released at 3000,
        // and both go before a held voice, however old.
        return std::pair{group, when};
    };
    while (sounding > limit) {
        Voice* victim = nullptr;
        for (Voice& voice : _voices) {
            if (uncut(voice) && (!victim || rank(voice) < rank(*victim))) victim = &voice;
        }
        victim->cutAt = frame;
        _stolen.fetch_add(1, std::memory_order_relaxed);
        --sounding;
    }
}

// Mixes the part of the voice that falls in the block and returns whether the voice goes on after
// it. For a block of 512 frames at 1024 and a long voice starting at 1100, first is 1100, frames
// 436 and offset 76.
bool LivePerformance::mixVoice(Sample& block, Voice& voice, double blockStart, double count) const {
    IAudioSource& source = *voice.chain;
    const double cutFrames = std::floor(STEAL_FADE * _descriptor.rate());
    // The voice ends with its own last frame or with the cut's fade, whichever comes first. An
    // uncut voice has an infinite cutAt, so its own length decides.
    const double end = std::min(voice.start + source.frameCount(), voice.cutAt + cutFrames);
    const double first = std::max(blockStart, voice.start); // output frame of the block's first voice frame
    const double frames = std::min(blockStart + count, end) - first;
    const double offset = first - blockStart;
    // The cut is compared in output frames, the release fade in the voice's own frames, which
    // source.position() counts. Either one starting before the last frame needed sends the voice
    // down the slower path.
    const bool fading = voice.cutAt < first + frames ||
                        (voice.release && voice.release->fadeStartFrame() < source.position() + frames);
    const double left = voice.left * _level;
    const double right = voice.right * _level;
    if (frames > 0 && !fading) {
        // Nothing shapes these frames above the read-ahead: mix them from its chunks in place.
        voice.below->readRuns(frames, [&](const Sample& chunk, double from, double done, double n) {
            if (voice.mono) {
                block.mixInPanDirectAccessSource(chunk, from, left, right, offset + done, n);
            } else {
                block.mixInDirectAccessSource(chunk, from, left, offset + done, n);
            }
        });
    } else if (frames > 0) {
        auto pulled = source.getSample(frames);
        if (voice.cutAt < first + frames) {
            // The part of the block inside the cut: decibels falling linearly to CUT_DECIBELS.
            const double from = std::max(first, voice.cutAt);
            // Divided by one less than the fade's length, so that its last frame lands on -80: a
            // fade of 441 frames takes 440 steps of about -0.18 dB.
            const double step = CUT_DECIBELS / (cutFrames - 1);
            const double last = first + frames - 1;
            // Levels are measured from cutAt and not from the block, so a fade that spans several
            // blocks continues where the block before left it.
            pulled->envelope(Mod((from - voice.cutAt) * step, (from - voice.cutAt) * step,
                                 (last - voice.cutAt) * step, (last - voice.cutAt) * step),
                             last - from + 1, from - first);
        }
        if (voice.mono) {
            block.mixInPan(*pulled, left, right, offset);
        } else {
            block.mixIn(*pulled, left, offset);
        }
        pulled->destroy();
    }
    // A voice that ends exactly with the block is finished too, and getSample drops it on false.
    return end > blockStart + count;
}

void LivePerformance::mixAccompaniment(Sample& block, double count) {
    if (accompanimentFinished()) return;
    const double frames = std::min(count, _accompaniment->frameCount() - _accompaniment->position());
    auto pulled = _accompaniment->getSample(std::floor(frames));
    block.mixIn(*pulled, 1, 0);
    pulled->destroy();
}

void LivePerformance::publishStatus() {
    // Packs the 128 held flags into two words that can be stored atomically: key 60 is bit 60 of
    // low, key 100 is bit 36 of high.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int key = 0; key < 64; ++key) {
        if (_held[static_cast<std::size_t>(key)]) low |= std::uint64_t{1} << key;
        if (_held[static_cast<std::size_t>(key + 64)]) high |= std::uint64_t{1} << key;
    }
    _heldLow.store(low, std::memory_order_relaxed);
    _heldHigh.store(high, std::memory_order_relaxed);
    _pedalStatus.store(_pedalDown, std::memory_order_relaxed);
    _voiceCount.store(static_cast<int>(_voices.size()), std::memory_order_relaxed);
    _renderedFrames.store(_position, std::memory_order_relaxed);
}

// The copy shares the instrument and the clock and takes over polyphony and event delay. It starts
// without voices, waiting events or accompaniment.
AudioSourcePtr LivePerformance::clone() const {
    auto copy = std::make_shared<LivePerformance>(_instrument, _clock);
    copy->setPolyphony(polyphony());
    copy->_eventDelay = _eventDelay;
    return copy;
}

} // namespace halcyra
