/*
 * Pairs played keys with score notes by frame and turns the result into events and running
 * figures. Notes enter _open through addNote or awaitNote; a key claims one at once, is wrong at
 * once, or rests in _waiting for a note still to come. advanceTo moves _horizon forward and lets
 * decidePassed settle what can no longer be paired, and finish settles the remainder. Match, miss
 * and wrong key alike end in count, which updates the figures before it calls the listener.
 */
#include "halcyra3/practice/TimingMatcher.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace halcyra {
namespace {

// As an Open's late value this puts the window's end at infinity, so decidePassed cannot miss the
// note; std::isinf(late) then serves as the mark of a note not yet started.
constexpr double UNTIL_IT_STARTS = std::numeric_limits<double>::infinity();

bool contains(const std::vector<std::size_t>& indices, std::size_t index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

void checkWindow(double windowMs) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(windowMs > 0 && windowMs <= TimingMatcher::MAX_WINDOW_MS)) {
        throw Error("Timing window must be above 0 and at most 2000 ms.");
    }
}

} // namespace

TimingMatcher::TimingMatcher(double rate, double latencyFrames, Listener listener, double windowMs)
    : _rate(rate), _latency(latencyFrames), _windowMs(windowMs), _listener(std::move(listener)) {
    if (!(rate > 0 && std::isfinite(rate))) throw Error("Timing needs a frame rate above 0.");
    if (!(latencyFrames >= 0 && std::isfinite(latencyFrames))) throw Error("Output latency must be 0 frames or more.");
    checkWindow(windowMs);
}

void TimingMatcher::setLatencyFrames(double latencyFrames) {
    if (!(latencyFrames >= 0 && std::isfinite(latencyFrames))) throw Error("Output latency must be 0 frames or more.");
    _latency = latencyFrames;
}

void TimingMatcher::setWindowMs(double windowMs) {
    checkWindow(windowMs);
    _windowMs = windowMs;
}

void TimingMatcher::checkNote(const PracticeNote& note) {
    if (note.key < 0 || note.key > 127) throw Error("Practice note key must be 0 to 127.");
    if (!(note.velocity >= 0 && note.velocity <= 127)) throw Error("Practice note velocity must be 0 to 127.");
    if (!std::isfinite(note.dueFrame)) throw Error("Practice note due frame must be a finite number.");
}

void TimingMatcher::addNote(const PracticeNote& note) {
    checkNote(note);
    dropUnstarted();
    const auto awaited = std::find(_awaited.begin(), _awaited.end(), note.index);
    if (awaited != _awaited.end()) {
        // A waited note starts: its window runs from here on, if no key has claimed it yet.
        _awaited.erase(awaited);
        for (Open& open : _open) {
            if (open.note.index == note.index && std::isinf(open.late)) {
                // A note stopped at frame 48000 that starts at 72000 gets late = 24000: with a
                // window of 9600 frames it can be claimed up to 81600, while its offset is still
                // measured from 48000.
                open.late = std::max(0.0, note.dueFrame - open.note.dueFrame);
            }
        }
    } else {
        _all.push_back(note);
        _open.push_back({note});
        // Keys may have come before their note. The branch above needs no such call, because a
        // start leaves the due frame alone and only narrows the window.
        claimWaitingKeys();
    }
    decidePassed(); // a note handed in after its window has passed is missed at once
}

void TimingMatcher::awaitNote(const PracticeNote& note) {
    checkNote(note);
    if (note.dueFrame != _awaitedFrame) { // the score stops anew
        // Must come before the move: overwriting _previous first would leave its notes in _open
        // with an endless window. Notes with the same due frame count as one stop, so this runs
        // once for a chord.
        dropUnstarted();
        _previous = std::move(_awaited);
        _awaited.clear();
        _awaitedFrame = note.dueFrame;
    }
    if (contains(_awaited, note.index)) return;
    _awaited.push_back(note.index);
    const auto again = std::find(_previous.begin(), _previous.end(), note.index);
    if (again != _previous.end()) {
        // Awaited again where it waited before (a pause ended that wait): due where it stops now,
        // unless a key has claimed it already.
        _previous.erase(again);
        for (Open& open : _open) {
            if (open.note.index == note.index && std::isinf(open.late)) open.note.dueFrame = note.dueFrame;
        }
    } else {
        _all.push_back(note);
        _open.push_back({note, UNTIL_IT_STARTS});
    }
    claimWaitingKeys();
    decidePassed();
}

void TimingMatcher::dropUnstarted() {
    // Until this runs, awaitNote can still recognise a note of the stop before. The awaitNote
    // calls of one stop should therefore not be interleaved with calls that end up here, or a note
    // awaited again is entered as a new one.
    if (_previous.empty()) return;
    // A seek or a stop ended their wait: the score skipped them, and they are not judged.
    std::erase_if(_open, [this](const Open& open) { return std::isinf(open.late) && contains(_previous, open.note.index); });
    _previous.clear();
}

void TimingMatcher::claimWaitingKeys() {
    for (auto key = _waiting.begin(); key != _waiting.end();) {
        // Keys choose in the order they arrived, and match takes the claimed note out of _open, so
        // a later key cannot claim it again.
        if (Open* found = nearestNote(key->key, heard(*key))) {
            match(*found, *key);
            key = _waiting.erase(key);
        } else {
            ++key;
        }
    }
}

void TimingMatcher::keyDown(const PlayedKey& key) {
    if (key.key < 0 || key.key > 127) throw Error("Key must be 0 to 127.");
    if (!(key.velocity >= 1 && key.velocity <= 127)) throw Error("Velocity must be 1 to 127.");
    if (!std::isfinite(key.frame)) throw Error("Key frame must be a finite number.");
    dropUnstarted();
    if (Open* found = nearestNote(key.key, heard(key))) {
        // Three outcomes: a note in reach is matched; a key whose window ended before the horizon
        // is wrong; any other waits. Heard at 10000 with a window of 9600, a key is wrong once the
        // horizon is beyond 19600.
        match(*found, key);
    } else if (heard(key) + windowFrames() < _horizon) {
        wrong(key);
    } else {
        _waiting.push_back(key);
    }
}

void TimingMatcher::advanceTo(double frame) {
    // Keys still to come land at `frame` or later, so they are heard no earlier than this: frame
    // 50000 with a latency of 1000 gives 49000.
    const double horizon = frame - _latency;
    if (!(horizon > _horizon)) return;
    _horizon = horizon;
    dropUnstarted();
    decidePassed();
}

void TimingMatcher::decidePassed() {
    const double horizon = _horizon;
    const double window = windowFrames();
    // What the clock has passed, decided in the order of its window's end.
    std::vector<std::pair<double, std::size_t>> passed; // (window end, index: notes first, then keys)
    for (std::size_t i = 0; i < _open.size(); ++i) {
        // The comparison is strict because nearestNote accepts a key exactly at the window's end,
        // and such a key may still arrive when the end equals the horizon.
        const double end = _open[i].note.dueFrame + window + _open[i].late;
        if (end < horizon) passed.emplace_back(end, i);
    }
    for (std::size_t i = 0; i < _waiting.size(); ++i) {
        // Keys are numbered on from the notes: with 3 open notes, the second waiting key has index
        // 4. The vector `gone` uses the same numbering.
        if (heard(_waiting[i]) + window < horizon) passed.emplace_back(heard(_waiting[i]) + window, _open.size() + i);
    }
    if (passed.empty()) return;
    // Stable, so that at equal window ends the notes are reported before the keys.
    std::stable_sort(passed.begin(), passed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t notes = _open.size();
    // The listener runs inside this loop while the indices still point into _open and _waiting, so
    // it must not hand notes or keys back to this matcher.
    for (const auto& [end, index] : passed) {
        if (index < notes) missed(_open[index].note);
        else wrong(_waiting[index - notes]);
    }
    std::vector<bool> gone(_open.size() + _waiting.size(), false);
    for (const auto& entry : passed) gone[entry.second] = true;
    std::size_t i = 0;
    // The counter i runs on from this erasure into the next, so notes must be erased before keys,
    // as they are numbered.
    std::erase_if(_open, [&](const Open&) { return gone[i++]; });
    std::erase_if(_waiting, [&](const PlayedKey&) { return gone[i++]; });
}

// Notes are reported missed in due order, then keys wrong in arrival order. Notes still awaited at
// the latest stop are among the missed. The figures and the horizon are kept, so this does not
// reset the matcher for another take.
void TimingMatcher::finish() {
    dropUnstarted();
    std::stable_sort(_open.begin(), _open.end(),
                     [](const Open& a, const Open& b) { return a.note.dueFrame < b.note.dueFrame; });
    for (const Open& note : _open) missed(note.note);
    for (const PlayedKey& key : _waiting) wrong(key);
    _open.clear();
    _waiting.clear();
}

// The result points into _open and holds only until that vector changes.
TimingMatcher::Open* TimingMatcher::nearestNote(int key, double heardFrame) {
    Open* best = nullptr;
    double bestDistance = 0;
    const double window = windowFrames();
    for (Open& open : _open) {
        if (open.note.key != key) continue;
        const double late = heardFrame - open.note.dueFrame;
        if (late < -window || late > window + open.late) continue;
        const double distance = std::fabs(late);
        // At equal distance the note due earlier wins: a key heard at 2000 between notes due at
        // 1000 and 3000 takes the one at 1000.
        const bool nearer = best == nullptr || distance < bestDistance ||
                            (distance == bestDistance && open.note.dueFrame < best->note.dueFrame);
        if (nearer) {
            best = &open;
            bestDistance = distance;
        }
    }
    return best;
}

void TimingMatcher::match(Open& note, const PlayedKey& key) {
    TimingEvent event;
    event.type = TimingEvent::Type::Match;
    event.note = note.note;
    event.played = key;
    event.heardFrame = heard(key);
    // At 48000 frames a second, a key heard at 46800 for a note due at 48000 gives -1200 * 1000 /
    // 48000 = -25 ms.
    event.offsetMs = (event.heardFrame - note.note.dueFrame) * 1000 / _rate;
    event.bar = note.note.bar;
    // The pointer difference is the note's index, so `note` must be an element of _open. The
    // reference is stale after this line, which is why the event was filled first.
    _open.erase(_open.begin() + (&note - _open.data()));
    count(event);
}

void TimingMatcher::wrong(const PlayedKey& key) {
    TimingEvent event;
    event.type = TimingEvent::Type::Wrong;
    event.played = key;
    event.heardFrame = heard(key);
    event.bar = barNear(event.heardFrame);
    count(event);
}

void TimingMatcher::missed(const PracticeNote& note) {
    TimingEvent event;
    event.type = TimingEvent::Type::Missed;
    event.note = note;
    event.bar = note.bar;
    count(event);
}

// A wrong key has no note to take a bar from, so it gets that of the note due nearest, decided
// ones included. On a tie the note handed in first wins; with no notes the bar is 0.
long TimingMatcher::barNear(double frame) const {
    const PracticeNote* nearest = nullptr;
    for (const PracticeNote& note : _all) {
        if (nearest == nullptr || std::fabs(note.dueFrame - frame) < std::fabs(nearest->dueFrame - frame)) nearest = &note;
    }
    return nearest != nullptr ? nearest->bar : 0;
}

void TimingMatcher::count(const TimingEvent& event) {
    TimingFigures& bar = _summary.bars[event.bar];
    Tally& barTally = _barTallies[event.bar];
    // The same update is made for the whole take and for the event's bar, which the lookups above
    // create on first use.
    for (auto [figures, tally] : {std::pair{&_summary.take, &_takeTally}, std::pair{&bar, &barTally}}) {
        switch (event.type) {
        case TimingEvent::Type::Match: {
            ++figures->notes;
            ++figures->played;
            const double offset = event.offsetMs;
            tally->offsets += offset;
            // The sum and the sum of squares are enough for mean and spread, so single offsets
            // need not be kept.
            tally->squares += offset * offset;
            tally->velocities += event.played.velocity;
            tally->scoreVelocities += event.note.velocity;
            if (std::fabs(offset) <= 30) ++tally->within30;
            if (std::fabs(offset) <= 60) ++tally->within60;
            break;
        }
        case TimingEvent::Type::Missed:
            ++figures->notes;
            ++figures->missed;
            break;
        case TimingEvent::Type::Wrong:
            ++figures->wrong;
            break;
        }
        refresh(*figures, *tally);
    }
    if (_listener) _listener(event);
}

void TimingMatcher::refresh(TimingFigures& figures, const Tally& tally) {
    // Without a played note the averages stay at 0 and the division by zero is avoided.
    if (figures.played == 0) return;
    const double n = static_cast<double>(figures.played);
    figures.meanOffsetMs = tally.offsets / n;
    // Mean of the squares less the square of the mean: offsets -10 and 30 give 500 - 100 = 400, a
    // spread of 20 ms. Rounding can push the difference just below 0, hence the max.
    figures.spreadMs = std::sqrt(std::max(0.0, tally.squares / n - figures.meanOffsetMs * figures.meanOffsetMs));
    figures.within30 = static_cast<double>(tally.within30) / n;
    figures.within60 = static_cast<double>(tally.within60) / n;
    figures.meanVelocity = tally.velocities / n;
    figures.meanScoreVelocity = tally.scoreVelocities / n;
}

} // namespace halcyra
