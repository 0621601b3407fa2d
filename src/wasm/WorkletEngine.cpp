/*
 * Plays a piano live over an optional score, rendering both through one live handle of the C
 * interface, a quantum at a time. Key and pedal events are turned from context seconds into that
 * performance's frames and queued; a score, read whole or collected in runs, becomes a transport
 * attached to it as accompaniment. A render first advances the frame count, then passes the
 * score's events and the new count to the practice. Scores in runs and decoded recordings arrive
 * in stages held in members, so playing or finishing one too early throws.
 */
#include "wasm/WorkletEngine.h"

#include "capi/Handles.h"
#include "capi/ScoreTransportHandle.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "music/Pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace halcyra {
namespace {

// A failed call of the C interface becomes the engine's Error with its reason.
void check(int status) {
    if (status != HALCYRA_OK) throw Error(halcyra_last_error());
}

// An event call: true when taken, false when the queue was full.
bool queued(int status) {
    // A full queue is the one status that does not throw: the caller is told the event was dropped
    // and can go on.
    if (status == HALCYRA_ERROR_QUEUE_FULL) return false;
    check(status);
    return true;
}

void requireQuantum(double maxFrames) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(maxFrames >= 1 && maxFrames <= 1 << 16)) throw Error("WorkletEngine quanta must hold 1 to 65,536 frames.");
}

// A context's rate as the C interface takes it; one that is no whole number is refused there.
int wholeRate(double rate) { return rate == std::floor(rate) && std::fabs(rate) < 1e9 ? static_cast<int>(rate) : 0; }

} // namespace

WorkletEngine::WorkletEngine(double maxFrames, double startSeconds, double rate)
    : _rate(rate), _startFrame(std::round(startSeconds * rate)), _practice(rate) {
    // Checked before any handle exists: a constructor that throws runs no destructor, so nothing
    // would free one.
    requireQuantum(maxFrames);
    check(halcyra_instrument_create_builtin_at_rate("piano", wholeRate(rate), &_piano));
    start(maxFrames);
}

WorkletEngine::WorkletEngine(double maxFrames, double startSeconds, std::string_view document, double rate)
    : _rate(rate), _startFrame(std::round(startSeconds * rate)), _practice(rate) {
    requireQuantum(maxFrames);
    // Before the instrument takes any of it: where growing copies what is in use, there is nothing
    // to copy yet (what the grand piano had made took 5 ms to copy on a fresh page).
    Kernel::instance().reserveMemory(RESERVED_MEMORY);
    check(halcyra_instrument_create_from_document_at_rate(document.data(), document.size(), wholeRate(rate), &_piano));
    start(maxFrames);
}

void WorkletEngine::start(double maxFrames) {
    // Shared end of both constructors, entered with _piano made. The destructor does not run when
    // this throws, so the instrument is given back here.
    if (const int status = halcyra_live_create(_piano, &_live); status != HALCYRA_OK) {
        halcyra_instrument_destroy(_piano);
        check(status);
    }
    // Sized once for the largest quantum; render() only writes into these buffers, so the pointers
    // channel() gives stay the same from quantum to quantum.
    for (auto& channel : _channels) channel.assign(static_cast<std::size_t>(maxFrames), 0.0f);
    for (const auto& use : _piano->instrument->recordingUses()) {
        _recordings.push_back(
            {use.name, detail::servedKey(use.lowest, 0), detail::servedKey(use.highest, 127), use.releaseSound});
    }
}

// Handles go in the reverse of the order they were made: the transport, the performance it
// accompanied, then the instrument under both.
WorkletEngine::~WorkletEngine() {
    halcyra_transport_destroy(_transport);
    halcyra_live_destroy(_live);
    halcyra_instrument_destroy(_piano);
}

// At 44,100 Hz with _startFrame 88,200 (2 s), an event at 2.01 s is context frame 88,641, so 441
// frames in, and 569 with the default delay of 128.
double WorkletEngine::frameAt(double seconds) const {
    // Frames already rendered land at the start of the next quantum; so does anything before 0.
    return std::max(0.0, std::round(seconds * _rate) - _startFrame + _eventDelay);
}

bool WorkletEngine::noteOn(int key, double velocity, double seconds) {
    const int strength = static_cast<int>(std::lround(velocity));
    const bool taken = queued(halcyra_live_note_on(_live, key, strength, frameAt(seconds)));
    // A call that failed has thrown by now, but a full queue has not: the practice hears of the
    // key in both cases, at the same frame the queue was given.
    _practice.key(key, strength, frameAt(seconds));
    return taken;
}

bool WorkletEngine::noteOff(int key, double seconds) {
    const bool taken = queued(halcyra_live_note_off(_live, key, frameAt(seconds)));
    // Strength 0 marks the key-up in the call that noteOn uses for key-downs.
    _practice.key(key, 0, frameAt(seconds));
    return taken;
}

bool WorkletEngine::sustain(double depth, double seconds) {
    if (!(depth >= 0 && depth <= 1)) throw Error("The sustain pedal's depth must be 0 to 1.");
    // The C interface takes the depth in steps of 0 to 127, rounded to the nearest: 0.5 gives
    // 63.5, which becomes 64.
    return queued(halcyra_live_pedal_value(_live, static_cast<int>(std::lround(depth * 127)), frameAt(seconds)));
}

void WorkletEngine::setTuning(const std::string& name) { check(halcyra_instrument_set_tuning(_piano, name.c_str())); }

// The file is read in full before play() touches anything, so a file that cannot be read leaves
// the current score playing.
double WorkletEngine::playScore(std::span<const std::uint8_t> midiFile) {
    return play(MidiFileReader::readMusical(midiFile));
}

// The reader, the score it gave and the list of keys to prepare belong to one score, so they are
// cleared together.
void WorkletEngine::beginScore() {
    _taking = ScoreMessage::Reader();
    _taken.reset();
    _unprepared.clear();
}

void WorkletEngine::takeScore(std::span<const double> values) {
    _taking.take(values);
    // Runs before the last one end here; the score and its list of keys appear only with the run
    // that completes the message.
    if (!_taking.complete()) return;
    _taken = _taking.finish();
    for (const MusicalNote& note : _taken->notes) _unprepared.emplace_back(note.key, note.velocity);
    // Sorting brings equal pairs together, as std::unique needs: (60, 80), (64, 80), (60, 80)
    // leave two pairs to prepare, not three.
    std::sort(_unprepared.begin(), _unprepared.end());
    _unprepared.erase(std::unique(_unprepared.begin(), _unprepared.end()), _unprepared.end());
}

std::size_t WorkletEngine::prepareTakenScore(std::size_t count) {
    if (!_taken) throw Error("Invalid score message: it is not complete.");
    SampledInstrument& instrument = *_piano->instrument;
    // A count of 0 prepares nothing and just tells how many pairs are left. Pairs leave from the
    // back of the sorted list, so the highest keys come first.
    for (; count > 0 && !_unprepared.empty(); --count) {
        const auto [key, velocity] = _unprepared.back();
        _unprepared.pop_back();
        PerformableNote note; // as the lesson player starts it: with no known end
        note.pitch = Pitch::fromMidiKey(key);
        note.velocity = velocity;
        note.duration = std::numeric_limits<double>::infinity();
        // The result is not kept: the call is made for the rendering it leaves in the instrument.
        instrument.realize(note);
    }
    return _unprepared.size();
}

double WorkletEngine::playTakenScore() {
    if (!_taken) throw Error("Invalid score message: it is not complete.");
    // Moved out and cleared before play(), so a taken score can be played once; if play() fails,
    // it has to be sent again from beginScore().
    MusicalScore score = std::move(*_taken);
    beginScore();
    return play(std::move(score));
}

double WorkletEngine::play(MusicalScore score) {
    // Read now, because the score is moved away on the next line.
    const double seconds = score.endSeconds;
    halcyra_transport* transport = detail::transportOfScore(*_piano, std::move(score));
    int status = halcyra_transport_play(transport, HALCYRA_NOW);
    // The new transport is started and attached before anything of the old score is touched. If
    // either step fails, only the new one is destroyed and the old score goes on.
    if (status == HALCYRA_OK) status = halcyra_live_set_accompaniment_transport(_live, transport);
    if (status != HALCYRA_OK) {
        halcyra_transport_destroy(transport);
        check(status);
    }
    // The practice was started on the old transport, so it is stopped before that transport is
    // destroyed.
    _practice.stop();
    halcyra_transport_destroy(_transport); // the live performance let it go for the new one
    _transport = transport;
    // Events still unread belong to the score just replaced and would be taken for the new one's.
    _scoreEvents.clear();
    _practice.start(_transport, _rendered); // it renders from the next quantum on
    return seconds;
}

void WorkletEngine::stopScore() {
    beginScore();
    // Detached from the performance first, so that no render can reach the transport destroyed
    // below.
    check(halcyra_live_set_accompaniment_transport(_live, nullptr));
    _practice.stop();
    halcyra_transport_destroy(_transport);
    _transport = nullptr;
    _scoreEvents.clear();
}

bool WorkletEngine::scorePlaying() const {
    int finished = 1;
    // A failed query counts as not playing instead of throwing, unlike transportStatus().
    return _transport && halcyra_transport_finished(_transport, &finished) == HALCYRA_OK && !finished;
}

double WorkletEngine::scorePosition() const { return _transport ? transportStatus().seconds : 0.0; }

// What a and b mean depends on the control, and those it does not use are ignored. The page sends
// the control as its number, so the enum's order is part of that interface.
void WorkletEngine::control(Control control, double a, double b) {
    if (!_transport) throw Error("No score is playing.");
    // Bars, hands and counts arrive as doubles and are rounded to the nearest whole; SeekBar's
    // beat and the tempo pass through unrounded.
    const auto whole = [](double value) { return static_cast<long>(std::lround(value)); };
    switch (control) {
    case Control::Play: check(halcyra_transport_play(_transport, HALCYRA_NOW)); break;
    case Control::Pause: check(halcyra_transport_pause(_transport, HALCYRA_NOW)); break;
    case Control::Tempo: check(halcyra_transport_set_tempo(_transport, a, HALCYRA_NOW)); break;
    case Control::SeekBar: check(halcyra_transport_seek_bar(_transport, whole(a), b, HALCYRA_NOW)); break;
    case Control::LoopBars: check(halcyra_transport_set_loop_bars(_transport, whole(a), whole(b), HALCYRA_NOW)); break;
    case Control::ClearLoop: check(halcyra_transport_clear_loop(_transport, HALCYRA_NOW)); break;
    case Control::HandMuted:
        check(halcyra_transport_set_hand_muted(_transport, static_cast<int>(whole(a)), b != 0, HALCYRA_NOW));
        break;
    case Control::Metronome: check(halcyra_transport_set_metronome(_transport, a != 0, HALCYRA_NOW)); break;
    case Control::CountIn:
        check(halcyra_transport_set_count_in(_transport, static_cast<int>(whole(a)), b != 0, HALCYRA_NOW));
        break;
    }
}

halcyra_transport_status WorkletEngine::transportStatus() const {
    halcyra_transport_status status{};
    if (_transport) check(halcyra_transport_get_status(_transport, &status));
    return status;
}

bool WorkletEngine::nextScoreEvent(halcyra_transport_event& event) {
    if (_scoreEvents.empty()) return false;
    event = _scoreEvents.front();
    _scoreEvents.pop_front();
    return true;
}

void WorkletEngine::takeScoreEvents() {
    halcyra_transport_event event;
    // Empties the transport's queue: got starts at 1 to enter the loop, and the first poll that
    // brings nothing ends it. Without a transport nothing is polled.
    for (int got = 1; _transport && got;) {
        check(halcyra_transport_poll_event(_transport, &event, &got));
        if (!got) break;
        _practice.scoreEvent(event);
        _scoreEvents.push_back(event);
    }
}

void WorkletEngine::setPractice(int hands, bool wait, double hintSeconds, double windowMs, double outputLatency) {
    if (!(outputLatency >= 0 && outputLatency < 10)) throw Error("The output latency must be 0 to 10 seconds.");
    // The practice takes one delay in frames: 0.02 s of latency at 44,100 Hz is 882, and the
    // default event delay makes it 1,010. The event delay is read as it stands at this call.
    _practice.set({hands, wait, hintSeconds, windowMs, _eventDelay + outputLatency * _rate});
}

void WorkletEngine::keepTime(double seconds) {
    const double frame = std::round(seconds * _rate);
    // Moves the origin so that frame _rendered falls at the time given: at 44,100 Hz, with 22,050
    // frames rendered and 1 s told, _startFrame becomes 22,050. A time that is not finite changes
    // nothing.
    if (std::isfinite(frame)) _startFrame = frame - _rendered;
}

void WorkletEngine::render(double frames) {
    if (!(frames >= 0 && frames <= static_cast<double>(_channels[0].size()))) {
        throw Error("WorkletEngine.render() of more frames than a quantum holds.");
    }
    const auto n = static_cast<std::size_t>(frames);
    check(halcyra_live_render_planar(_live, _channels[0].data(), _channels[1].data(), n));
    // Counted before the practice is told, since it is handed the total including this quantum;
    // the score's events reach it before that total does.
    _rendered += static_cast<double>(n);
    takeScoreEvents();
    _practice.rendered(_rendered);
    if (!scorePlaying()) _practice.stop(); // the take ends with the piece
}

void WorkletEngine::addRecording(const std::string& name, std::span<const std::uint8_t> wav) {
    check(halcyra_instrument_add_recording(_piano, name.c_str(), wav.data(), wav.size()));
}

bool WorkletEngine::keyReady(int key) const {
    int ready = 0;
    check(halcyra_instrument_key_ready(_piano, key, &ready));
    return ready != 0;
}

void WorkletEngine::beginRecording(const std::string& name, double rate, int channels, double frames) {
    // Dropped before any check, so a begin that fails leaves no recording under way and later
    // values are refused.
    _arriving.reset();
    _piano->instrument->requireNamed(name);
    if (channels != 1 && channels != 2) throw Error("A recording has one or two channels.");
    if (!(rate >= 1 && rate <= 384000 && rate == std::floor(rate))) throw Error("A recording's rate is a whole number of frames a second.");
    if (!(frames >= 1 && frames == std::floor(frames))) throw Error("A recording has a whole number of frames, one at least.");
    // Worked out in floating point and compared with the room left before the sample is made, so a
    // sound too large is refused without allocating it.
    const double bytes = SampledInstrument::soundBytes(frames, static_cast<std::uint32_t>(channels));
    if (!(bytes <= _piano->instrument->recordingRoom())) {
        throw Error("The sound's frames need more than the " +
                    std::to_string(static_cast<std::uint64_t>(_piano->instrument->recordingRoom())) +
                    " bytes of sample memory that are left.");
    }
    _arriving = std::make_shared<Sample>(AudioDescriptor(static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(channels)),
                                         frames, false);
    _arrivingName = name;
    _arrivedFrames = 0;
}

void WorkletEngine::addRecordingValues(std::span<const float> values) {
    if (!_arriving) throw Error("No recording is being handed in.");
    const std::size_t channels = _arriving->descriptor().channels();
    const double frames = static_cast<double>(values.size() / channels);
    // Values must be whole frames and fit in those announced: 4,096 stereo values are 2,048
    // frames, while 4,095 are refused. A bad run drops the whole recording.
    if (values.size() % channels != 0 || _arrivedFrames + frames > _arriving->frameCount()) {
        _arriving.reset();
        throw Error("The recording's values are not the whole frames it was begun with.");
    }
    ByteArray bytes(values.data(), values.size_bytes());
    // WebAssembly memory is little-endian, so the floats' own bytes can be read as a WAV file's
    // float data.
    bytes.setEndian(Endian::Little);
    _arriving->readWavFloats(bytes, frames, _arrivedFrames);
    _arrivedFrames += frames;
}

void WorkletEngine::finishRecording() {
    if (!_arriving) throw Error("No recording is being handed in.");
    // Taken out of the member first, so a finish that comes too early also drops the recording.
    std::shared_ptr<Sample> arrived = std::move(_arriving);
    if (_arrivedFrames != arrived->frameCount()) throw Error("The recording's frames have not all come.");
    _piano->instrument->recordingArrived(_arrivingName, std::move(arrived));
}

const WorkletEngine::Recording& WorkletEngine::recording(std::size_t index) const {
    if (index >= _recordings.size()) throw Error("No recording at that index.");
    // The list is filled only in start(), so the reference, and the name pointer the page is given
    // from it, hold for the engine's life.
    return _recordings[index];
}

int WorkletEngine::voices() const {
    int count = 0;
    check(halcyra_live_voices(_live, &count));
    return count;
}

} // namespace halcyra
