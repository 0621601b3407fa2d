/*
 * Times a pianist's keys against the notes of a playing score, one take at a time. `start()` ties
 * in a transport and applies the stored settings, which opens a take. `key()` and `scoreEvent()`
 * feed the timing, then `rendered()` advances and polls it, so that `judged()` fills the queue
 * that `nextJudgement()` empties. The finished timing is kept after a take, so its figures can be
 * read until the next take replaces it.
 */
#include "wasm/WorkletPractice.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {
namespace {

void check(int status) {
    if (status != HALCYRA_OK) throw Error(halcyra_last_error());
}

// A key the queue could not take is dropped from the wait or the timing, not from the sound.
void tolerateFull(int status) {
    if (status != HALCYRA_ERROR_QUEUE_FULL) check(status);
}

} // namespace

WorkletPractice::~WorkletPractice() { halcyra_timing_destroy(_timing); }

void WorkletPractice::set(const Settings& settings) {
    if (settings.hands != HALCYRA_HAND_RIGHT && settings.hands != HALCYRA_HAND_LEFT &&
        settings.hands != HALCYRA_HANDS_BOTH && settings.hands != HALCYRA_WAIT_OFF) {
        throw Error("Practice hands must be right, left, both or off.");
    }
    // Checked here too, not only by the transport: a score started later must take them.
    if (!(settings.hintSeconds >= 0 && settings.hintSeconds <= MAX_HINT_SECONDS)) throw Error("Hint delay must be 0 to 60 s.");
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too; infinity needs the second test.
    if (!(settings.latencyFrames >= 0 && std::isfinite(settings.latencyFrames))) {
        throw Error("Output latency must be 0 frames or more.");
    }
    // The timing's own checks, on a timing that judges nothing.
    halcyra_timing* trial = nullptr;
    check(halcyra_timing_create_polled(_rate, settings.latencyFrames, settings.windowMs, nullptr, nullptr, &trial));
    halcyra_timing_destroy(trial);
    if (_transport) {
        // With hands off there is no chord to wait for, so the wait flag counts for nothing.
        const bool waits = settings.wait && settings.hands != HALCYRA_WAIT_OFF;
        if (settings.hintSeconds > 0 && waits) {
            check(halcyra_transport_set_wait_hint(_transport, 1, settings.hintSeconds, HINT_DECIBELS, HALCYRA_NOW));
        } else {
            check(halcyra_transport_set_wait_hint(_transport, 0, 0, HINT_DECIBELS, HALCYRA_NOW));
        }
        check(halcyra_transport_set_wait(_transport, waits ? settings.hands : HALCYRA_WAIT_OFF));
    }
    // Stored before the new take begins, because `beginTake()` reads the hands, latency and window
    // from here.
    _settings = settings;
    if (_transport) {
        endTake();
        beginTake();
    }
}

// The old take is finished first, so the `endTake()` inside `set()` finds nothing to do.
void WorkletPractice::start(halcyra_transport* transport, double liveStart) {
    endTake();
    _transport = transport;
    _liveStart = liveStart;
    _waiting = false;
    _awaited.fill(0);
    set(_settings); // the new transport takes the settings
}

void WorkletPractice::stop() {
    endTake();
    _transport = nullptr;
}

void WorkletPractice::beginTake() {
    // Leaving before the clearing keeps the last take's figures, bars and queued judgements
    // readable while practice is off.
    if (_settings.hands == HALCYRA_WAIT_OFF) return;
    halcyra_timing_destroy(_timing);
    _timing = nullptr;
    _judgements.clear();
    _bars.clear();
    check(halcyra_timing_create_polled(_rate, _settings.latencyFrames, _settings.windowMs, &WorkletPractice::judged,
                                       this, &_timing));
    _taking = true;
}

void WorkletPractice::endTake() {
    if (!_taking) return;
    _taking = false;
    check(halcyra_timing_finish(_timing)); // what is left is judged now: into the queue
    _ended = true;
}

void WorkletPractice::judged(const halcyra_timing_event* event, void* self) {
    auto& practice = *static_cast<WorkletPractice*>(self);
    practice._judgements.push_back(*event);
    // Bar 0 stands for the whole take in `figures()`, so only bars from 1 up are listed.
    if (event->bar > 0) practice._bars.insert(event->bar);
}

// At 48,000 Hz, with the score started at live frame 10,000 and 20,000 frames rendered,
// `_judgedTo` is 15,200: a key stamped 14,000 is timed at 15,200 - 10,000 = 5,200. A key from
// before the score's start is timed at 0. Releases are not timed.
void WorkletPractice::key(int key, double velocity, double frame) {
    if (!_transport || _settings.hands == HALCYRA_WAIT_OFF) return;
    // The live performance hands its keys to the transport's wait itself.
    const double at = std::max(0.0, std::max(frame, _judgedTo) - _liveStart);
    if (_taking && velocity > 0) tolerateFull(halcyra_timing_key(_timing, key, static_cast<int>(velocity), at));
}

void WorkletPractice::scoreEvent(const halcyra_transport_event& event) {
    const bool starts = event.type == HALCYRA_EVENT_NOTE_ON;
    if (!_taking || !(starts || event.type == HALCYRA_EVENT_WAIT) || event.note < 0) return;
    halcyra_timing_note note;
    check(halcyra_transport_get_note(_transport, event.note, event.frame, &note));
    note.key = event.key; // the key that sounds, under a transposition too
    // The hand is known only once the note has been fetched, so the filter comes after it.
    if (!judges(note.hand)) return;
    check(starts ? halcyra_timing_add_note(_timing, &note) : halcyra_timing_await_note(_timing, &note));
}

void WorkletPractice::rendered(double frames) {
    if (!_transport) return;
    if (_taking) {
        // The maximum keeps this frame from ever moving back.
        _judgedTo = std::max(_judgedTo, frames - LATE_KEY_SECONDS * _rate);
        check(halcyra_timing_advance(_timing, std::max(0.0, _judgedTo - _liveStart)));
        check(halcyra_timing_poll(_timing));
    }
    int waiting = 0;
    std::array<unsigned char, 128> keys{};
    check(halcyra_transport_get_awaited(_transport, &waiting, keys.data()));
    // Compared with the last state seen, so an unchanged wait raises no flag; changes between two
    // reads merge into the latest state.
    if ((waiting != 0) != _waiting || keys != _awaited) {
        _waiting = waiting != 0;
        _awaited = keys;
        _awaitedChanged = true;
    }
}

bool WorkletPractice::nextJudgement(halcyra_timing_event& event) {
    if (_judgements.empty()) return false;
    event = _judgements.front();
    _judgements.pop_front();
    return true;
}

bool WorkletPractice::awaitedChanged(bool& waiting, std::array<unsigned char, 128>& keys) {
    if (!_awaitedChanged) return false;
    _awaitedChanged = false;
    waiting = _waiting;
    keys = _awaited;
    return true;
}

bool WorkletPractice::takeEnded() { return std::exchange(_ended, false); }

bool WorkletPractice::figures(long bar, halcyra_timing_figures& figures) const {
    // Before the first take, the whole take reads as zeroed figures and no bar has any.
    if (!_timing) {
        figures = {};
        return bar == 0;
    }
    int found = 0;
    check(halcyra_timing_get_figures(_timing, bar, &figures, &found));
    return found != 0;
}

} // namespace halcyra
