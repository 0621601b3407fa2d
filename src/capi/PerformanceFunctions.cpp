// The C interface's performances: notes on a time line, scores read into one, offline rendering.
#include "capi/CallGuard.h"
#include "capi/FloatRenderer.h"
#include "capi/Handles.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra3/utils/Error.h"
#include "music/PerformableNote.h"

#include <algorithm>
#include <cmath>

using halcyra::detail::CallGuard;

namespace {

// NaN and infinity fail the first test, zero and negative speeds the second.
void requireSpeed(double speed) {
    CallGuard::require(std::isfinite(speed) && speed > 0, "speed must be a number greater than 0");
}

// A score's performance sounds at its instrument's rate, with the strings its pedal frees.
void keep(const halcyra::Score& score, const halcyra_instrument* instrument, double speed,
          halcyra_performance** out) {
    // Held by a unique_ptr until the end, so that an exception from build frees it and leaves *out
    // unset.
    auto handle = std::make_unique<halcyra_performance>();
    halcyra::ScorePerformance built = halcyra::ScorePerformance::build(score, *instrument->instrument, speed);
    handle->list = std::move(built.performance);
    // A shared pointer, so the performance still works after the caller destroys the instrument's
    // handle. performer() needs it, together with the pedal, to add the resonance to each mix.
    handle->instrument = instrument->instrument;
    handle->sustainPedal = std::move(built.sustainPedal);
    // Fixes the rate of every mix made from this performance, and of the notes added later:
    // halcyra_performance_add_note refuses an instrument at another rate.
    handle->format = halcyra::AudioDescriptor(static_cast<std::uint32_t>(instrument->instrument->rate()), 2);
    *out = handle.release();
}

} // namespace

extern "C" {

int halcyra_performance_create(halcyra_performance** performance) {
    return halcyra_performance_create_at_rate(static_cast<int>(halcyra::detail::C_AUDIO_FORMAT.rate()), performance);
}

// The new performance has no instrument, so its mixes carry no pedal resonance, even after notes
// are added.
int halcyra_performance_create_at_rate(int rate, halcyra_performance** performance) {
    return CallGuard::run([&] {
        CallGuard::require(performance != nullptr, "halcyra_performance_create_at_rate: no place for the performance");
        CallGuard::require(halcyra::detail::soundsAt(rate), halcyra::detail::RATE_RANGE);
        auto handle = std::make_unique<halcyra_performance>();
        handle->format = halcyra::AudioDescriptor(static_cast<std::uint32_t>(rate), 2);
        *performance = handle.release();
    });
}

// Null bytes are accepted only with length 0, and the reader is then given an empty range. What it
// throws comes out as a status through the guard.
int halcyra_performance_create_from_midi(const halcyra_instrument* instrument, const void* bytes, size_t length,
                                         double speed, halcyra_performance** performance) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_performance_create_from_midi: no instrument");
        CallGuard::require(bytes != nullptr || length == 0, "halcyra_performance_create_from_midi: no bytes");
        CallGuard::require(performance != nullptr, "halcyra_performance_create_from_midi: no place for the performance");
        requireSpeed(speed);
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        keep(halcyra::MidiFileReader::read({first, length}), instrument, speed, performance);
    });
}

// The pointers and the speed are checked before the file is read, so a bad argument is reported
// first.
int halcyra_performance_create_from_score_file(const halcyra_instrument* instrument, const char* path, double speed,
                                               halcyra_performance** performance) {
    return CallGuard::run([&] {
        CallGuard::require(instrument != nullptr, "halcyra_performance_create_from_score_file: no instrument");
        CallGuard::require(path != nullptr, "halcyra_performance_create_from_score_file: no path");
        CallGuard::require(performance != nullptr,
                           "halcyra_performance_create_from_score_file: no place for the performance");
        requireSpeed(speed);
        keep(halcyra::ScoreReader::read(path), instrument, speed, performance);
    });
}

void halcyra_performance_destroy(halcyra_performance* performance) {
    CallGuard::run([&] { delete performance; });
}

// Succeeds even when the instrument has nothing to play for the note: nothing is added then, and
// sounds, if given, is set to 0. A caller who must know has to pass sounds.
int halcyra_performance_add_note(halcyra_performance* performance, const halcyra_instrument* instrument, double onset,
                                 double duration, int key, int velocity, int* sounds) {
    return CallGuard::run([&] {
        CallGuard::require(performance != nullptr, "halcyra_performance_add_note: no performance");
        CallGuard::require(instrument != nullptr, "halcyra_performance_add_note: no instrument");
        CallGuard::require(std::isfinite(onset) && onset >= 0, "onset must be a number of seconds, 0 or more");
        CallGuard::require(std::isfinite(duration) && duration > 0, "duration must be a number of seconds above 0");
        CallGuard::require(key >= 0 && key <= 127, "key must be a MIDI key number, 0 to 127");
        CallGuard::require(velocity >= 0 && velocity <= 127, "velocity must lie between 0 and 127");
        // The list is mixed, and its length turned into seconds, at the performance's single rate.
        CallGuard::require(instrument->instrument->rate() == performance->format.rate(),
                           "halcyra_performance_add_note: the instrument sounds at another rate than the performance");
        // Onset and duration may each be fine while their sum is too late. That limit throws the
        // engine's Error, which is thrown again as BadArgument so that the caller gets the status
        // for a wrong argument.
        try {
            halcyra::Score::checkNoteEnd(onset + duration, "halcyra_performance_add_note");
        } catch (const halcyra::Error& e) {
            throw CallGuard::BadArgument(e.what());
        }
        halcyra::PerformableNote note;
        note.onset = onset;
        note.duration = duration;
        note.pitch = halcyra::Pitch::fromMidiKey(key);
        note.velocity = velocity;
        auto placed = instrument->instrument->realize(note);
        // Tested before the next line moves the pointer away.
        if (sounds) *sounds = placed != nullptr;
        if (placed) performance->list->addElement(std::move(placed));
    });
}

// The list counts in frames: 88200 of them at 44,100 frames a second are 2 seconds.
int halcyra_performance_duration(const halcyra_performance* performance, double* seconds) {
    return CallGuard::run([&] {
        CallGuard::require(performance != nullptr, "halcyra_performance_duration: no performance");
        CallGuard::require(seconds != nullptr, "halcyra_performance_duration: no place for the duration");
        *seconds = performance->list->frameCount() / performance->format.rate();
    });
}

// Carries on where the last render stopped, or at the start on the first call or after a rewind.
// The buffer is filled with all the frames asked for, even past the end of the notes; rendered
// tells how many of them lie before that end.
int halcyra_performance_render(halcyra_performance* performance, float* out, size_t frames, size_t* rendered) {
    return CallGuard::run([&] {
        CallGuard::require(performance != nullptr, "halcyra_performance_render: no performance");
        CallGuard::require(out != nullptr || frames == 0, "halcyra_performance_render: no buffer");
        halcyra::detail::FloatRenderer::requireRoom(out, frames, 2, "halcyra_performance_render");
        auto& renderer = performance->renderer;
        // The reference stores the new mix in the handle, which is what lets the next call
        // continue from it.
        if (!renderer) renderer = performance->performer();
        // Read before the pull, which moves the position on.
        const double start = renderer->position();
        halcyra::detail::FloatRenderer::pull(*renderer, performance->rendered, out, frames);
        if (rendered) {
            // With a list of 10000 frames, 4096 asked for from frame 8192 give 1808. From frame
            // 12288 the difference is negative and becomes 0.
            const double before = std::clamp(performance->list->frameCount() - start, 0.0, static_cast<double>(frames));
            *rendered = static_cast<std::size_t>(before);
        }
    });
}

int halcyra_performance_rewind(halcyra_performance* performance) {
    return CallGuard::run([&] {
        CallGuard::require(performance != nullptr, "halcyra_performance_rewind: no performance");
        // With no renderer yet there is nothing to reset, as the first render starts at the
        // beginning anyway.
        if (performance->renderer) performance->renderer->resetPosition();
    });
}

} // extern "C"
