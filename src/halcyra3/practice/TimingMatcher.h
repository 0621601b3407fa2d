#pragma once

#include "halcyra3/practice/TimingEvent.h"
#include "halcyra3/practice/TimingSummary.h"

#include <functional>
#include <map>
#include <vector>

namespace halcyra {

/// Judges a pianist's timing against a score, note by note, on the output's frame clock: each key
/// played is matched to the nearest unmatched score note of the same key within a window (by
/// default +-DEFAULT_WINDOW_MS) and reported with its offset; a key with no such note is a wrong
/// note; a note the clock passes, window and all, with no key is a missed note.
///
/// What the offset corrects for. The score's notes are due at output frames: the frame at which
/// the accompaniment sounds them. A key lands at an output frame too, but the pianist pressed it
/// along with what they were hearing, and what they hear is what the engine rendered one output
/// latency earlier; a key struck exactly with a note lands one latency after it. So the matcher
/// takes the output latency (latencyFrames: the frames between the moment a key is pressed and
/// the frame it sounds at; for the JACK keyboard following the output, one period and the frames
/// kept ready ahead) and judges each key at its heard frame, the landing frame minus the latency.
/// The offset is heard frame minus due frame, in milliseconds at the given rate: negative early,
/// positive late.
///
/// The notes handed to it are the notes to be judged (those of the hands being practised); they
/// may come in any order and at any time before the clock passes them. A key is matched as soon as
/// it comes if a note of its key lies within the window; otherwise it waits until the clock has
/// passed its window (a note handed in late may still claim it) and is then a wrong note.
///
/// Waited notes. When the score waits for the pianist (wait mode), it stops at the frame the tempo
/// puts the chord on and goes on from the frame the chord is completed; its notes then start there,
/// and a key held down during a long wait lies far outside the window of that start. A waited note
/// is handed in twice: by awaitNote when the score stops, due on the frame it stopped at, and by
/// addNote when it starts, on the frame the score went on. It is due where it stopped: the chord is
/// where the pianist heard the music put it, so a key struck with the beat reads on time, one struck
/// before it early, and one the score had to wait for late by as long as the wait lasted less the
/// output latency: how far behind the music the pianist was, which is what wait mode is practised
/// for. Judged against the start instead, the key completing a chord would read early by the
/// latency and the keys held before it wrong, their notes missed. While the score waits a waited
/// note is never missed, and the first key of its key claims it however late; once it starts, the
/// window runs from the start. A note awaited again (the score paused while it waited, then
/// played) is due where it stops anew; one whose wait a seek ended, and that did not start, is
/// dropped when the score next stops, as a seek drops the notes it skips (with no stop after it,
/// it is missed when the take ends, as a note the take ended waiting for is). The notes the score
/// did not wait for are judged as above, untouched.
///
/// Not thread-safe: one thread calls it (TimingFeedback runs one on a thread of its own). Events go
/// to the listener from within the call that decides them, in the order they are decided.
class TimingMatcher {
public:
    static constexpr double DEFAULT_WINDOW_MS = 200; ///< largest offset of a match, by default
    static constexpr double MAX_WINDOW_MS = 2000;    ///< largest window that may be set
    /// Receives each event as it is decided.
    using Listener = std::function<void(const TimingEvent&)>;

    /// rate: frames a second of the output; latencyFrames: see above (0 or more); windowMs: the
    /// largest offset of a match, above 0 and at most MAX_WINDOW_MS. Fails with "Timing needs a
    /// frame rate above 0.", "Output latency must be 0 frames or more." or "Timing window must be
    /// above 0 and at most 2000 ms.".
    TimingMatcher(double rate, double latencyFrames, Listener listener, double windowMs = DEFAULT_WINDOW_MS);

    double rate() const { return _rate; }             ///< output frames a second
    double latencyFrames() const { return _latency; } ///< as given or set
    double windowMs() const { return _windowMs; }     ///< as given or set
    /// A new window, for keys and notes decided from now on (checked as in the constructor).
    void setWindowMs(double windowMs);
    /// A new output latency, for keys handed in from now on (checked as in the constructor).
    void setLatencyFrames(double latencyFrames);

    /// A note to be played. Fails with "Practice note key must be 0 to 127.", "Practice note
    /// velocity must be 0 to 127." or "Practice note due frame must be a finite number.".
    void addNote(const PracticeNote& note);
    /// A note the score stopped for at its due frame and waits for (see above; checked as addNote
    /// checks it). The same note handed to addNote after it is its start, not a note of its own.
    void awaitNote(const PracticeNote& note);
    /// What addNote checks, alone.
    static void checkNote(const PracticeNote& note);
    /// A key struck. Fails with "Key must be 0 to 127.", "Velocity must be 1 to 127." or "Key frame
    /// must be a finite number.".
    void keyDown(const PlayedKey& key);
    /// Every key landing before `frame` has been handed in: notes and keys whose window the heard
    /// clock has passed are decided (missed, wrong). Frames that do not move forward change nothing.
    void advanceTo(double frame);
    /// The take is over: every note not played is missed, every key waiting is wrong.
    void finish();

    /// The figures so far.
    const TimingSummary& summary() const { return _summary; }

private:
    struct Open {
        PracticeNote note;
        double late = 0; // frames past the window's end a key may still claim it: a waited note's
                         // wait (+infinity until it starts)
    };
    struct Tally { // running sums of one TimingFigures
        double offsets = 0, squares = 0, velocities = 0, scoreVelocities = 0;
        std::size_t within30 = 0, within60 = 0;
    };

    double windowFrames() const { return _windowMs * _rate / 1000; }
    double heard(const PlayedKey& key) const { return key.frame - _latency; }
    // The nearest unmatched note of the key within the window of `heardFrame`; null with none.
    Open* nearestNote(int key, double heardFrame);
    void claimWaitingKeys(); // keys that found no note, matched to notes come since
    void dropUnstarted();    // notes awaited at an earlier stop that neither started nor were awaited again
    void decidePassed(); // notes and keys whose window ends before the horizon
    void match(Open& note, const PlayedKey& key);
    void wrong(const PlayedKey& key);
    void missed(const PracticeNote& note);
    long barNear(double frame) const;
    void count(const TimingEvent& event);
    static void refresh(TimingFigures& figures, const Tally& tally);

    double _rate;
    double _latency;
    double _windowMs;
    Listener _listener;
    std::vector<Open> _open;         // notes not yet played or missed
    std::vector<PracticeNote> _all;  // every note handed in, for the bar of a wrong key
    std::vector<PlayedKey> _waiting; // keys with no note in their window yet
    std::vector<std::size_t> _awaited;  // notes (indices) awaited at _awaitedFrame, not yet started
    std::vector<std::size_t> _previous; // those of the stop before, until it is known which come again
    double _awaitedFrame = -1e300;      // where the score last stopped
    double _horizon = -1e300;        // heard frames before this have all come in
    TimingSummary _summary;
    Tally _takeTally;
    std::map<long, Tally> _barTallies;
};

} // namespace halcyra
