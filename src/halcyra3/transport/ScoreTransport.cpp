/*
 * Renders a score against a clock that can change pace, jump, loop, count in and wait at a gate's
 * places. Control methods check their arguments and queue a command stamped with a frame;
 * getSample() drains the queue, splits the block where commands fall due and applies them between
 * spans. renderSpan() advances one mode at a time, scheduleScore() turns score moments into
 * voices, pedal changes, bar events and clicks, and mixVoices() adds what sounds. jumpTo() sets
 * clock, cursors and pedal together. Results go back through an event queue and a status copy
 * guarded by a sequence number.
 */
#include "halcyra3/transport/ScoreTransport.h"

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/filters/FadeOutFilter.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SampledInstrument.h"
#include "instruments/SympatheticStrings.h"
#include "music/PerformableNote.h"
#include "music/PerformableNoteArticulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace halcyra {
namespace {

constexpr double NEVER = std::numeric_limits<double>::infinity();
constexpr double CUT_DECIBELS = -80; // where a cut note's fade ends, and the note with it
constexpr double TICK_TOLERANCE = 1e-6; // ticks: a click computed a hair past its place is still there
// Subtracted from a MIDI key to get the number given to Pitch: key 60 becomes 48.
constexpr int KEY_TO_PITCH = -12;
constexpr double MIN_BPM = 10, MAX_BPM = 1000;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double checkedDecibels(double decibels, double low, double high) {
    // The test is written as a negated range so that NaN, which fails both comparisons, is refused
    // too.
    if (!(decibels >= low && decibels <= high)) {
        throw Error("Gain must be " + number(low) + " to " + number(high) + " dB.");
    }
    return AudioUtils::decibelsToFactor(decibels);
}

// Beats a minute of a meter's beat, in quarter notes a minute.
double quartersOf(double beatsPerMinute, TimeSignature meter) {
    // 60 beats a minute in 6/8 is 60 x 3 x 4 / 8 = 90 quarters a minute, since the beat is a
    // dotted quarter.
    return beatsPerMinute * meter.notesPerBeat() * 4.0 / meter.denominator;
}

} // namespace

ScoreTransport::ScoreTransport(std::shared_ptr<SampledInstrument> instrument, MusicalScore score,
                               AudioDescriptor descriptor)
    : _instrument(std::move(instrument)), _score(std::make_shared<const MusicalScore>(std::move(score))),
      _descriptor(descriptor), _commands(QUEUE_CAPACITY), _events(EVENT_CAPACITY), _clock(descriptor.rate()),
      _metronome(descriptor), _rampFrames(std::ceil(GAIN_RAMP * descriptor.rate())),
      _cutFrames(std::floor(CUT_FADE * descriptor.rate())) {
    if (!_instrument) throw Error("ScoreTransport needs an instrument.");
    for (const MusicalNote& note : _score->notes) _lastTrack = std::max(_lastTrack, note.track);
    _tracks.resize(static_cast<std::size_t>(_lastTrack) + 1);
    // -1 means no override: the track's notes keep the hand the score gave them.
    _trackHands.assign(static_cast<std::size_t>(_lastTrack) + 1, -1);
    // The capacity reserved here is also the limit drainCommands() fills up to, so inserting a
    // command there does not reallocate.
    _pending.reserve(QUEUE_CAPACITY);
    _voices.reserve(256);
    _sustainPedal = std::make_shared<SustainPedal>();
    _strings = _instrument->sympatheticStrings(_sustainPedal);
    resetPosition();
}

ScoreTransport::~ScoreTransport() = default;

std::shared_ptr<ScoreTransport> ScoreTransport::metronome(double beatsPerMinute, TimeSignature meter,
                                                          AudioDescriptor descriptor) {
    if (!(beatsPerMinute >= MIN_BPM && beatsPerMinute <= MAX_BPM)) {
        throw Error("Metronome tempo must be 10 to 1000 beats a minute.");
    }
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused.
    if (meter.numerator < 1 || meter.numerator > 64 || meter.denominator < 1 || meter.denominator > 64 ||
        (meter.denominator & (meter.denominator - 1)) != 0) {
        throw Error("Metronome meter must be N/D, N 1 to 64 and D a power of two up to 64.");
    }
    MusicalScore score;
    score.tempo = TempoMap::constant(quartersOf(beatsPerMinute, meter), 960);
    score.meter = MeterMap(960, {{0, meter}});
    score.hasTimeSignature = true;
    // An instrument of no zones: the metronome needs none.
    auto transport = std::make_shared<ScoreTransport>(std::make_shared<SampledInstrument>(nullptr), std::move(score),
                                                      descriptor);
    // The score has no notes and so no length of its own; this flag lifts the checks against the
    // piece's end and keeps renderSpan() from stopping there.
    transport->_endless = true;
    transport->_baseBeatsPerMinute = beatsPerMinute;
    transport->_settings.metronome = true;
    return transport;
}

// ---- any thread ----

bool ScoreTransport::push(Command command) { return _commands.push(command); }

bool ScoreTransport::play(double at) { return push({Command::Type::Play, false, 0, at, 0, 0}); }
bool ScoreTransport::pause(double at) { return push({Command::Type::Pause, false, 0, at, 0, 0}); }
bool ScoreTransport::stop(double at) { return push({Command::Type::Stop, false, 0, at, 0, 0}); }

bool ScoreTransport::setTempoFactor(double factor, double at) {
    if (!(factor >= MIN_TEMPO_FACTOR && factor <= MAX_TEMPO_FACTOR)) throw Error("Tempo factor must be 0.1 to 4.");
    return push({Command::Type::Factor, false, 0, at, factor, 0});
}

bool ScoreTransport::setBeatsPerMinute(double beatsPerMinute, double at) {
    if (!_endless) throw Error("Only a metronome alone takes beats a minute; a score takes a tempo factor.");
    if (!(beatsPerMinute >= MIN_BPM && beatsPerMinute <= MAX_BPM)) {
        throw Error("Metronome tempo must be 10 to 1000 beats a minute.");
    }
    // The tempo map stays at the base tempo and the clock's factor does the change: from a base of
    // 120, a request for 90 is a factor of 0.75.
    return push({Command::Type::Factor, false, 0, at, beatsPerMinute / _baseBeatsPerMinute, 0});
}

bool ScoreTransport::seekSeconds(double seconds, double at) {
    const double end = _score->endSeconds;
    if (!(seconds >= 0 && (seconds <= end || _endless))) {
        throw Error("Seek to " + number(seconds) + " s is outside the piece (0 to " + number(end) + " s).");
    }
    return push({Command::Type::Seek, false, 0, at, seconds, 0});
}

bool ScoreTransport::seekBeats(double quarters, double at) {
    if (!std::isfinite(quarters)) throw Error("Seek to a beat needs a number of beats.");
    const double tick = quarters * _score->tempo.ticksPerQuarter();
    if (!(quarters >= 0 && (tick <= _score->endTick() || _endless))) {
        throw Error("Seek to beat " + number(quarters) + " is outside the piece (0 to " +
                    number(_score->endTick() / _score->tempo.ticksPerQuarter()) + " quarter beats).");
    }
    // Converting the last tick back to seconds may round to just past the end, which seekSeconds()
    // would refuse; the minimum prevents that.
    return seekSeconds(std::min(_endless ? NEVER : _score->endSeconds, _score->tempo.seconds(tick)), at);
}

// Gives the score seconds of a place named by bar and beat, throwing when the piece or the bar has
// no such place. setLoopBars() also calls it just for that check.
double ScoreTransport::barSeconds(long bar, double beat) const {
    const long last = _score->lastBar();
    if (bar < 1 || (bar > last && !_endless)) {
        throw Error("Bar " + std::to_string(bar) + " is not in the piece (bars 1 to " + std::to_string(last) + ").");
    }
    const TimeSignature signature = _score->meter.signatureOf(bar);
    // Fractions of a beat are accepted up to the bar's end: in 4/4, 4.5 is halfway through the
    // last beat and 5 is refused.
    if (!(beat >= 1 && beat < signature.beats() + 1)) {
        throw Error("Beat " + number(beat) + " is not in bar " + std::to_string(bar) + " (it has " +
                    std::to_string(signature.beats()) + " beats).");
    }
    const double beatTicks = signature.notesPerBeat() * 4 * _score->meter.ticksPerQuarter() / signature.denominator;
    const double tick = _score->meter.barStart(bar) + (beat - 1) * beatTicks;
    return _score->tempo.seconds(tick);
}

bool ScoreTransport::seekBar(long bar, double beat, double at) {
    const double seconds = barSeconds(bar, beat);
    // The last bar may reach beyond the piece's last sound, so a valid beat in it can lie after
    // the end; it is brought back to the end.
    return push({Command::Type::Seek, false, 0, at, _endless ? seconds : std::min(seconds, _score->endSeconds), 0});
}

bool ScoreTransport::setLoopSeconds(double from, double to, double at) {
    if (!(from >= 0 && from < to)) {
        throw Error("A loop must start at 0 s or later and before its end (" + number(from) + " to " + number(to) +
                    " s).");
    }
    // A loop may run to the bar line that closes the last bar, even when the piece's final note
    // stops before it.
    const double end = _score->tempo.seconds(_score->meter.barStart(_score->lastBar() + 1));
    if (!(to <= std::max(end, _score->endSeconds)) && !_endless) {
        throw Error("A loop to " + number(to) + " s runs past the piece's end (" + number(_score->endSeconds) + " s).");
    }
    return push({Command::Type::Loop, false, 0, at, from, to});
}

bool ScoreTransport::setLoopBars(long first, long last, double at) {
    if (first > last) {
        throw Error("A loop's first bar (" + std::to_string(first) + ") must not come after its last (" +
                    std::to_string(last) + ").");
    }
    const double from = barSeconds(first);
    barSeconds(last); // a bar of the piece
    // The loop ends where the bar after the last one starts: bars 2 to 3 play up to the start of
    // bar 4.
    return setLoopSeconds(from, _score->tempo.seconds(_score->meter.barStart(last + 1)), at);
}

bool ScoreTransport::clearLoop(double at) { return push({Command::Type::ClearLoop, false, 0, at, 0, 0}); }

bool ScoreTransport::setHandGain(Hand hand, double decibels, double at) {
    // Gain and mute share one command type. With the flag false the value is a gain factor; with
    // it true the value is 1 to mute or 0 to unmute, so unmuting brings back the earlier gain.
    return push({Command::Type::HandGain, false, static_cast<int>(hand), at, checkedDecibels(decibels, -100, 20), 0});
}
bool ScoreTransport::setHandMuted(Hand hand, bool muted, double at) {
    return push({Command::Type::HandGain, true, static_cast<int>(hand), at, muted ? 1.0 : 0.0, 0});
}

void ScoreTransport::checkTrack(int track) const {
    if (track < 0 || track > _lastTrack) {
        throw Error("Track " + std::to_string(track) + " is not in the score (tracks 0 to " +
                    std::to_string(_lastTrack) + ").");
    }
}

bool ScoreTransport::setTrackGain(int track, double decibels, double at) {
    checkTrack(track);
    return push({Command::Type::TrackGain, false, track, at, checkedDecibels(decibels, -100, 20), 0});
}
bool ScoreTransport::setTrackMuted(int track, bool muted, double at) {
    checkTrack(track);
    return push({Command::Type::TrackGain, true, track, at, muted ? 1.0 : 0.0, 0});
}

bool ScoreTransport::setChannelGain(int channel, double decibels, double at) {
    if (channel < 0 || channel >= CHANNELS) throw Error("A MIDI channel is 0 to 15.");
    return push({Command::Type::ChannelGain, false, channel, at, checkedDecibels(decibels, -100, 20), 0});
}
bool ScoreTransport::setChannelMuted(int channel, bool muted, double at) {
    if (channel < 0 || channel >= CHANNELS) throw Error("A MIDI channel is 0 to 15.");
    return push({Command::Type::ChannelGain, true, channel, at, muted ? 1.0 : 0.0, 0});
}

bool ScoreTransport::setTrackHand(int track, Hand hand, double at) {
    checkTrack(track);
    return push({Command::Type::TrackHand, false, track, at, static_cast<double>(hand), 0});
}

bool ScoreTransport::setTranspose(int semitones, double at) {
    if (semitones < -48 || semitones > 48) throw Error("Transposition must be -48 to 48 semitones.");
    return push({Command::Type::Transpose, false, semitones, at, 0, 0});
}

bool ScoreTransport::setMetronome(bool on, double at) { return push({Command::Type::Metronome, on, 0, at, 0, 0}); }

bool ScoreTransport::setMetronomeGain(double decibels, double at) {
    // Called for its range check alone: the command carries decibels, because
    // MetronomeVoice::setGain() does the conversion itself.
    checkedDecibels(decibels, -100, 20);
    return push({Command::Type::MetronomeGain, false, 0, at, decibels, 0});
}

bool ScoreTransport::setSubdivisions(int clicks, double at) {
    if (clicks < 1 || clicks > MAX_SUBDIVISIONS) throw Error("Subdivisions must be 1 to 8 clicks a beat.");
    return push({Command::Type::Subdivisions, false, clicks, at, 0, 0});
}

bool ScoreTransport::setCountIn(int bars, bool everyPass, double at) {
    if (bars < 0 || bars > MAX_COUNT_IN) throw Error("A count-in must be 0 to 16 bars.");
    return push({Command::Type::CountIn, everyPass, bars, at, 0, 0});
}

bool ScoreTransport::setWaitHint(bool on, double delaySeconds, double decibels, double at) {
    if (!(delaySeconds >= 0 && delaySeconds <= MAX_HINT_DELAY)) throw Error("Hint delay must be 0 to 60 s.");
    if (!(decibels >= -60 && decibels <= 0)) throw Error("Hint gain must be -60 to 0 dB.");
    return push({Command::Type::WaitHint, on, 0, at, delaySeconds, AudioUtils::decibelsToFactor(decibels)});
}

bool ScoreTransport::setAccentPattern(const std::string& pattern) {
    MetronomeVoice::checkPattern(pattern);
    // The pattern is a string and travels through an inbox instead of the command queue. Whichever
    // side finds the flag already set leaves the inbox alone: here the caller gets false and may
    // try again, without blocking.
    if (_patternBusy.exchange(true, std::memory_order_acquire)) return false;
    _patternInbox = pattern;
    _patternChanged.store(true, std::memory_order_relaxed);
    // This release store, paired with the acquire in getSample(), makes the new pattern visible to
    // the engine; that is why the store above it can be relaxed.
    _patternBusy.store(false, std::memory_order_release);
    return true;
}

// Copies the status without a lock. The writer makes the sequence odd before it stores the words
// and even after, so an even number that is the same before and after the copy means the words
// belong to one status; otherwise the copy is made again.
TransportStatus ScoreTransport::status() const {
    std::array<std::uint64_t, STATUS_WORDS> words{};
    for (;;) {
        const std::uint64_t before = _statusSequence.load(std::memory_order_acquire);
        if (before & 1) continue; // being written
        // The words written with release and read with acquire: a word of a write in progress
        // shows its odd sequence to the second look (no fences: GCC refuses them under the
        // thread sanitizer, which does not model them).
        for (std::size_t i = 0; i < STATUS_WORDS; ++i) words[i] = _statusWords[i].load(std::memory_order_acquire);
        if (_statusSequence.load(std::memory_order_relaxed) == before) break;
    }
    TransportStatus status;
    static_assert(std::is_trivially_copyable_v<TransportStatus>);
    std::memcpy(static_cast<void*>(&status), words.data(), sizeof status);
    // The counter lives outside the published words and is read on its own, so it can be newer
    // than the rest.
    status.droppedEvents = _droppedEvents.load(std::memory_order_relaxed);
    return status;
}

bool ScoreTransport::pollEvent(TransportEvent& event) { return _events.pop(event); }

void ScoreTransport::emit(TransportEvent event) {
    // A full queue loses the event and counts it, so rendering does not wait for a slow reader.
    if (!_events.push(event)) _droppedEvents.fetch_add(1, std::memory_order_relaxed);
}

// ---- engine side ----

double ScoreTransport::frameCount() const { return NEVER; }

// The end of the piece is not enough: voices may still ring and clicks may still sound past it.
bool ScoreTransport::finished() const { return _ended && _voices.empty() && !_metronome.sounding(); }

void ScoreTransport::setGate(std::shared_ptr<IScoreGate> gate) {
    // The wait in progress belongs to the old gate, so it ends before the gate is replaced; its
    // hint notes are released with it.
    endWait(_position);
    _gate = std::move(gate);
    // The new gate is asked for places from where the score now stands, not for those already
    // passed.
    _stopsFrom = _clock.secondsAt(_position);
    publishStatus();
}

double ScoreTransport::dueFrame(std::size_t index) const {
    // Notes before the cursor have been started or skipped, and during a count-in the score has no
    // frame for its notes yet.
    if (index >= _score->notes.size() || index < _cursor || _countIn.active) return NEVER;
    return std::max(_position, _clock.dueFrame(_score->notes[index].onset));
}

void ScoreTransport::resetPosition() {
    // Controls already asked for stay asked for: a player or a filter that rewinds its source
    // before the first block does not undo what was set up.
    _voices.clear();
    _metronome.clear();
    _sustainPedal->clear();
    if (_strings) _strings->reset();
    _clock = ScoreClock(_descriptor.rate());
    _countIn = CountIn{};
    // Cleared before jumpTo() runs, because endWait() would otherwise start the clock and
    // placePedal() would press the pedal as if playing.
    _playing = false;
    _ended = false;
    _passes = 0;
    _position = 0;
    jumpTo(0, 0);
    publishStatus();
}

// The copy shares the instrument, gets its own score and starts at frame 0. Loop, gains,
// transposition and queued commands are not carried over; the metronome is on only for a transport
// that is a metronome alone.
AudioSourcePtr ScoreTransport::clone() const {
    auto copy = std::make_shared<ScoreTransport>(_instrument, *_score, _descriptor);
    copy->_endless = _endless;
    copy->_baseBeatsPerMinute = _baseBeatsPerMinute;
    copy->_settings.metronome = _endless;
    return copy;
}

void ScoreTransport::drainCommands() {
    Command command;
    // When the pending list is full, the remaining commands stay in the queue for a later block.
    while (_pending.size() < _pending.capacity() && _commands.pop(command)) {
        // A frame already passed becomes the present one, and a fractional frame is rounded down:
        // at position 1000, 400 becomes 1000 and 1200.7 becomes 1200.
        const double frame = command.frame >= _position ? std::floor(command.frame) : _position;
        command.frame = frame;
        // Inserting after equal frames keeps commands for one frame in the order they were pushed,
        // so a seek followed by a play acts in that order.
        const auto after = std::upper_bound(_pending.begin(), _pending.end(), frame,
                                            [](double f, const Command& c) { return f < c.frame; });
        _pending.insert(after, command);
    }
}

std::unique_ptr<Sample> ScoreTransport::getSample(double count) {
    // If a pattern is being written at this moment the old one stays in use and the next block
    // tries again, so the engine does not wait.
    if (_patternChanged.load(std::memory_order_relaxed) && !_patternBusy.exchange(true, std::memory_order_acquire)) {
        _metronome.setPattern(_patternInbox);
        _patternChanged.store(false, std::memory_order_relaxed);
        _patternBusy.store(false, std::memory_order_release);
    }
    drainCommands();
    const double blockStart = _position;
    const double blockEnd = blockStart + count;
    auto block = std::make_unique<Sample>(_descriptor, count, true);
    double from = blockStart;
    std::size_t due = 0;
    // The block is rendered in spans between the commands due in it, each applied at its frame.
    while (due < _pending.size() && _pending[due].frame < blockEnd) {
        renderSpan(*block, blockStart, from, _pending[due].frame);
        from = _pending[due].frame;
        apply(_pending[due], from);
        ++due;
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(due));
    renderSpan(*block, blockStart, from, blockEnd);
    // The strings process the block while it holds the notes alone; the clicks come in afterwards,
    // so they do not set the strings ringing.
    if (_strings) _strings->resonate(*block, blockStart);
    if (_clicks) {
        block->mixIn(*_clicks, 1, 0);
        _clicks->destroy();
        _clicks.reset();
    }
    forgetPedalBefore(blockEnd);
    _position = blockEnd;
    // Called after every block, waiting or not, so the gate can follow the output's progress.
    if (_gate) _gate->advanceTo(blockEnd);
    publishStatus();
    return block;
}

// Renders a span by repeating one step: find the frame where the present mode ends, schedule and
// mix up to it, then switch mode. A step may have no length, as when a wait begins on the span's
// first frame; mixVoices() then does nothing and the next turn runs in the new mode.
void ScoreTransport::renderSpan(Sample& block, double blockStart, double from, double to) {
    while (from < to) {
        double stop = to;
        if (_countIn.active) {
            const double end = std::max(
                from, _countIn.anchorFrame + std::floor((_countIn.beats - _countIn.anchorBeat) * countInFramesPerBeat()));
            // Four beats of half a second at 48000 Hz are 24000 frames each, so the count-in ends
            // 96000 frames after its anchor, unless the span ends first.
            stop = std::min(to, end);
            countInSpan(from, stop);
            mixVoices(block, blockStart, from, stop);
            if (stop == end) {
                _countIn.active = false;
                // The score is placed at the target before the clock runs, so notes, clicks and
                // bar lines at the target itself are scheduled from this frame on.
                jumpTo(stop, _countIn.target);
                _clock.run(stop);
            }
        } else if (_playing && _waiting) {
            // The clock stands; what sounds goes on sounding until the gate lets the score go on.
            const double on = _gate->goesOnAt(_waitStop, _transpose, from, to);
            // With infinity from the gate the wait fills the whole span and is asked about again
            // in the next one.
            stop = std::min(to, std::max(from, on));
            if (_hintFrame < stop) {
                for (const std::size_t index : _gate->notesAt(_waitStop)) startNote(index, std::max(from, _hintFrame), true);
                // Cleared so that the hint notes start once per wait.
                _hintFrame = NEVER;
            }
            mixVoices(block, blockStart, from, stop);
            if (stop == on) {
                // Without this smallest possible step forward, nextStop() would give the same
                // place again and the score would not leave it.
                _stopsFrom = std::nextafter(_waitStop, NEVER); // the next place on
                endWait(stop);
            }
        } else if (_playing) {
            // After a seek past the loop's end there is no wrap: the score plays on to the piece's
            // end.
            const bool wraps = _looping && _clock.secondsAt(from) < _loopEnd;
            // At least one frame must pass before a wrap; a loop shorter than a frame would
            // otherwise keep this while loop from advancing.
            const double wrapFrame = wraps ? std::max(from + 1, _clock.frameReaching(_loopEnd)) : NEVER;
            const double endFrame = !_endless && !wraps ? std::max(from, _clock.frameReaching(_score->endSeconds)) : NEVER;
            const double place = _gate ? _gate->nextStop(_stopsFrom) : NEVER;
            // A place at or beyond the loop's end is not reached in this pass, so it is not waited
            // for.
            const bool waits = place < (wraps ? _loopEnd : _score->endSeconds);
            // The place's notes are due on this frame: they start once the score goes on.
            const double waitFrame = waits ? std::max(from, _clock.dueFrame(place)) : NEVER;
            // The nearest boundary ends the step. When several fall on one frame, the tests below
            // give the wrap precedence over the end, and the end over a wait.
            stop = std::min({to, wrapFrame, endFrame, waitFrame});
            // The loop's end is passed as a limit in score time as well, because a note exactly
            // there may share the last frame before the wrap and must not start.
            scheduleScore(from, stop, wraps ? _loopEnd : NEVER);
            mixVoices(block, blockStart, from, stop);
            if (stop == wrapFrame) {
                // Notes still sounding are released here, as their ends may lie beyond the loop;
                // their fades carry on into the next pass.
                for (Voice& voice : _voices) releaseVoice(voice, stop);
                ++_passes;
                emit({TransportEvent::Type::LoopWrap, _score->meter.at(_score->tempo.tick(_loopStart)).bar, 0, -1, stop});
                if (_settings.countInBars > 0 && _settings.countInEveryPass) {
                    startCountIn(stop, _loopStart);
                } else {
                    jumpTo(stop, _loopStart);
                }
            } else if (stop == endFrame) {
                // Voices are left to ring: later spans take the last branch, which releases them
                // at the frames already set.
                _playing = false;
                _ended = true;
                _clock.hold(stop);
                emit({TransportEvent::Type::End, _score->meter.at(_score->endTick()).bar, 0, -1, stop});
            } else if (stop == waitFrame) {
                beginWait(stop, place);
            }
        } else {
            releaseDue(from, stop); // the notes that ring past the piece's last event end as they would
            mixVoices(block, blockStart, from, stop);
        }
        from = stop;
    }
}

// Starts whatever falls due in [from, to), with a cursor each for pedal changes, notes, bar lines
// and clicks. Each loop stops at the first item due at `to` or later and leaves its cursor there,
// so the next span picks it up. An item whose frame lies before `from` is placed on `from`.
void ScoreTransport::scheduleScore(double from, double to, double limitSeconds) {
    const std::vector<MusicalNote>& notes = _score->notes;
    releaseDue(from, to); // key-ups first: a note that ends where another of its key starts is released before it
    const std::vector<MusicalScore::PedalChange>& pedal = _score->sustain;
    while (_pedalCursor < pedal.size() && pedal[_pedalCursor].seconds < limitSeconds) {
        const double due = _clock.dueFrame(pedal[_pedalCursor].seconds);
        if (!(due < to)) break;
        // Set before the notes of the span are started, so a note that follows the pedal finds
        // this span's changes already recorded.
        _sustainPedal->set(std::max(from, due), pedal[_pedalCursor].depth);
        ++_pedalCursor;
    }
    while (_cursor < notes.size() && notes[_cursor].onset < limitSeconds) {
        const double due = _clock.dueFrame(notes[_cursor].onset);
        if (!(due < to)) break;
        startNote(_cursor, std::max(from, due));
        ++_cursor;
    }
    // The bar line or click at the loop's end is the first of the next pass. The tolerance keeps
    // it out even when its tick was computed slightly too low.
    const double limitTick = limitSeconds == NEVER ? NEVER : _loopEndTick - TICK_TOLERANCE;
    for (;;) {
        const double barTick = _score->meter.barStart(_nextBar);
        if (!(barTick < limitTick)) break;
        const double due = _clock.dueFrame(_score->tempo.seconds(barTick));
        if (!(due < to)) break;
        emit({TransportEvent::Type::BarStart, _nextBar, 0, -1, std::max(from, due)});
        ++_nextBar;
    }
    for (;;) {
        if (!(_nextClickTick < limitTick)) break;
        const double due = _clock.dueFrame(_score->tempo.seconds(_nextClickTick));
        if (!(due < to)) break;
        MeterMap::Click kind{};
        // Looking from slightly before the stored tick finds the same click again and tells what
        // it marks.
        _score->meter.nextClick(_nextClickTick - TICK_TOLERANCE, _settings.subdivisions, kind);
        if (_settings.metronome) {
            // From slightly after the tick, so that a beat computed a hair early is not taken for
            // the one before it.
            const MeterMap::Place place = _score->meter.at(_nextClickTick + TICK_TOLERANCE);
            _metronome.schedule(std::max(from, due), kind, place.beat - 1);
        }
        // The cursor moves on even with the metronome off, so switching it on joins at the next
        // click instead of replaying old ones.
        _nextClickTick = _score->meter.nextClick(_nextClickTick + TICK_TOLERANCE, _settings.subdivisions, kind);
    }
}

void ScoreTransport::releaseDue(double from, double to) {
    for (Voice& voice : _voices) {
        // A release due exactly at `to` is left for the next span.
        if (!voice.released && voice.releaseFrame < to) releaseVoice(voice, std::max(from, voice.releaseFrame));
    }
}

// Depends on the clock's factor but not on whether it runs, so the count-in keeps time while the
// score is held.
double ScoreTransport::countInFramesPerBeat() const { return _clock.framesOf(_countIn.beatSeconds); }

ScoreTransport::CountInBeat ScoreTransport::countInBeat(const MusicalScore& score, double seconds) {
    const double tick = score.tempo.tick(seconds);
    const MeterMap::Place place = score.meter.at(tick + TICK_TOLERANCE);
    // For 6/8 at 90 quarters a minute: 60 / 90 x 3 x 4 / 8 = 1 second a beat, with 2 beats a bar.
    return {place.signature.beats(), 60 / score.tempo.quartersPerMinute(tick) * place.signature.notesPerBeat() * 4 /
                                         place.signature.denominator};
}

void ScoreTransport::startCountIn(double frame, double target) {
    const CountInBeat beat = countInBeat(*_score, target);
    _countIn.active = true;
    _countIn.target = target;
    _countIn.beatsPerBar = beat.perBar;
    _countIn.beats = static_cast<double>(_settings.countInBars) * _countIn.beatsPerBar;
    _countIn.beatSeconds = beat.seconds;
    _countIn.anchorFrame = frame;
    _countIn.anchorBeat = 0;
    _countIn.nextBeat = 0;
    // Holding keeps the score from moving during the count; the second call then places it at the
    // target, whatever its seconds were before.
    _clock.hold(frame);
    _clock.moveTo(frame, target);
}

void ScoreTransport::countInSpan(double from, double to) {
    const double perBeat = countInFramesPerBeat();
    while (_countIn.nextBeat < _countIn.beats) {
        // Beats are measured from the anchor, not from the beat before, so rounding down does not
        // build up over the count.
        const double due = _countIn.anchorFrame + std::floor((_countIn.nextBeat - _countIn.anchorBeat) * perBeat);
        if (!(due < to)) break;
        const auto beat = static_cast<long>(_countIn.nextBeat);
        const int inBar = static_cast<int>(beat % _countIn.beatsPerBar);
        _metronome.schedule(std::max(from, due), inBar == 0 ? MeterMap::Click::Downbeat : MeterMap::Click::Beat, inBar);
        _countIn.nextBeat += 1;
    }
}

void ScoreTransport::beginWait(double frame, double stop) {
    _clock.hold(frame);
    _waiting = true;
    _waitStop = stop;
    // The delay is in real seconds and does not scale with the tempo factor: 2 s at 48000 Hz is
    // 96000 frames at half speed as well.
    _hintFrame = _settings.hint ? frame + std::ceil(_settings.hintDelay * _descriptor.rate()) : NEVER;
    for (Voice& voice : _voices) {
        // Notes already sounding are held, since their ends are score moments that a standing
        // clock does not reach.
        if (!voice.released) voice.releaseFrame = NEVER; // until the clock runs again
    }
    const long bar = _score->meter.at(_score->tempo.tick(stop) + TICK_TOLERANCE).bar;
    for (const std::size_t index : _gate->notesAt(stop)) {
        const int key = _score->notes[index].key + _transpose;
        // A key transposed out of the MIDI range, such as 120 up 12, is neither marked as awaited
        // nor reported.
        if (key < 0 || key > 127) continue;
        // One bit for each of 128 keys in two words: key 60 is bit 60 of the first, key 64 bit 0
        // of the second.
        _awaitedKeys[key / 64] |= std::uint64_t{1} << (key % 64);
        emit({TransportEvent::Type::Wait, bar, key, static_cast<std::int64_t>(index), frame});
    }
}

// Does nothing unless a wait is on, so jumps, pauses and a change of gate can call it freely. It
// releases the hint notes, and restarts the clock only when the transport is playing: apply()
// clears _playing first on a pause or stop, and the score then stays held.
void ScoreTransport::endWait(double frame) {
    if (!_waiting) return;
    _waiting = false;
    _awaitedKeys[0] = _awaitedKeys[1] = 0;
    for (Voice& voice : _voices) {
        if (voice.hint) releaseVoice(voice, frame);
    }
    if (_playing) {
        _clock.run(frame);
        // Must follow run(): the releases were put off without limit, and the clock gives frames
        // again only once it runs.
        retimeReleases(frame);
    }
    emit({TransportEvent::Type::GoOn, 0, 0, -1, frame});
}

// Works out anew when sounding notes are released, after the clock has resumed or changed pace.
// While the clock is held the result is infinite, so a tempo change during a wait leaves the notes
// held.
void ScoreTransport::retimeReleases(double frame) {
    for (Voice& voice : _voices) {
        if (voice.released || voice.hint) continue;
        const MusicalNote& note = _score->notes[voice.note];
        const double end = voice.release && voice.release->pedal() ? note.keyUp() : note.end();
        // An end that has already gone by releases the note at once, not at a frame in the past.
        voice.releaseFrame = std::max(frame, _clock.dueFrame(end));
    }
}

// Moves the score to a place and sets everything that depends on it: the gate's search start, the
// clock, the pedal, and the cursors for notes, clicks and bars. A wait is ended first, since
// endWait() reads and restarts the clock at its old place. Sounding voices are left to the caller.
void ScoreTransport::jumpTo(double frame, double seconds) {
    endWait(frame);
    _stopsFrom = seconds;
    _clock.moveTo(frame, seconds);
    const std::vector<MusicalScore::PedalChange>& pedal = _score->sustain;
    // The first change at or after the place is still to come; the pedal's present depth is that
    // of the change before it.
    _pedalCursor = static_cast<std::size_t>(
        std::lower_bound(pedal.begin(), pedal.end(), seconds,
                         [](const MusicalScore::PedalChange& c, double s) { return c.seconds < s; }) -
        pedal.begin());
    placePedal(frame);
    const std::vector<MusicalNote>& notes = _score->notes;
    // A note starting exactly at the place is played; one that began earlier is skipped, even if
    // it would still be sounding.
    _cursor = static_cast<std::size_t>(
        std::lower_bound(notes.begin(), notes.end(), seconds, [](const MusicalNote& n, double s) { return n.onset < s; }) -
        notes.begin());
    const double tick = _score->tempo.tick(seconds);
    MeterMap::Click kind{};
    _nextClickTick = _score->meter.nextClick(tick - TICK_TOLERANCE, _settings.subdivisions, kind);
    const MeterMap::Place place = _score->meter.at(tick + TICK_TOLERANCE);
    // A jump onto a bar line reports that bar; a jump inside one reports the next. In 4/4 at 960
    // ticks a quarter, tick 3840 gives bar 2 and tick 4000 gives bar 3.
    _nextBar = _score->meter.barStart(place.bar) >= tick - TICK_TOLERANCE ? place.bar : place.bar + 1;
}

void ScoreTransport::placePedal(double frame) {
    const std::vector<MusicalScore::PedalChange>& pedal = _score->sustain;
    // Up when not playing or before the first change. Callers must set _playing and _pedalCursor
    // beforehand.
    const double depth = _playing && _pedalCursor > 0 ? pedal[_pedalCursor - 1].depth : 0;
    _sustainPedal->set(frame, depth);
}

void ScoreTransport::forgetPedalBefore(double frame) {
    for (const Voice& voice : _voices) {
        // A released voice holds the limit back to the frame where its fade began, so the pedal's
        // history from there on is kept while that voice lasts.
        if (voice.release && voice.released) frame = std::min(frame, voice.start + voice.release->fadeStartFrame());
    }
    _sustainPedal->forgetBefore(frame);
}

// Starts one note as a voice from `frame` on, with transposition, hand override and pedals
// applied. A hint plays the same key at the hint's own gain, held until the wait ends, and reports
// no events. A key outside 0 to 127, or one the instrument has no sound for, starts nothing.
void ScoreTransport::startNote(std::size_t index, double frame, bool hint) {
    const MusicalNote& note = _score->notes[index];
    const int key = note.key + _transpose;
    const int trackHand = _trackHands[static_cast<std::size_t>(note.track)];
    const Hand hand = trackHand < 0 ? note.hand : static_cast<Hand>(trackHand);
    if (key < 0 || key > 127) return;
    PerformableNote performed;
    performed.pitch = Pitch(key + KEY_TO_PITCH);
    performed.velocity = note.velocity;
    if (note.softPedal) {
        performed.velocity *= PerformableNote::SOFT_PEDAL_VELOCITY;
        performed.softPedal = true;
    }
    performed.duration = NEVER; // until the clock reaches its end
    if (note.articulation != PerformableNoteArticulation::NORMAL) {
        performed.articulation = std::make_shared<PerformableNoteArticulation>(note.articulation);
    }
    const auto placed = _instrument->realize(performed);
    if (!placed) return; // no zone serves the key: it is silent

    Voice voice{};
    voice.chain = placed->source();
    // This pointer and the next look into the chain that the voice owns; either is null when the
    // chain's outer source is not of that kind.
    voice.release = dynamic_cast<FadeOutFilter*>(voice.chain.get());
    voice.direct = dynamic_cast<IDirectAccessSource*>(voice.chain.get());
    voice.note = index;
    voice.key = key;
    voice.hand = hand;
    voice.start = frame;
    // Where the clock, as it runs now, reaches the note's end: its duration in output frames. An
    // instrument whose dampers follow the pedal releases it at its key-up, the pedal doing the rest.
    const bool followsPedal =
        _instrument->halfPedal && voice.release && !hint && _instrument->hasDamper(*performed.pitch);
    if (followsPedal) voice.release->followPedal(_sustainPedal, frame);
    // A note of 0.5 s at 48000 Hz and factor 2 lasts 12000 frames. retimeReleases() replaces the
    // value when the pace changes.
    voice.releaseFrame = frame + std::floor(_clock.framesOf(followsPedal ? note.keyUp() - note.onset : note.duration));
    voice.released = false;
    voice.cutAt = NEVER;
    voice.mono = voice.chain->descriptor().channels() == AudioDescriptor::CHANNELS_MONO;
    const AudioUtils::PanFactors factors = AudioUtils::voiceFactors(placed->gain, voice.mono);
    voice.left = factors.left;
    voice.right = factors.right;
    voice.gainFrom = voice.gainTo = controlGain(index, hand);
    // A ramp infinitely far in the past counts as finished, so a new voice starts at its full gain
    // without a fade.
    voice.rampStart = -NEVER;
    voice.hint = hint;
    if (hint) {
        voice.gainFrom = voice.gainTo = _settings.hintFactor;
        // No score moment ends a hint; endWait() releases it.
        voice.releaseFrame = NEVER;
    }
    voice.chain->resetPosition();
    _voices.push_back(std::move(voice));
    if (!hint) emit({TransportEvent::Type::NoteOn, 0, key, static_cast<std::int64_t>(index), frame});
}

// Lets a voice go once; later calls return at once, which allows cutVoices() and a loop's wrap to
// call it on voices already released. Frames passed on are counted from the voice's own start, as
// its chain begins at 0 there.
void ScoreTransport::releaseVoice(Voice& voice, double frame) {
    if (voice.released) return;
    voice.released = true;
    bool ends = voice.release != nullptr;
    if (voice.hint) { // no key of the piano's: it ends here on every key
        if (ends) voice.release->setFadeStartFrame(frame - voice.start);
    } else {
        ends = _instrument->releaseKey(voice.release, Pitch(voice.key + KEY_TO_PITCH), frame - voice.start);
    }
    // The earlier of two cuts stands, so a fade under way is not pushed back.
    if (!ends) voice.cutAt = std::min(voice.cutAt, frame); // an instrument without a release fade: a short one
    if (!voice.hint) emit({TransportEvent::Type::NoteOff, 0, voice.key, static_cast<std::int64_t>(voice.note), frame});
}

void ScoreTransport::cutVoices(double frame) {
    for (Voice& voice : _voices) {
        releaseVoice(voice, frame);
        // Set for voices that have a release fade too: after a stop or seek they end within the
        // short cut, not after their natural fade.
        voice.cutAt = std::min(voice.cutAt, frame);
    }
    _metronome.clear();
}

double ScoreTransport::controlGain(std::size_t index, Hand hand) const {
    const MusicalNote& note = _score->notes[index];
    // The three factors multiply: a hand at 0.5 on a track at 0.5 sounds at 0.25, and a zero in
    // one of them silences the note.
    return _hands[static_cast<std::size_t>(hand)].value() * _tracks[static_cast<std::size_t>(note.track)].value() *
           _channels[static_cast<std::size_t>(note.channel)].value();
}

void ScoreTransport::retargetGains(double frame) {
    for (Voice& voice : _voices) {
        if (voice.hint) continue; // at the hint's own gain
        // The gain in force now, which may be partway along a ramp. A voice halfway from 1 to 0
        // stands at 0.5, and a new ramp starts from there, so there is no jump in level.
        const double now = frame >= voice.rampStart + _rampFrames
                               ? voice.gainTo
                               : voice.gainFrom + (voice.gainTo - voice.gainFrom) * (frame - voice.rampStart) / _rampFrames;
        const double target = controlGain(voice.note, voice.hand);
        // Voices the change does not concern keep the ramp they are on.
        if (target == voice.gainTo) continue;
        voice.gainFrom = now;
        voice.gainTo = target;
        voice.rampStart = frame;
    }
}

// Carries out one command at its frame, between two rendered spans. Each case leaves clock,
// cursors, pedal and voices in agreement before the next span starts, which is why the order of
// calls inside a case matters.
void ScoreTransport::apply(const Command& command, double frame) {
    using Type = Command::Type;
    switch (command.type) {
    case Type::Play:
        if (_playing || _countIn.active) break;
        // Play after the end starts the piece over; after a pause it goes on from where the clock
        // stands.
        if (_ended) jumpTo(frame, 0);
        _ended = false;
        _playing = true;
        if (_settings.countInBars > 0) {
            startCountIn(frame, _clock.secondsAt(frame));
        } else {
            _clock.run(frame);
        }
        // Comes after _playing is set, as placePedal() keeps the pedal up otherwise.
        placePedal(frame);
        break;
    case Type::Pause:
        if (!_playing) break;
        // Cleared before endWait() and placePedal(), which both read it: the clock stays held and
        // the pedal goes up.
        _playing = false;
        endWait(frame); // the place is awaited again on play
        if (_countIn.active) {
            _countIn.active = false;
            _clock.moveTo(frame, _countIn.target);
        }
        _clock.hold(frame);
        placePedal(frame); // up: what sounds dies away
        // Released, not cut: the notes die away by the instrument's own release, unlike on stop or
        // seek.
        for (Voice& voice : _voices) releaseVoice(voice, frame);
        break;
    case Type::Stop:
        _playing = false;
        _ended = false;
        _countIn.active = false;
        _clock.hold(frame);
        cutVoices(frame);
        // Returns to the start with _playing already false, so the pedal is left up.
        jumpTo(frame, 0);
        break;
    case Type::Factor: {
        if (_countIn.active) { // the count-in's own clock follows the new pace from here
            // Must run before the clock takes the new factor, as the frames a beat still follow
            // the old one. At 24000 frames a beat, 36000 frames in is beat 1.5; at double pace
            // beat 2 then comes 6000 frames later.
            _countIn.anchorBeat += (frame - _countIn.anchorFrame) / countInFramesPerBeat();
            _countIn.anchorFrame = frame;
        }
        _clock.setFactor(frame, command.a);
        retimeReleases(frame); // notes sounding across the change end where the new pace puts their ends
        break;
    }
    case Type::Seek:
        cutVoices(frame);
        _ended = false;
        if (_countIn.active) {
            // The count goes on and leads into the new place; renderSpan() calls jumpTo() with it
            // when the count ends.
            _countIn.target = command.a;
            _clock.moveTo(frame, command.a);
        } else {
            jumpTo(frame, command.a);
        }
        break;
    case Type::Loop:
        _looping = true;
        _loopStart = command.a;
        _loopEnd = command.b;
        // Kept in ticks as well, since scheduleScore() compares bar lines and clicks in ticks.
        _loopEndTick = _score->tempo.tick(command.b);
        break;
    case Type::ClearLoop: _looping = false; break;
    case Type::HandGain:
    case Type::TrackGain:
    case Type::ChannelGain: {
        Level& level = command.type == Type::HandGain    ? _hands[static_cast<std::size_t>(command.index)]
                       : command.type == Type::TrackGain ? _tracks[static_cast<std::size_t>(command.index)]
                                                         : _channels[static_cast<std::size_t>(command.index)];
        // Mute and gain are stored apart, so a gain set while muted takes effect on unmuting.
        if (command.flag) {
            level.muted = command.a != 0;
        } else {
            level.factor = command.a;
        }
        retargetGains(frame);
        break;
    }
    // Applies to notes started from now on; a sounding voice keeps the hand it began with.
    case Type::TrackHand: _trackHands[static_cast<std::size_t>(command.index)] = static_cast<int>(command.a); break;
    // Sounding notes keep their key, which each voice stores for its release.
    case Type::Transpose: _transpose = command.index; break;
    case Type::Metronome: _settings.metronome = command.flag; break;
    case Type::MetronomeGain: _metronome.setGain(command.a); break;
    case Type::Subdivisions: {
        _settings.subdivisions = command.index;
        MeterMap::Click kind{};
        // The stored click may not lie on the new grid, so the next one is found again from the
        // present place.
        _nextClickTick = _score->meter.nextClick(_score->tempo.tick(_clock.secondsAt(frame)) - TICK_TOLERANCE,
                                                 _settings.subdivisions, kind);
        break;
    }
    case Type::CountIn:
        _settings.countInBars = command.index;
        _settings.countInEveryPass = command.flag;
        break;
    case Type::WaitHint:
        _settings.hint = command.flag;
        _settings.hintDelay = command.a;
        _settings.hintFactor = command.b;
        break;
    }
}

void ScoreTransport::mixVoices(Sample& block, double blockStart, double from, double to) {
    if (!(to > from)) return;
    // mixVoice() both mixes a voice and tells whether it goes on after this span; those that have
    // ended are removed.
    std::erase_if(_voices, [&](Voice& voice) { return !mixVoice(block, voice, blockStart, from, to); });
    mixClicks(block, blockStart, from, to);
}

void ScoreTransport::mixClicks(Sample& block, double blockStart, double from, double to) {
    // Without sympathetic strings nothing processes the block afterwards, so the clicks can go
    // straight into it.
    if (!_strings) {
        _metronome.mix(block, blockStart, from, to);
        return;
    }
    if (!_metronome.sounding()) return;
    // Made on the first need in a block and at the block's full length, so later spans use the
    // same offsets; getSample() adds it after the strings and drops it.
    if (!_clicks) _clicks = std::make_unique<Sample>(_descriptor, block.frameCount(), true);
    _metronome.mix(*_clicks, blockStart, from, to);
}

// Mixes the part of one voice that lies in [from, to) and returns whether the voice lasts beyond
// it. A voice at a steady gain of 1 with no cut takes the short way, read in place where possible;
// otherwise it is pulled and shaped by the gain ramp and the cut.
bool ScoreTransport::mixVoice(Sample& block, Voice& voice, double blockStart, double from, double to) {
    IAudioSource& source = *voice.chain;
    // Without a cut cutAt is infinite and the source's own length decides.
    const double end = std::min(voice.start + source.frameCount(), voice.cutAt + _cutFrames);
    const double first = std::max(from, voice.start);
    const double frames = std::min(to, end) - first;
    const double offset = first - blockStart;
    const double rampEnd = voice.rampStart + _rampFrames;
    const auto gainAt = [&](double frame) {
        if (frame >= rampEnd) return voice.gainTo;
        return voice.gainFrom + (voice.gainTo - voice.gainFrom) * (frame - voice.rampStart) / _rampFrames;
    };
    const auto mixPulled = [&](Sample& pulled, double at, double gain) {
        if (voice.mono) {
            block.mixInPan(pulled, voice.left * gain, voice.right * gain, at);
        } else {
            block.mixIn(pulled, voice.left * gain, at);
        }
    };
    if (frames > 0) {
        const bool cut = voice.cutAt < first + frames;
        const bool ramping = first < rampEnd;
        if (!cut && !ramping && voice.gainTo == 1) {
            // The planned performer's mix: in place where the chain offers its memory, else pulled.
            const double position = source.position();
            if (voice.direct) voice.direct->fill(position + frames);
            // The last frame is the one asked about: in a SplicedSource a stretch that crosses the
            // split has its last frame in the tail, so it is pulled instead.
            if (voice.direct && voice.direct->getSamplePointer(position + frames - 1) != 0) {
                voice.direct->useSample(frames);
                if (voice.mono) {
                    block.mixInPanDirectAccessSource(*voice.direct, position, voice.left, voice.right, offset, frames);
                } else {
                    block.mixInDirectAccessSource(*voice.direct, position, voice.left, offset, frames);
                }
            } else {
                auto pulled = source.getSample(frames);
                mixPulled(*pulled, offset, 1);
                pulled->destroy();
            }
        } else {
            // Ramped (a gain change) and then steady, each part pulled and shaped on its own.
            const double split = ramping ? std::min(first + frames, rampEnd) : first;
            // With 100 frames of ramp left in a span of 512, the parts are 100 and 412 frames.
            // Without a ramp the first part is empty and is skipped.
            for (const auto& [partStart, partEnd] : {std::pair{first, split}, std::pair{split, first + frames}}) {
                if (!(partEnd > partStart)) continue;
                auto pulled = source.getSample(partEnd - partStart);
                const double last = partEnd - 1;
                if (partStart < rampEnd) pulled->changeGain(gainAt(partStart), gainAt(last));
                // The ramped part already has its gain from changeGain(), so it is mixed at 1 to
                // avoid applying it twice.
                const double gain = partStart < rampEnd ? 1 : voice.gainTo;
                if (voice.cutAt < partEnd) {
                    // The part inside the cut: decibels falling linearly to CUT_DECIBELS.
                    const double cutFrom = std::max(partStart, voice.cutAt);
                    // One less than the frame count, so the last frame reaches the full -80 dB:
                    // with 481 frames the step is -80 / 480, a sixth of a decibel down each frame.
                    const double step = CUT_DECIBELS / (_cutFrames - 1);
                    // Both ends are measured from cutAt, not from this part's start, so a cut that
                    // spans several blocks continues where it left off.
                    pulled->envelope(Mod((cutFrom - voice.cutAt) * step, (cutFrom - voice.cutAt) * step,
                                         (last - voice.cutAt) * step, (last - voice.cutAt) * step),
                                     last - cutFrom + 1, cutFrom - partStart);
                }
                mixPulled(*pulled, partStart - blockStart, gain);
                pulled->destroy();
            }
        }
    }
    return end > to;
}

void ScoreTransport::publishStatus() {
    TransportStatus status;
    // During a count-in the place reported is the one the count leads to.
    const double seconds = _countIn.active ? _countIn.target : _clock.secondsAt(_position);
    const double tick = _score->tempo.tick(seconds);
    const MeterMap::Place place = _score->meter.at(tick + TICK_TOLERANCE);
    status.bar = place.bar;
    status.beat = place.beat;
    if (_countIn.active) {
        const double beat = _countIn.anchorBeat + (_position - _countIn.anchorFrame) / countInFramesPerBeat();
        const auto whole = static_cast<long>(std::floor(std::max(0.0, beat)));
        // Count-in bars are numbered below zero up to -1: in two bars of four, beat 0 is bar -2,
        // beat 1, and beat 5 is 5 / 4 - 8 / 4 = bar -1, beat 2.
        status.bar = whole / _countIn.beatsPerBar - static_cast<long>(_countIn.beats) / _countIn.beatsPerBar;
        status.beat = static_cast<int>(whole % _countIn.beatsPerBar) + 1;
    }
    status.tick = tick;
    status.seconds = seconds;
    status.frame = _position;
    status.tempoFactor = _clock.factor();
    status.quartersPerMinute = _score->tempo.quartersPerMinute(tick) * _clock.factor();
    status.playing = _playing;
    status.countingIn = _countIn.active;
    status.ended = _ended;
    status.looping = _looping;
    status.loopStart = _loopStart;
    status.loopEnd = _loopEnd;
    status.passes = _passes;
    status.metronome = _settings.metronome;
    status.transpose = _transpose;
    status.waiting = _waiting;
    status.awaitedKeys[0] = _awaitedKeys[0];
    status.awaitedKeys[1] = _awaitedKeys[1];
    status.rightMuted = _hands[static_cast<std::size_t>(Hand::Right)].value() == 0;
    status.leftMuted = _hands[static_cast<std::size_t>(Hand::Left)].value() == 0;

    // Zeroed first, since the status may not fill the last word completely.
    std::array<std::uint64_t, STATUS_WORDS> words{};
    std::memcpy(words.data(), &status, sizeof status);
    const std::uint64_t sequence = _statusSequence.load(std::memory_order_relaxed);
    // An odd sequence marks the words as being written, and status() tries again while it sees
    // one. The final release store makes it even, two higher than before, so a reader that began
    // earlier notices the change.
    _statusSequence.store(sequence + 1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < STATUS_WORDS; ++i) _statusWords[i].store(words[i], std::memory_order_release);
    _statusSequence.store(sequence + 2, std::memory_order_release);
}

} // namespace halcyra
