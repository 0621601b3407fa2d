/*
 * Holds the score at a chord until the pianist has its keys down, and finds the frame on which it
 * may go on. Key changes pass from the calling threads through _queue; the engine side moves them
 * into _pending, sorted by frame, and applies them to _held as their frames are reached. goesOnAt
 * applies them while watching for a chord, advanceTo without one, so keys pressed ahead of a stop
 * and still held count towards it.
 */
#include "halcyra3/practice/WaitMode.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <limits>

namespace halcyra {
namespace {

// Stands for no further stop and for a chord not completed; negated, it is a frame that sorts
// before any finite one.
constexpr double NEVER = std::numeric_limits<double>::infinity();

bool practised(Hand hand, PracticeHands hands) {
    // For one hand, both comparisons must agree: Left with a left-hand note is false == false, so
    // it counts; Left with a right-hand note is false == true, so it does not.
    return hands == PracticeHands::Both || (hands == PracticeHands::Right) == (hand == Hand::Right);
}

} // namespace

WaitMode::WaitMode(const MusicalScore& score, PracticeHands hands)
    : _score(std::make_shared<const MusicalScore>(score)), _queue(QUEUE_CAPACITY) {
    setHands(hands);
    // take() uses this capacity as its limit, so inserting there does not reallocate.
    _pending.reserve(QUEUE_CAPACITY);
}

// Only the chords are rebuilt; keys already held or pending carry over to the new ones.
void WaitMode::setHands(PracticeHands hands) {
    _chords.clear();
    // The score's notes are ordered by onset: a chord takes every note of the hands practised
    // that starts within CHORD_SECONDS of its first.
    for (std::size_t i = 0; i < _score->notes.size(); ++i) {
        const MusicalNote& note = _score->notes[i];
        if (!practised(note.hand, hands) || note.key < LOWEST_KEY || note.key > HIGHEST_KEY) continue;
        // Measured from the chord's first note, not the previous one: onsets 0, 0.02 and 0.04 give
        // a chord of two notes and a new chord at 0.04.
        if (_chords.empty() || note.onset - _chords.back().onset > CHORD_SECONDS) _chords.push_back({note.onset, {}, {}});
        Chord& chord = _chords.back();
        chord.notes.push_back(i);
        if (std::find(chord.keys.begin(), chord.keys.end(), note.key) == chord.keys.end()) chord.keys.push_back(note.key);
    }
}

bool WaitMode::keyDown(int key, double velocity, EventTime when) {
    if (velocity <= 0) return keyUp(key, when);
    if (key < 0 || key > 127) throw Error("Key must be 0 to 127.");
    return push({when.kind() == EventTime::Kind::Frame ? when.value() : -NEVER, key, true});
}

bool WaitMode::keyUp(int key, EventTime when) {
    if (key < 0 || key > 127) throw Error("Key must be 0 to 127.");
    return push({when.kind() == EventTime::Kind::Frame ? when.value() : -NEVER, key, false});
}

bool WaitMode::push(KeyChange change) {
    if (_queue.push(change)) return true;
    // Relaxed is enough, since the counter orders no other data.
    _dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::vector<double> WaitMode::chordStarts() const {
    std::vector<double> starts;
    for (const Chord& chord : _chords) starts.push_back(chord.onset);
    return starts;
}

double WaitMode::nextStop(double seconds) {
    const auto next = std::lower_bound(_chords.begin(), _chords.end(), seconds,
                                       [](const Chord& chord, double s) { return chord.onset < s; });
    return next == _chords.end() ? NEVER : next->onset;
}

const WaitMode::Chord* WaitMode::chordAt(double stop) const {
    const auto found = std::lower_bound(_chords.begin(), _chords.end(), stop,
                                        [](const Chord& chord, double s) { return chord.onset < s; });
    // Compared exactly, so `stop` has to be an onset as nextStop returned it, not a recomputed
    // time.
    return found != _chords.end() && found->onset == stop ? &*found : nullptr;
}

const std::vector<std::size_t>& WaitMode::notesAt(double stop) {
    // Static, so that the reference returned for no chord stays valid after the call.
    static const std::vector<std::size_t> none;
    const Chord* chord = chordAt(stop);
    return chord != nullptr ? chord->notes : none;
}

void WaitMode::take() {
    KeyChange change;
    // Room is checked before popping, so a change that does not fit stays in the queue for a later
    // call.
    while (_pending.size() < _pending.capacity() && _queue.pop(change)) {
        // Inserting after equal frames keeps arrival order, so a press and release on one frame
        // are applied in that order.
        const auto after = std::upper_bound(_pending.begin(), _pending.end(), change.frame,
                                            [](double f, const KeyChange& c) { return f < c.frame; });
        _pending.insert(after, change);
    }
}

bool WaitMode::holds(const Chord& chord, int transpose) const {
    for (const int key : chord.keys) {
        const int sounding = key + transpose;
        // A key transposed out of range can never be held and is skipped, or the score would wait
        // for ever: 105 + 24 = 129 is not asked for.
        if (sounding >= 0 && sounding <= 127 && !_held.test(static_cast<std::size_t>(sounding))) return false;
    }
    return true;
}

double WaitMode::goesOnAt(double stop, int transpose, double from, double to) {
    take();
    const Chord* chord = chordAt(stop);
    std::size_t applied = 0;
    // What came before `from` is as it stands at `from`.
    for (; applied < _pending.size() && _pending[applied].frame < from; ++applied) {
        _held.set(static_cast<std::size_t>(_pending[applied].key), _pending[applied].down);
    }
    double on = NEVER;
    if (chord == nullptr || holds(*chord, transpose)) {
        on = from;
    } else {
        // Changes at `to` or later stay pending for the next call.
        for (; applied < _pending.size() && _pending[applied].frame < to; ++applied) {
            const KeyChange& change = _pending[applied];
            _held.set(static_cast<std::size_t>(change.key), change.down);
            // A release cannot complete a chord, so only presses are tested.
            if (change.down && holds(*chord, transpose)) {
                on = std::max(from, change.frame);
                // Counts the completing press as applied, since the break skips the loop's
                // increment; changes after it stay pending.
                ++applied;
                break;
            }
        }
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(applied));
    return on;
}

void WaitMode::advanceTo(double frame) {
    take();
    std::size_t applied = 0;
    for (; applied < _pending.size() && _pending[applied].frame < frame; ++applied) {
        _held.set(static_cast<std::size_t>(_pending[applied].key), _pending[applied].down);
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(applied));
}

} // namespace halcyra
