#pragma once

#include "halcyra/halcyra_c.h"

#include <array>
#include <cstddef>
#include <deque>
#include <set>

namespace halcyra {

// Practising with the pianist on the web page, beside the WorkletEngine's score, on the audio
// thread: which hand the pianist plays (the other sounds), the transport waiting at each chord of
// that hand until its keys are held, and the timing of every key against the score's notes.
//
// Frames. Keys arrive on the live performance's frames, where the worklet lands them; the score's
// transport counts its own frames from the block it started in (liveStart), so a key at live
// frame f is at transport frame f - liveStart for the timing (the live performance hands its keys
// to the transport's wait mode itself, shifted alike).
//
// Timing. A key lands latencyFrames after the frame the pianist was hearing as they pressed it:
// the page's event delay (a key stamped with the context's time sounds that much later) plus
// the browser's output latency (the context renders ahead of the speaker). The timing judges each
// key at its landing frame less that latency, against the frame at which the score sounds the
// note; with wait mode on, a chord the score waits for is due on the frame it stopped at (the
// timing is told of each awaited note, TimingMatcher::awaitNote), so a key the score waited for
// reads late by the wait, and none held during it is wrong (a key that is no key of the chord is,
// and still does not let the score go on).
//
// The timing judges in rendered(), on the audio thread (the web has no thread to give it), and
// its judgements wait in a queue for the worklet to hand to the page.
class WorkletPractice {
public:
    static constexpr double HINT_DECIBELS = -20; // the awaited notes, sounded as a hint
    static constexpr double MAX_HINT_SECONDS = 60;
    // A key's message may reach the audio thread after the frame its stamp puts it on has been
    // rendered (it then sounds at the next quantum); the timing decides the notes and keys this
    // far behind the frames rendered, so that such a key is still judged from its stamp.
    static constexpr double LATE_KEY_SECONDS = 0.1;

    struct Settings {
        int hands = HALCYRA_WAIT_OFF; // HALCYRA_HAND_RIGHT, _LEFT, HALCYRA_HANDS_BOTH, or no practice
        bool wait = false;            // the transport waits for the hands' chords
        double hintSeconds = 0;       // while waiting, the awaited notes sound after this long (0: never)
        double windowMs = 0;          // a key's largest offset from its note (0: the timing's default)
        double latencyFrames = 0;     // see above
    };

    explicit WorkletPractice(double rate) : _rate(rate) {}
    ~WorkletPractice();
    WorkletPractice(const WorkletPractice&) = delete;
    WorkletPractice& operator=(const WorkletPractice&) = delete;

    // New settings, for the score playing from its next block and for the scores after it; a take
    // under way ends (its figures stay) and a new one starts. Fails (Error) with the transport's or
    // the timing's reason, before anything changes.
    void set(const Settings& settings);
    const Settings& settings() const { return _settings; }

    // A score starts (its transport renders from live frame liveStart on), or stops: the take
    // under way ends.
    void start(halcyra_transport* transport, double liveStart);
    void stop();
    // The live frame the score's transport started at.
    double liveStart() const { return _liveStart; }

    // A key of the pianist down (velocity 1..127) or up (velocity 0) stamped for live frame
    // `frame`; one stamped more than LATE_KEY_SECONDS before the frames rendered counts as
    // pressed at the oldest frame the timing still judges.
    void key(int key, double velocity, double frame);
    // One of the score's events, as the transport reports it after a block.
    void scoreEvent(const halcyra_transport_event& event);
    // The live performance has rendered `frames` frames: the timing decides what lies more than
    // LATE_KEY_SECONDS before them.
    void rendered(double frames);

    // The next judgement of the take, false when none waits.
    bool nextJudgement(halcyra_timing_event& event);
    // Whether the awaited keys (or the waiting) changed since the last call; `waiting` and `keys`
    // then tell them.
    bool awaitedChanged(bool& waiting, std::array<unsigned char, 128>& keys);
    // True once, when a take has ended since the last call: its figures are final.
    bool takeEnded();
    // The figures of the last take (so far, while it lasts): of the take (bar 0) or of a bar; false
    // for a bar with none.
    bool figures(long bar, halcyra_timing_figures& figures) const;
    // The bars the take's judgements counted in, in order.
    const std::set<long>& bars() const { return _bars; }

private:
    void beginTake();
    void endTake();
    bool judges(int hand) const {
        return _settings.hands == HALCYRA_HANDS_BOTH || _settings.hands == hand;
    }
    static void judged(const halcyra_timing_event* event, void* self);

    double _rate;
    Settings _settings;
    halcyra_transport* _transport = nullptr; // the WorkletEngine's
    double _liveStart = 0;
    double _judgedTo = 0;                     // the live frame the timing has decided up to
    halcyra_timing* _timing = nullptr;        // the take under way, or the last one
    bool _taking = false;                     // a take is under way
    bool _ended = false;                      // one has ended, not yet told
    std::deque<halcyra_timing_event> _judgements;
    std::set<long> _bars;
    bool _waiting = false;
    bool _awaitedChanged = false;
    std::array<unsigned char, 128> _awaited{};
};

} // namespace halcyra
