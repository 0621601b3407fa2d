// The C interface's lesson player. Its controls, status and events run without the engine lock,
// as the live key events do: the transport takes them lock-free.
#include "capi/CallGuard.h"
#include "capi/FloatRenderer.h"
#include "capi/Handles.h"
#include "capi/ScoreTransportHandle.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/NoteListReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <memory>
#include <string_view>

using halcyra::Hand;
using halcyra::ScoreTransport;
using halcyra::detail::CallGuard;

namespace {

// Builds transports from MIDI bytes, a note list or a metronome setting, and lets a C caller
// steer, watch and sound them. The controls share one path: it checks the handle, calls the
// transport and turns its answer into a status code, where success means the request was accepted,
// not that it has taken effect. Status and events are fetched by the caller. Sound is either
// rendered into the caller's buffers or left to a player or a live performance, which are given
// the same shared transport the handle holds.
int badArgument(const char* text) { return CallGuard::report(HALCYRA_ERROR_ARGUMENT, text); }

// Frames from 0 up are kept, so 48000 stays 48000. A negative frame or NaN fails the comparison
// and becomes NEXT_BLOCK, so callers can pass -1 for as soon as possible.
double at(double frame) { return frame >= 0 ? frame : ScoreTransport::NEXT_BLOCK; }

// The default reason in control(); the accent pattern gives its own, since it does not go through
// the queue.
constexpr const char* QUEUE_FULL = "the transport's control queue is full";

// Runs a control: a request the transport refuses is the caller's argument; one it could not
// take now (its queue full) says why in `dropped`.
template <class Control>
int control(halcyra_transport* transport, const char* function, Control&& body, const char* dropped = QUEUE_FULL) {
    // The handle is tested before the body runs, so the body may use the transport freely.
    // `function` is the whole error text for a null handle, not just a name.
    return CallGuard::runUnlocked([&] {
        if (!transport) return badArgument(function);
        // The return below is reached only if the body did not throw, so false there means the
        // request was turned away for now and may be tried again.
        bool queued = false;
        try {
            queued = body(*transport->transport);
        } catch (const halcyra::Error& error) {
            throw CallGuard::BadArgument(error.what());
        }
        return queued ? HALCYRA_OK : CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, dropped);
    });
}

// Throws instead of returning a status, as it is called inside the bodies given to control(). A
// null transport is therefore reported before a wrong hand. Without the check, an unknown number
// would end up as the left hand.
Hand handOf(int hand) {
    if (hand != HALCYRA_HAND_RIGHT && hand != HALCYRA_HAND_LEFT) {
        throw CallGuard::BadArgument("hand must be HALCYRA_HAND_RIGHT or HALCYRA_HAND_LEFT");
    }
    return hand == HALCYRA_HAND_RIGHT ? Hand::Right : Hand::Left;
}

// A score's transport sounds at its instrument's rate.
void keep(halcyra::MusicalScore score, const halcyra_instrument* instrument, halcyra_transport** out) {
    // Owned locally until the very end: if a later step throws, the handle is freed and the
    // caller's pointer is not written.
    auto handle = std::make_unique<halcyra_transport>();
    // The cast drops any fraction of the rate, so 44100.5 would become 44100. The output has two
    // channels.
    const halcyra::AudioDescriptor format(static_cast<std::uint32_t>(instrument->instrument->rate()), 2);
    // The transport is held by a shared pointer because players and live performances are handed
    // it as well.
    handle->transport = std::make_shared<ScoreTransport>(instrument->instrument, std::move(score), format);
    // Built from the transport's own score, since the parameter was moved from on the line above.
    // The transport must therefore exist first.
    handle->waitKeys = std::make_shared<halcyra::detail::WaitKeys>(handle->transport->score());
    *out = handle.release();
}

} // namespace

extern "C" {

// Null bytes are accepted only with length 0; what an empty input means is left to the MIDI
// reader.
int halcyra_transport_create_from_midi(const halcyra_instrument* instrument, const void* bytes, size_t length,
                                       halcyra_transport** transport) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_transport_create_from_midi: no instrument");
        CallGuard::require(bytes != nullptr || length == 0, "halcyra_transport_create_from_midi: no bytes");
        CallGuard::require(transport != nullptr, "halcyra_transport_create_from_midi: no place for the transport");
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        // The reader gets a view of the caller's bytes with their length; nothing is copied on
        // this side.
        keep(halcyra::MidiFileReader::readMusical({first, length}), instrument, transport);
    });
}

// The text needs no terminating zero, because its length is given. Null is accepted only with
// length 0, as for MIDI bytes.
int halcyra_transport_create_from_note_list(const halcyra_instrument* instrument, const char* text, size_t length,
                                            halcyra_transport** transport) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_transport_create_from_note_list: no instrument");
        CallGuard::require(text != nullptr || length == 0, "halcyra_transport_create_from_note_list: no text");
        CallGuard::require(transport != nullptr, "halcyra_transport_create_from_note_list: no place for the transport");
        keep(halcyra::NoteListReader::readMusical(std::string_view(text, length)), instrument, transport);
    });
}

// Leaves waitKeys null, as there is no score to wait in; halcyra_transport_set_wait and
// halcyra_transport_wait_key refuse such a transport for that reason.
int halcyra_transport_create_metronome(double beats_per_minute, int numerator, int denominator,
                                       halcyra_transport** transport) {
    return CallGuard::run([&] {
        CallGuard::require(transport != nullptr, "halcyra_transport_create_metronome: no place for the transport");
        auto handle = std::make_unique<halcyra_transport>();
        try {
            // No instrument is involved that could give a rate, so the fixed format of the C
            // interface is used.
            handle->transport = ScoreTransport::metronome(beats_per_minute, {numerator, denominator},
                                                          halcyra::detail::C_AUDIO_FORMAT);
        } catch (const halcyra::Error& error) {
            // A tempo or time signature the engine refuses is reported as the caller's argument.
            throw CallGuard::BadArgument(error.what());
        }
        *transport = handle.release();
    });
}

// Deletes the handle and lets go of its shared pointers. Wait keys that a live performance has
// taken over survive through its keptWaitKeys. Null does nothing.
void halcyra_transport_destroy(halcyra_transport* transport) {
    CallGuard::run([&] { delete transport; });
}

// The pattern for the controls below: the frame says when the request should apply, and a negative
// one means the next block. Ranges are left to the transport, whose Error comes back as an
// argument error.
int halcyra_transport_play(halcyra_transport* t, double frame) {
    return control(t, "halcyra_transport_play: no transport", [&](ScoreTransport& s) { return s.play(at(frame)); });
}
int halcyra_transport_pause(halcyra_transport* t, double frame) {
    return control(t, "halcyra_transport_pause: no transport", [&](ScoreTransport& s) { return s.pause(at(frame)); });
}
int halcyra_transport_stop(halcyra_transport* t, double frame) {
    return control(t, "halcyra_transport_stop: no transport", [&](ScoreTransport& s) { return s.stop(at(frame)); });
}
int halcyra_transport_set_tempo(halcyra_transport* t, double factor, double frame) {
    return control(t, "halcyra_transport_set_tempo: no transport",
                   [&](ScoreTransport& s) { return s.setTempoFactor(factor, at(frame)); });
}
int halcyra_transport_set_bpm(halcyra_transport* t, double beats_per_minute, double frame) {
    return control(t, "halcyra_transport_set_bpm: no transport",
                   [&](ScoreTransport& s) { return s.setBeatsPerMinute(beats_per_minute, at(frame)); });
}
int halcyra_transport_seek_seconds(halcyra_transport* t, double seconds, double frame) {
    return control(t, "halcyra_transport_seek_seconds: no transport",
                   [&](ScoreTransport& s) { return s.seekSeconds(seconds, at(frame)); });
}
int halcyra_transport_seek_beats(halcyra_transport* t, double quarters, double frame) {
    return control(t, "halcyra_transport_seek_beats: no transport",
                   [&](ScoreTransport& s) { return s.seekBeats(quarters, at(frame)); });
}
int halcyra_transport_seek_bar(halcyra_transport* t, long bar, double beat, double frame) {
    return control(t, "halcyra_transport_seek_bar: no transport",
                   [&](ScoreTransport& s) { return s.seekBar(bar, beat, at(frame)); });
}
int halcyra_transport_set_loop_bars(halcyra_transport* t, long first, long last, double frame) {
    return control(t, "halcyra_transport_set_loop_bars: no transport",
                   [&](ScoreTransport& s) { return s.setLoopBars(first, last, at(frame)); });
}
int halcyra_transport_set_loop_seconds(halcyra_transport* t, double from, double to, double frame) {
    return control(t, "halcyra_transport_set_loop_seconds: no transport",
                   [&](ScoreTransport& s) { return s.setLoopSeconds(from, to, at(frame)); });
}
int halcyra_transport_clear_loop(halcyra_transport* t, double frame) {
    return control(t, "halcyra_transport_clear_loop: no transport",
                   [&](ScoreTransport& s) { return s.clearLoop(at(frame)); });
}
// handOf runs inside the body, so its BadArgument is thrown under the same guard as the
// transport's own refusals.
int halcyra_transport_set_hand_gain(halcyra_transport* t, int hand, double decibels, double frame) {
    return control(t, "halcyra_transport_set_hand_gain: no transport",
                   [&](ScoreTransport& s) { return s.setHandGain(handOf(hand), decibels, at(frame)); });
}
// C has no bool in this interface, so any number other than 0 mutes; the track, channel and
// metronome switches follow the same rule.
int halcyra_transport_set_hand_muted(halcyra_transport* t, int hand, int muted, double frame) {
    return control(t, "halcyra_transport_set_hand_muted: no transport",
                   [&](ScoreTransport& s) { return s.setHandMuted(handOf(hand), muted != 0, at(frame)); });
}
int halcyra_transport_set_track_gain(halcyra_transport* t, int track, double decibels, double frame) {
    return control(t, "halcyra_transport_set_track_gain: no transport",
                   [&](ScoreTransport& s) { return s.setTrackGain(track, decibels, at(frame)); });
}
int halcyra_transport_set_track_muted(halcyra_transport* t, int track, int muted, double frame) {
    return control(t, "halcyra_transport_set_track_muted: no transport",
                   [&](ScoreTransport& s) { return s.setTrackMuted(track, muted != 0, at(frame)); });
}
int halcyra_transport_set_channel_gain(halcyra_transport* t, int channel, double decibels, double frame) {
    return control(t, "halcyra_transport_set_channel_gain: no transport",
                   [&](ScoreTransport& s) { return s.setChannelGain(channel, decibels, at(frame)); });
}
int halcyra_transport_set_channel_muted(halcyra_transport* t, int channel, int muted, double frame) {
    return control(t, "halcyra_transport_set_channel_muted: no transport",
                   [&](ScoreTransport& s) { return s.setChannelMuted(channel, muted != 0, at(frame)); });
}
// Only the right or the left hand can be given; a track cannot be assigned to both, as handOf
// refuses other values.
int halcyra_transport_set_track_hand(halcyra_transport* t, int track, int hand, double frame) {
    return control(t, "halcyra_transport_set_track_hand: no transport",
                   [&](ScoreTransport& s) { return s.setTrackHand(track, handOf(hand), at(frame)); });
}
int halcyra_transport_set_transpose(halcyra_transport* t, int semitones, double frame) {
    return control(t, "halcyra_transport_set_transpose: no transport",
                   [&](ScoreTransport& s) { return s.setTranspose(semitones, at(frame)); });
}
int halcyra_transport_set_metronome(halcyra_transport* t, int on, double frame) {
    return control(t, "halcyra_transport_set_metronome: no transport",
                   [&](ScoreTransport& s) { return s.setMetronome(on != 0, at(frame)); });
}
int halcyra_transport_set_metronome_gain(halcyra_transport* t, double decibels, double frame) {
    return control(t, "halcyra_transport_set_metronome_gain: no transport",
                   [&](ScoreTransport& s) { return s.setMetronomeGain(decibels, at(frame)); });
}
int halcyra_transport_set_subdivisions(halcyra_transport* t, int clicks, double frame) {
    return control(t, "halcyra_transport_set_subdivisions: no transport",
                   [&](ScoreTransport& s) { return s.setSubdivisions(clicks, at(frame)); });
}
// every_pass is a flag like the mutes, while the number of bars goes to the transport as it is.
int halcyra_transport_set_count_in(halcyra_transport* t, int bars, int every_pass, double frame) {
    return control(t, "halcyra_transport_set_count_in: no transport",
                   [&](ScoreTransport& s) { return s.setCountIn(bars, every_pass != 0, at(frame)); });
}
// The pattern goes through no queue: it is handed over in one slot, which another thread setting
// a pattern, or the transport taking one up, holds for a moment.
int halcyra_transport_set_accent_pattern(halcyra_transport* t, const char* pattern) {
    // There is no frame to give, because the pattern is not queued. A null pattern is passed on as
    // empty text, so the transport does not receive a null pointer. A false answer still yields
    // HALCYRA_ERROR_QUEUE_FULL, only with the other text, and the caller may try again.
    return control(
        t, "halcyra_transport_set_accent_pattern: no transport",
        [&](ScoreTransport& s) { return s.setAccentPattern(pattern ? pattern : ""); },
        "the transport's accent pattern is busy on another thread (being set or taken up); the pattern was not set");
}

int halcyra_transport_get_status(const halcyra_transport* transport, halcyra_transport_status* status) {
    return CallGuard::runUnlocked([&] {
        if (!transport) return badArgument("halcyra_transport_get_status: no transport");
        if (!status) return badArgument("halcyra_transport_get_status: no place for the status");
        // Read once, so that all fields belong to the same status. They are matched by position
        // with the C structure. Its playing field is also set while counting in: with playing
        // false and countingIn true, the caller sees both as true.
        const halcyra::TransportStatus s = transport->transport->status();
        *status = halcyra_transport_status{s.bar, s.beat, s.tick, s.seconds, s.frame, s.quartersPerMinute,
                                           s.tempoFactor, s.playing || s.countingIn, s.countingIn, s.ended,
                                           s.looping, s.loopStart, s.loopEnd, s.passes, s.metronome, s.transpose,
                                           s.rightMuted, s.leftMuted};
        return HALCYRA_OK;
    });
}

// Gives at most one event a call, so the caller repeats it until got is 0. An empty queue is no
// error and still returns HALCYRA_OK.
int halcyra_transport_poll_event(halcyra_transport* transport, halcyra_transport_event* event, int* got) {
    return CallGuard::runUnlocked([&] {
        if (!transport) return badArgument("halcyra_transport_poll_event: no transport");
        if (!event || !got) return badArgument("halcyra_transport_poll_event: no place for the event");
        halcyra::TransportEvent next;
        *got = transport->transport->pollEvent(next) ? 1 : 0;
        // Without a new event the caller's structure keeps its old contents, so got must be looked
        // at first. The event type crosses as a bare number, which ties the order of the engine's
        // enum to the C constants.
        if (*got) *event = halcyra_transport_event{static_cast<int>(next.type), next.bar, next.key, next.note, next.frame};
        return HALCYRA_OK;
    });
}

// Goes through CallGuard::run, unlike the status and event calls above, which use runUnlocked.
int halcyra_transport_finished(const halcyra_transport* transport, int* finished) {
    return CallGuard::run([&] {
        CallGuard::require(transport != nullptr, "halcyra_transport_finished: no transport");
        CallGuard::require(finished != nullptr, "halcyra_transport_finished: no place for the answer");
        *finished = transport->transport->finished() ? 1 : 0;
    });
}

int halcyra_transport_render(halcyra_transport* transport, float* out, size_t frames) {
    return CallGuard::run([&] {
        CallGuard::require(transport != nullptr, "halcyra_transport_render: no transport");
        CallGuard::require(out != nullptr || frames == 0, "halcyra_transport_render: no buffer");
        // Interleaved stereo takes two floats a frame, so 512 frames need room for 1024.
        halcyra::detail::FloatRenderer::requireRoom(out, frames, 2, "halcyra_transport_render");
        halcyra::detail::FloatRenderer::pull(*transport->transport, transport->rendered, out, frames);
    });
}

// Each channel has its own buffer with one float a frame, so the two are checked separately. Both
// must be given unless frames is 0.
int halcyra_transport_render_planar(halcyra_transport* transport, float* left, float* right, size_t frames) {
    return CallGuard::run([&] {
        CallGuard::require(transport != nullptr, "halcyra_transport_render_planar: no transport");
        CallGuard::require((left != nullptr && right != nullptr) || frames == 0,
                           "halcyra_transport_render_planar: no buffer");
        halcyra::detail::FloatRenderer::requireRoom(left, frames, 1, "halcyra_transport_render_planar");
        halcyra::detail::FloatRenderer::requireRoom(right, frames, 1, "halcyra_transport_render_planar");
        halcyra::detail::FloatRenderer::pullPlanar(*transport->transport, left, right, frames);
    });
}

int halcyra_player_play_transport(halcyra_player* player, halcyra_transport* transport) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_play_transport: no player");
        CallGuard::require(transport != nullptr, "halcyra_player_play_transport: no transport");
        // Set before play(), so the transport is not playing at any moment with the flag still
        // down from an earlier piece.
        player->completionReported = true; // a transport has no end for the player to report
        player->player->play(transport->transport);
    });
}

// A null transport is allowed and takes the accompaniment away; the wait keys published at the end
// are then null too.
int halcyra_live_set_accompaniment_transport(halcyra_live* live, halcyra_transport* transport) {
    return CallGuard::run([&] {
        CallGuard::require(live != nullptr, "halcyra_live_set_accompaniment_transport: no live performance");
        live->live->setAccompaniment(transport ? transport->transport : nullptr);
        // The live keys count for the transport's wait mode from now on.
        const std::shared_ptr<halcyra::detail::WaitKeys> keys = transport ? transport->waitKeys : nullptr;
        // The live performance publishes only a plain pointer below, so the shared pointer is kept
        // here to hold the keys alive even after the transport's handle is destroyed. Setting A,
        // then B, then A again leaves two entries, not three. Older entries are not removed here,
        // which keeps a pointer loaded before the switch valid as well.
        if (keys && std::find(live->keptWaitKeys.begin(), live->keptWaitKeys.end(), keys) == live->keptWaitKeys.end()) {
            live->keptWaitKeys.push_back(keys);
        }
        // Must be written before the pointer. Relaxed order is enough, because the release store
        // that follows publishes it too.
        live->waitKeysStart.store(live->live->position(), std::memory_order_relaxed); // it renders from the next block
        // A thread that loads this pointer with acquire order also sees the start position stored
        // above. For a metronome or no transport it becomes null.
        live->waitKeys.store(keys.get(), std::memory_order_release);
    });
}

} // extern "C"

// Runs without a CallGuard, so an Error reaches the calling C++ code as it is. Null is not
// returned: either keep() fills the pointer or it throws. The caller owns the handle and gives it
// back with halcyra_transport_destroy.
halcyra_transport* halcyra::detail::transportOfScore(const halcyra_instrument& instrument, MusicalScore score) {
    halcyra_transport* made = nullptr;
    keep(std::move(score), &instrument, &made);
    return made;
}
