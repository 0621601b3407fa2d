// The C interface's live performances. The key events run without the engine lock and without
// throwing or allocating on any path a correct caller takes, so a MIDI callback may call them.
#include "capi/CallGuard.h"
#include "capi/FloatRenderer.h"
#include "capi/Handles.h"
#include "halcyra3/elements/Sample.h"

#include <algorithm>
#include <climits>
#include <memory>

using halcyra::EventTime;
using halcyra::detail::CallGuard;

namespace {

// Any negative frame means "now", and so does NaN, because it fails the comparison.
EventTime when(double frame) { return frame >= 0 ? EventTime::frame(frame) : EventTime::now(); }

bool validKey(int key) { return key >= 0 && key < halcyra::LivePerformance::KEYS; }

// Turns a refused event into a status with an error text, without throwing.
int queued(bool accepted) {
    return accepted ? HALCYRA_OK : CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, "the live event queue is full");
}

// A key also counts for the wait mode of the transport the live performance accompanies, on the
// same frame of the output.
int playKey(halcyra_live& live, int key, int velocity, EventTime at) {
    // The result is kept until the end, so that the wait mode still gets the key when the live
    // queue has refused it.
    const bool sounds = live.live->noteOn(key, velocity, at); // velocity 0: the key comes up
    // The transport's frames count from the block it joined in.
    const halcyra::detail::WaitKeys* wait = live.waitKeys.load(std::memory_order_acquire);
    // Only a time given as a frame needs shifting; "now" means the same to both. If the transport
    // joined at live frame 44100, a key at 44600 reaches the wait mode at frame 500, and one at
    // 44000 is held at 0 rather than going negative.
    if (at.kind() == EventTime::Kind::Frame) {
        at = EventTime::frame(std::max(0.0, at.value() - live.waitKeysStart.load(std::memory_order_relaxed)));
    }
    // When both queues refuse the key, this is the failure the caller hears of; the status is the
    // same either way.
    if (wait != nullptr && !wait->key(key, velocity, at)) {
        return CallGuard::report(HALCYRA_ERROR_QUEUE_FULL, "the wait mode's key queue is full");
    }
    return queued(sounds);
}

// Stands in for CallGuard::require in the unlocked functions: it returns the status directly, so a
// bad argument there costs no exception.
int badArgument(const char* text) { return CallGuard::report(HALCYRA_ERROR_ARGUMENT, text); }

} // namespace

extern "C" {

// The live performance is given the shared instrument itself, not the C handle.
int halcyra_live_create(const halcyra_instrument* instrument, halcyra_live** live) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_live_create: no instrument");
        CallGuard::require(live != nullptr, "halcyra_live_create: no place for the live performance");
        auto handle = std::make_unique<halcyra_live>();
        handle->live = std::make_shared<halcyra::LivePerformance>(instrument->instrument);
        *live = handle.release();
    });
}

// Waits for the engine lock, but the key and pedal functions don't take that lock. The caller must
// make sure that no other thread is still inside one of them with this handle.
void halcyra_live_destroy(halcyra_live* live) {
    CallGuard::run([&] { delete live; });
}

// Velocity 0 is accepted and lifts the key, as in MIDI, so this function alone can carry both ends
// of a note.
int halcyra_live_note_on(halcyra_live* live, int key, int velocity, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_note_on: no live performance");
        if (!validKey(key)) return badArgument("key must be a MIDI key number, 0 to 127");
        if (velocity < 0 || velocity > 127) return badArgument("velocity must lie between 0 and 127");
        return playKey(*live, key, velocity, when(frame));
    });
}

// Goes through playKey with velocity 0, so the wait mode hears the key come up too.
int halcyra_live_note_off(halcyra_live* live, int key, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_note_off: no live performance");
        if (!validKey(key)) return badArgument("key must be a MIDI key number, 0 to 127");
        return playKey(*live, key, 0, when(frame));
    });
}

// Any value of down other than 0 presses the pedal. Pedal events go to the live performance alone,
// not to the wait mode.
int halcyra_live_pedal(halcyra_live* live, int down, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_pedal: no live performance");
        return queued(live->live->sustain(down != 0, when(frame)));
    });
}

// Passes the pedal's position on as a controller value from 0 to 127, where halcyra_live_pedal
// knows only up and down.
int halcyra_live_pedal_value(halcyra_live* live, int value, double frame) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_pedal_value: no live performance");
        if (value < 0 || value > 127) return badArgument("a pedal value must lie between 0 and 127");
        return queued(live->live->control(halcyra::LivePerformance::SUSTAIN_CONTROLLER, value, when(frame)));
    });
}

int halcyra_live_set_accompaniment(halcyra_live* live, halcyra_performance* performance) {
    return CallGuard::run([&] {
        CallGuard::require(live != nullptr, "halcyra_live_set_accompaniment: no live performance");
        // performer() makes a new mix from the start of the notes, so the accompaniment and
        // halcyra_performance_render don't move each other's position. A null performance hands
        // over no source.
        live->live->setAccompaniment(performance ? performance->performer() : nullptr);
        live->waitKeys.store(nullptr, std::memory_order_release); // no transport's keys any more
    });
}

int halcyra_live_render(halcyra_live* live, float* out, size_t frames) {
    return CallGuard::run([&] {
        CallGuard::require(live != nullptr, "halcyra_live_render: no live performance");
        CallGuard::require(out != nullptr || frames == 0, "halcyra_live_render: no buffer");
        // A null buffer with 0 frames passes both checks, and the pull then does nothing.
        halcyra::detail::FloatRenderer::requireRoom(out, frames, 2, "halcyra_live_render");
        halcyra::detail::FloatRenderer::pull(*live->live, live->rendered, out, frames);
    });
}

// Writes the channels straight into the two arrays, so the handle's byte buffer isn't used here.
int halcyra_live_render_planar(halcyra_live* live, float* left, float* right, size_t frames) {
    return CallGuard::run([&] {
        CallGuard::require(live != nullptr, "halcyra_live_render_planar: no live performance");
        CallGuard::require((left != nullptr && right != nullptr) || frames == 0, "halcyra_live_render_planar: no buffer");
        // Each array holds one channel, so it needs room for one float a frame, and each is
        // checked on its own.
        halcyra::detail::FloatRenderer::requireRoom(left, frames, 1, "halcyra_live_render_planar");
        halcyra::detail::FloatRenderer::requireRoom(right, frames, 1, "halcyra_live_render_planar");
        halcyra::detail::FloatRenderer::pullPlanar(*live->live, left, right, frames);
    });
}

// Takes no engine lock, so asking for the count never waits for a render under way.
int halcyra_live_voices(const halcyra_live* live, int* voices) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_voices: no live performance");
        if (!voices) return badArgument("halcyra_live_voices: no place for the count");
        *voices = live->live->status().voices;
        return HALCYRA_OK;
    });
}

int halcyra_live_set_polyphony(halcyra_live* live, int voices) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_set_polyphony: no live performance");
        // Must come before the cast: a negative count would turn into a huge unsigned one.
        if (voices < 1) return badArgument("polyphony must be at least 1 voice");
        live->live->setPolyphony(static_cast<std::size_t>(voices));
        return HALCYRA_OK;
    });
}

// The engine's limit is a size_t and may be more than an int holds, so it is reported as INT_MAX
// at most.
int halcyra_live_polyphony(const halcyra_live* live, int* voices) {
    return CallGuard::runUnlocked([&] {
        if (!live) return badArgument("halcyra_live_polyphony: no live performance");
        if (!voices) return badArgument("halcyra_live_polyphony: no place for the limit");
        *voices = static_cast<int>(std::min<std::size_t>(live->live->polyphony(), INT_MAX));
        return HALCYRA_OK;
    });
}

int halcyra_player_play_live(halcyra_player* player, halcyra_live* live) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_play_live: no player");
        CallGuard::require(live != nullptr, "halcyra_player_play_live: no live performance");
        // Set before play(), so that the flag already stands when the player first reports on this
        // source.
        player->completionReported = true; // a live performance has no end to report
        player->player->play(live->live);
    });
}

} // extern "C"
