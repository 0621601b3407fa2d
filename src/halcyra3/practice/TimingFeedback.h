#pragma once

#include "halcyra3/live/EventTime.h"
#include "halcyra3/practice/TimingMatcher.h"
#include "halcyra3/utils/BoundedQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace halcyra {

/// A TimingMatcher at work while a take is played: keys come from any thread, the real-time one
/// of a MIDI input included, notes from the application or the engine; a thread of its own judges
/// them every POLL_MS and hands each event to the listener, on that thread, as it is decided.
/// Where there are no threads (a web page's audio worklet), a Polled feedback judges in poll()
/// instead, on the thread that calls it, which is then the listener's.
///
/// The clock is read on that thread: it gives a frame before which no key will land any more
/// (for the JACK keyboard following the output, the frames the output has handed out), so that a
/// note is called missed only once no key can still come for it. It must be safe to call from
/// any thread (an atomic read).
///
/// Threads.
///   - keyDown: any thread; lock-free, never blocks or allocates (a bounded queue of
///     QUEUE_CAPACITY keys; false when full, and the key is counted in dropped()).
///   - addNote, summary, dropped, finish: any thread but the real-time one (they take a lock);
///     finish also from several at once.
///   - The listener runs on the feedback's own thread (Polled: in poll() and finish()); it may
///     call summary().
class TimingFeedback {
public:
    static constexpr std::size_t QUEUE_CAPACITY = 1024; ///< keys waiting to be judged, at most
    static constexpr double POLL_MS = 2;                ///< milliseconds between rounds of judging
    /// Who judges: a thread of the feedback's own, or whoever calls poll().
    enum class Judging { OwnThread, Polled };

    /// As TimingMatcher(rate, latencyFrames, listener, windowMs), with the clock above; starts
    /// the thread unless `judging` is Polled.
    TimingFeedback(double rate, double latencyFrames, std::function<double()> clock, TimingMatcher::Listener listener,
                   double windowMs = TimingMatcher::DEFAULT_WINDOW_MS, Judging judging = Judging::OwnThread);
    /// Stops the thread; what is still undecided is dropped, not reported.
    ~TimingFeedback();
    TimingFeedback(const TimingFeedback&) = delete;
    TimingFeedback& operator=(const TimingFeedback&) = delete;

    /// A key struck at an output frame (EventTime::frame: where it lands). Fails as
    /// TimingMatcher::keyDown does, at this call; a velocity of 0 (a key-up) is no key to judge. False when the queue is full or the key is not stamped with a frame (a key timed
    /// on the clock has no frame yet: it is not judged, and counted in dropped()).
    bool keyDown(int key, double velocity, EventTime when);
    /// A note to be played (checked as TimingMatcher::addNote checks it, at this call).
    void addNote(const PracticeNote& note);
    /// A note the score stopped for and waits for (as TimingMatcher::awaitNote; handed to the
    /// matcher in order with addNote's).
    void awaitNote(const PracticeNote& note);
    /// The output latency, once it is known (as TimingMatcher::setLatencyFrames).
    void setLatencyFrames(double latencyFrames);
    /// The take is over: every key handed in is judged, then every note not played is missed and
    /// every key waiting is wrong; returns once the listener has had every event. Nothing is
    /// judged after it.
    void finish();
    /// Polled: one round of judging now, on this thread (what the feedback's thread does every
    /// POLL_MS). Fails with "Timing feedback judges on its own thread." for a feedback that does.
    void poll();

    /// The figures as of the events delivered so far.
    TimingSummary summary() const;
    /// Keys not judged: the queue was full, or they came without a frame.
    std::uint64_t dropped() const { return _dropped.load(std::memory_order_relaxed); }

private:
    void run();
    void judge(); // one round: notes, keys, the clock

    std::function<double()> _clock;
    detail::BoundedQueue<PlayedKey> _keys;
    std::atomic<std::uint64_t> _dropped{0};

    mutable std::mutex _mutex; // guards what follows
    std::condition_variable _wake;
    TimingMatcher::Listener _listener;
    std::vector<TimingEvent> _decided; // by the matcher, not yet delivered
    TimingMatcher _matcher;
    struct ScoreNote {
        PracticeNote note;
        bool awaited = false; // awaitNote's, else addNote's
    };
    std::vector<ScoreNote> _notes; // handed in, not yet given to the matcher
    TimingSummary _published;
    bool _finishing = false;
    bool _stopping = false;
    bool _done = false;
    const Judging _judging;
    std::mutex _joining; // finish() joins the thread under it
    std::thread _thread; // last: starts once everything above is made
};

} // namespace halcyra
