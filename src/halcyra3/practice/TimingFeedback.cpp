/*
 * Collects keys and notes from their callers and judges them in rounds. Keys wait in a queue and
 * notes in a list under _mutex; judge() feeds both to the matcher, whose decisions gather in
 * _decided before they go to the listener. run() repeats the rounds on the feedback's own thread,
 * while a Polled feedback gets them from poll() and finish(). finish() asks for a round that
 * settles everything; the destructor does not.
 */
#include "halcyra3/practice/TimingFeedback.h"

#include "halcyra3/utils/Error.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace halcyra {

TimingFeedback::TimingFeedback(double rate, double latencyFrames, std::function<double()> clock,
                               TimingMatcher::Listener listener, double windowMs, Judging judging)
    : _clock(std::move(clock)), _keys(QUEUE_CAPACITY), _listener(std::move(listener)),
      _matcher(rate, latencyFrames, [this](const TimingEvent& event) { _decided.push_back(event); }, windowMs),
      _judging(judging) {
    if (!_clock) throw Error("Timing feedback needs a clock.");
    if (_judging == Judging::OwnThread) _thread = std::thread([this] { run(); });
}

TimingFeedback::~TimingFeedback() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

bool TimingFeedback::keyDown(int key, double velocity, EventTime when) {
    if (key < 0 || key > 127) throw Error("Key must be 0 to 127.");
    if (velocity == 0) return true;
    // Negated so that NaN, which fails both comparisons, is rejected too.
    if (!(velocity >= 1 && velocity <= 127)) throw Error("Velocity must be 1 to 127.");
    if (!std::isfinite(when.value())) throw Error("Key frame must be a finite number.");
    if (when.kind() != EventTime::Kind::Frame || !_keys.push({key, velocity, when.value()})) {
        _dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void TimingFeedback::addNote(const PracticeNote& note) {
    // Checked before queueing, so a bad note fails in its caller and not later in judge().
    TimingMatcher::checkNote(note);
    std::lock_guard lock(_mutex);
    // Once finish() has begun, a new note is ignored without an error.
    if (!_finishing) _notes.push_back({note, false});
}

void TimingFeedback::awaitNote(const PracticeNote& note) {
    TimingMatcher::checkNote(note);
    std::lock_guard lock(_mutex);
    if (!_finishing) _notes.push_back({note, true});
}

void TimingFeedback::setLatencyFrames(double latencyFrames) {
    std::lock_guard lock(_mutex);
    _matcher.setLatencyFrames(latencyFrames);
}

void TimingFeedback::finish() {
    {
        std::lock_guard lock(_mutex);
        if (_done) return;
        _finishing = true;
    }
    _wake.notify_all();
    {
        std::lock_guard joining(_joining); // callers on two threads: one joins, the other waits for it
        if (_thread.joinable()) _thread.join();
    }
    if (_judging == Judging::Polled) judge();
}

void TimingFeedback::poll() {
    if (_judging != Judging::Polled) throw Error("Timing feedback judges on its own thread.");
    {
        std::lock_guard lock(_mutex);
        if (_done) return;
    }
    judge();
}

TimingSummary TimingFeedback::summary() const {
    std::lock_guard lock(_mutex);
    return _published;
}

void TimingFeedback::run() {
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(_mutex);
            // A timeout is the normal case and starts the next round; the two flags only cut the
            // wait short.
            _wake.wait_for(lock, std::chrono::duration<double, std::milli>(POLL_MS),
                           [this] { return _stopping || _finishing; });
            // Tested before _finishing is read, so destruction ends the loop without another
            // round.
            if (_stopping) return;
            last = _finishing;
        }
        judge();
        if (last) return;
    }
}

void TimingFeedback::judge() {
    // The clock first: every key that lands before the frame it gives is in the queue by now.
    const double frame = _clock();
    std::vector<TimingEvent> decided;
    {
        std::lock_guard lock(_mutex);
        // Notes go in before keys, so that a key can match a note handed in since the last round.
        for (const ScoreNote& score : _notes) {
            if (score.awaited) _matcher.awaitNote(score.note);
            else _matcher.addNote(score.note);
        }
        _notes.clear();
        for (PlayedKey key; _keys.pop(key);) _matcher.keyDown(key);
        if (_finishing) {
            _matcher.finish();
            _done = true;
        } else {
            // Comes after the keys, so a key already queued can still claim its note before the
            // clock passes it.
            _matcher.advanceTo(frame);
        }
        _published = _matcher.summary();
        decided.swap(_decided);
    }
    // Called with _mutex released: a listener may call summary(), which locks it and would
    // otherwise deadlock.
    if (_listener) {
        for (const TimingEvent& event : decided) _listener(event);
    }
}

} // namespace halcyra
