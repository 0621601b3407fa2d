// The C interface's practice with the pianist: wait mode on a transport, and timing feedback.
// Keys, the timing's clock and the awaited keys run without the engine lock, as live keys do.
#include "capi/CallGuard.h"
#include "capi/Handles.h"
#include "halcyra3/practice/PracticeNote.h"
#include "halcyra3/utils/Error.h"

#include <cmath>
#include <memory>
#include <string>

using halcyra::EventTime;
using halcyra::Hand;
using halcyra::PracticeNote;
using halcyra::TimingEvent;
using halcyra::detail::CallGuard;

namespace {

// Lets a C caller run wait mode on a score's transport and have a pianist's keys judged against
// the notes that are due. C structures and hand numbers are checked and turned into engine types
// on the way in, and back again on the way out. For timing, the caller makes a handle, adds or
// awaits notes, sends keys and moves the handle's clock on; results come back through the callback
// and the figures. The clock is an atomic in the handle, written by the advance call and read by
// the judging. The handle must outlive every other call that uses it.
int badArgument(const char* text) { return CallGuard::report(HALCYRA_ERROR_ARGUMENT, text); }

// A failure of the engine's checks is the caller's argument.
template <class Body>
void checked(Body&& body) {
    try {
        body();
    } catch (const halcyra::Error& error) {
        // Error becomes BadArgument, the type this file throws itself for a wrong argument; other
        // exceptions pass through to the surrounding CallGuard.
        throw CallGuard::BadArgument(error.what());
    }
}

// The opposite of practiceNoteOf. Values land by position, and the two structures differ in order:
// the C note has the hand before the due frame, PracticeNote has it after.
halcyra_timing_note noteOf(const PracticeNote& note) {
    return {static_cast<long long>(note.index), note.bar, note.beat, note.key, note.velocity,
            note.hand == Hand::Right ? HALCYRA_HAND_RIGHT : HALCYRA_HAND_LEFT, note.dueFrame};
}

// A halcyra_timing_note, checked, as the engine's; `function` names the call in the error.
PracticeNote practiceNoteOf(const halcyra_timing_note& note, const std::string& function) {
    // The index becomes a std::size_t below, where -1 would wrap round to the largest value there
    // is.
    if (note.index < 0) throw CallGuard::BadArgument(function + ": a note's index is 0 or more");
    // Refused here because the choice below would take any unknown number for the left hand.
    if (note.hand != HALCYRA_HAND_RIGHT && note.hand != HALCYRA_HAND_LEFT) {
        throw CallGuard::BadArgument("hand must be HALCYRA_HAND_RIGHT or HALCYRA_HAND_LEFT");
    }
    // Index and hand are the fields checked here; the rest go on as given, and an Error the engine
    // throws over them is turned into BadArgument by the callers' checked().
    return {static_cast<std::size_t>(note.index), note.bar, note.beat, note.key, note.velocity, note.due_frame,
            note.hand == HALCYRA_HAND_RIGHT ? Hand::Right : Hand::Left};
}

// Serves the whole take and a single bar alike. The values are matched by position, so their order
// must follow the fields of the C structure.
halcyra_timing_figures figuresOf(const halcyra::TimingFigures& f) {
    return {f.notes, f.played, f.missed, f.wrong, f.meanOffsetMs, f.spreadMs, f.within30, f.within60,
            f.meanVelocity, f.meanScoreVelocity};
}

} // namespace

extern "C" {

// Wait mode consists of a gate on the transport and a flag in the shared wait keys, and the two
// change in a fixed order. May be called again while on, to choose other hands.
int halcyra_transport_set_wait(halcyra_transport* transport, int hands) {
    return CallGuard::run([&] {
        CallGuard::require(transport != nullptr, "halcyra_transport_set_wait: no transport");
        // halcyra_transport_create_metronome leaves waitKeys null, while transports made from a
        // score have it filled.
        CallGuard::require(transport->waitKeys != nullptr,
                           "halcyra_transport_set_wait: a metronome alone has no score to wait in");
        // Without this check an unknown number would fall through the choice below and count as
        // the right hand.
        CallGuard::require(hands == HALCYRA_HAND_RIGHT || hands == HALCYRA_HAND_LEFT || hands == HALCYRA_HANDS_BOTH ||
                               hands == HALCYRA_WAIT_OFF,
                           "hands must be HALCYRA_HAND_RIGHT, _LEFT, HALCYRA_HANDS_BOTH or HALCYRA_WAIT_OFF");
        halcyra::detail::WaitKeys& keys = *transport->waitKeys;
        if (hands == HALCYRA_WAIT_OFF) {
            // Switching off runs in reverse: the flag drops before the gate is taken away. The
            // wait keys themselves stay in the handle, so wait mode can be switched on again
            // later.
            keys.on.store(false, std::memory_order_release);
            transport->transport->setGate(nullptr);
            return;
        }
        keys.wait->setHands(hands == HALCYRA_HANDS_BOTH  ? halcyra::PracticeHands::Both
                            : hands == HALCYRA_HAND_LEFT ? halcyra::PracticeHands::Left
                                                         : halcyra::PracticeHands::Right);
        transport->transport->setGate(keys.wait);
        // Raised last and with release order, so a thread that reads the flag as true with acquire
        // order also sees the hands and the gate set above.
        keys.on.store(true, std::memory_order_release);
    });
}

// Hands a key to the wait mode's queue with the time it was struck. It does not look at whether
// wait mode is on. Velocity 0 is accepted here, while halcyra_timing_key starts at 1.
int halcyra_transport_wait_key(halcyra_transport* transport, int key, int velocity, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!transport || !transport->waitKeys) return badArgument("halcyra_transport_wait_key: no transport with a score");
        if (key < 0 || key > 127) return badArgument("key must be a MIDI key number, 0 to 127");
        if (velocity < 0 || velocity > 127) return badArgument("velocity must lie between 0 and 127");
        // A key at no frame (NaN, +infinity) would sit in the wait mode's queue for good.
        if (!(frame < HUGE_VAL)) return badArgument("halcyra_transport_wait_key: the frame is not a finite number");
        // Frames are whole here: 4800.7 becomes frame 4800, while -1 means the moment of the call.
        const EventTime when = frame >= 0 ? EventTime::frame(std::floor(frame)) : EventTime::now();
        return transport->waitKeys->key(key, velocity, when)
                   ? HALCYRA_OK
                   : CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, "the wait mode's key queue is full");
    });
}

int halcyra_transport_set_wait_hint(halcyra_transport* transport, int on, double delay_seconds, double decibels,
                                    double frame) {
    return CallGuard::runUnlocked([&] {
        if (!transport) return badArgument("halcyra_transport_set_wait_hint: no transport");
        // Stays false only when the queue refuses the request: if setWaitHint throws, checked()
        // leaves this function before the return below is reached.
        bool queued = false;
        checked([&] {
            // A negative or NaN frame fails the comparison and asks for the next block instead.
            queued = transport->transport->setWaitHint(on != 0, delay_seconds, decibels,
                                                       frame >= 0 ? frame : halcyra::ScoreTransport::NEXT_BLOCK);
        });
        return queued ? HALCYRA_OK : CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, "the transport's control queue is full");
    });
}

int halcyra_transport_get_awaited(const halcyra_transport* transport, int* waiting, unsigned char keys[128]) {
    return CallGuard::runUnlocked([&] {
        if (!transport) return badArgument("halcyra_transport_get_awaited: no transport");
        if (!waiting || !keys) return badArgument("halcyra_transport_get_awaited: no place for the answer");
        // One status is taken for both answers, so the waiting flag and the keys describe the same
        // moment.
        const halcyra::TransportStatus status = transport->transport->status();
        *waiting = status.waiting ? 1 : 0;
        // Writes all 128 entries, also when nothing is awaited. The array parameter is really a
        // pointer, so the caller must provide that much room.
        for (int key = 0; key < 128; ++key) keys[key] = status.awaits(key) ? 1 : 0;
        return HALCYRA_OK;
    });
}

} // extern "C"

namespace {

// The common part of both ways to create a timing. The caller's pointer is written last: if
// anything throws before, it is left untouched and the half-made handle is freed.
int createTiming(double rate, double latency_frames, double window_ms, halcyra_timing_callback callback,
                 void* user_data, halcyra_timing** timing, halcyra::TimingFeedback::Judging judging) {
    return CallGuard::run([&] {
        CallGuard::require(timing != nullptr, "halcyra_timing_create: no place for the timing");
        auto handle = std::make_unique<halcyra_timing>();
        // The clock function below keeps this plain pointer. It stays good after release(), which
        // gives up ownership without moving the object; a reference to the local unique_ptr would
        // dangle.
        halcyra_timing* self = handle.get();
        // Callback and user data are captured by value, since events are delivered after this
        // function has returned.
        const auto deliver = [callback, user_data](const TimingEvent& e) {
            // A timing without a callback is allowed; its figures can still be read.
            if (!callback) return;
            // The event lives on the stack of this call, so the callback must copy whatever it
            // wants to keep. A type that is neither Match nor Wrong is reported as missed.
            const halcyra_timing_event event{e.type == TimingEvent::Type::Match   ? HALCYRA_TIMING_PLAYED
                                             : e.type == TimingEvent::Type::Wrong ? HALCYRA_TIMING_WRONG
                                                                                  : HALCYRA_TIMING_MISSED,
                                             noteOf(e.note), e.played.key, e.played.velocity, e.played.frame,
                                             e.heardFrame, e.offsetMs, e.bar};
            callback(&event, user_data);
        };
        checked([&] {
            // A window of 0 selects the default; other values, negative ones included, go to the
            // constructor, whose Error becomes an argument error. The acquire load of the clock
            // pairs with the release store in halcyra_timing_advance.
            handle->feedback = std::make_unique<halcyra::TimingFeedback>(
                rate, latency_frames,
                [self] { return self->clock.load(std::memory_order_acquire); }, deliver,
                window_ms == 0 ? halcyra::TimingMatcher::DEFAULT_WINDOW_MS : window_ms, judging);
        });
        *timing = handle.release();
    });
}

} // namespace

extern "C" {

int halcyra_timing_create(double rate, double latency_frames, double window_ms, halcyra_timing_callback callback,
                          void* user_data, halcyra_timing** timing) {
    return createTiming(rate, latency_frames, window_ms, callback, user_data, timing,
                        halcyra::TimingFeedback::Judging::OwnThread);
}

// Differs from halcyra_timing_create only in the judging mode; the caller is expected to drive the
// judging with halcyra_timing_poll.
int halcyra_timing_create_polled(double rate, double latency_frames, double window_ms,
                                 halcyra_timing_callback callback, void* user_data, halcyra_timing** timing) {
    return createTiming(rate, latency_frames, window_ms, callback, user_data, timing,
                        halcyra::TimingFeedback::Judging::Polled);
}

// Which of the two creators made the timing is not checked here; an Error from the engine comes
// back as an argument error.
int halcyra_timing_poll(halcyra_timing* timing) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_poll: no timing");
        checked([&] { timing->feedback->poll(); });
        return HALCYRA_OK;
    });
}

// Null is allowed, as delete ignores it. The status returned inside only satisfies the guard and
// is dropped, so the caller learns of no failure here.
void halcyra_timing_destroy(halcyra_timing* timing) {
    CallGuard::runUnlocked([&] {
        delete timing; // stops its thread first
        return HALCYRA_OK;
    });
}

int halcyra_timing_add_note(halcyra_timing* timing, const halcyra_timing_note* note) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_add_note: no timing");
        if (!note) return badArgument("halcyra_timing_add_note: no note");
        // Converted outside checked(), because practiceNoteOf already throws BadArgument by
        // itself.
        const PracticeNote added = practiceNoteOf(*note, "halcyra_timing_add_note");
        checked([&] { timing->feedback->addNote(added); });
        return HALCYRA_OK;
    });
}

// Takes the same path as halcyra_timing_add_note, with the same checks, but ends in awaitNote.
int halcyra_timing_await_note(halcyra_timing* timing, const halcyra_timing_note* note) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_await_note: no timing");
        if (!note) return badArgument("halcyra_timing_await_note: no note");
        const PracticeNote awaited = practiceNoteOf(*note, "halcyra_timing_await_note");
        checked([&] { timing->feedback->awaitNote(awaited); });
        return HALCYRA_OK;
    });
}

int halcyra_timing_add_transport_note(halcyra_timing* timing, const halcyra_transport* transport, long long index,
                                      double due_frame) {
    return CallGuard::runUnlocked([&] {
        if (!timing || !transport) return badArgument("halcyra_timing_add_transport_note: no timing or transport");
        const halcyra::MusicalScore& score = transport->transport->score();
        // With 10 notes in the score, indices 0 to 9 pass and 10 is refused. The sign is tested
        // first, before the cast to an unsigned type.
        if (index < 0 || static_cast<std::size_t>(index) >= score.notes.size()) {
            return badArgument("halcyra_timing_add_transport_note: no such note in the transport's score");
        }
        checked([&] { timing->feedback->addNote(PracticeNote::of(score, static_cast<std::size_t>(index), due_frame)); });
        return HALCYRA_OK;
    });
}

// Reads a note of the score without touching a timing. The result passes the index and hand checks
// of practiceNoteOf, so it can be given to the add and await calls as it is.
int halcyra_transport_get_note(const halcyra_transport* transport, long long index, double due_frame,
                               halcyra_timing_note* note) {
    return CallGuard::runUnlocked([&] {
        if (!transport || !note) return badArgument("halcyra_transport_get_note: no transport or no place for the note");
        const halcyra::MusicalScore& score = transport->transport->score();
        if (index < 0 || static_cast<std::size_t>(index) >= score.notes.size()) {
            return badArgument("halcyra_transport_get_note: no such note in the transport's score");
        }
        *note = noteOf(PracticeNote::of(score, static_cast<std::size_t>(index), due_frame));
        return HALCYRA_OK;
    });
}

int halcyra_timing_key(halcyra_timing* timing, int key, int velocity, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_key: no timing");
        if (key < 0 || key > 127) return badArgument("key must be a MIDI key number, 0 to 127");
        if (velocity < 1 || velocity > 127) return badArgument("velocity must lie between 1 and 127");
        // Unlike halcyra_transport_wait_key, a negative frame is no request for now: it is passed
        // on as a frame, and it is not rounded down.
        if (!std::isfinite(frame)) return badArgument("halcyra_timing_key: the frame is not a number");
        return timing->feedback->keyDown(key, velocity, EventTime::frame(frame))
                   ? HALCYRA_OK
                   : CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, "the timing's key queue is full");
    });
}

int halcyra_timing_advance(halcyra_timing* timing, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_advance: no timing");
        // NaN would make every ordered comparison with the clock false. Infinite frames pass, and
        // nothing here demands that the clock moves forward.
        if (std::isnan(frame)) return badArgument("halcyra_timing_advance: the frame is not a number");
        timing->clock.store(frame, std::memory_order_release);
        return HALCYRA_OK;
    });
}

// The handle stays valid afterwards: its figures can still be read and it must still be destroyed.
int halcyra_timing_finish(halcyra_timing* timing) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_finish: no timing");
        timing->feedback->finish();
        return HALCYRA_OK;
    });
}

int halcyra_timing_get_figures(const halcyra_timing* timing, long bar, halcyra_timing_figures* figures, int* found) {
    return CallGuard::runUnlocked([&] {
        if (!timing) return badArgument("halcyra_timing_get_figures: no timing");
        if (!figures) return badArgument("halcyra_timing_get_figures: no place for the figures");
        // Kept in a local object, because the iterator found next points into its map.
        const halcyra::TimingSummary summary = timing->feedback->summary();
        const auto entry = summary.bars.find(bar);
        // Bar 0 stands for the whole take and always counts as found. For a bar without an entry,
        // say 7, the figures are default ones, found becomes 0 and the call still succeeds.
        const bool there = bar == 0 || entry != summary.bars.end();
        *figures = figuresOf(bar == 0 ? summary.take : there ? entry->second : halcyra::TimingFigures{});
        // The caller may pass null when it does not need to tell an absent bar from an empty one.
        if (found) *found = there ? 1 : 0;
        return HALCYRA_OK;
    });
}

} // extern "C"
