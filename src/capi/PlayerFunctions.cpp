// The C interface's player: one performance at a time on the default audio device.
#include "capi/CallGuard.h"
#include "capi/Handles.h"

using halcyra::detail::CallGuard;

extern "C" {

int halcyra_player_create(halcyra_player** player) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_create: no place for the player");
        auto handle = std::make_unique<halcyra_player>();
        handle->player = std::make_unique<halcyra::AudioPlayer>();
        // The listener keeps a plain pointer to the handle. It stays valid after release(), which
        // hands over the same object without moving it.
        halcyra_player* self = handle.get();
        handle->player->addEventListener(std::string(halcyra::AudioPlayer::SOUND_COMPLETE), [self] {
            // The flag starts out true, so an event before the first play is ignored.
            if (self->completionReported) return;
            // Set before the callback runs: if the callback starts another play, that play clears
            // the flag, and setting it afterwards would silence the new play's end.
            self->completionReported = true;
            if (self->callback) self->callback(self, self->userData);
        });
        *player = handle.release();
    });
}

void halcyra_player_destroy(halcyra_player* player) {
    CallGuard::run([&] { delete player; });
}

int halcyra_player_play(halcyra_player* player, halcyra_performance* performance) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_play: no player");
        CallGuard::require(performance != nullptr, "halcyra_player_play: no performance");
        // Cleared before play(), so an end reported right away still reaches the callback. Each
        // play gets a new performer and so starts from the beginning.
        player->completionReported = false;
        player->player->play(performance->performer());
    });
}

int halcyra_player_pause(halcyra_player* player) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_pause: no player");
        // The completion flag is left alone, so a play that is resumed can still report its end.
        player->player->pause();
    });
}

int halcyra_player_resume(halcyra_player* player) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_resume: no player");
        player->player->resume();
    });
}

int halcyra_player_stop(halcyra_player* player) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_stop: no player");
        // Set before stop(), so an event that stopping brings about does not reach the callback as
        // a completed play.
        player->completionReported = true;
        player->player->stop();
    });
}

int halcyra_player_position(const halcyra_player* player, double* seconds) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_position: no player");
        CallGuard::require(seconds != nullptr, "halcyra_player_position: no place for the position");
        *seconds = player->player->position();
    });
}

int halcyra_player_set_completion_callback(halcyra_player* player, halcyra_completion_callback callback,
                                           void* user_data) {
    return CallGuard::run([&] {
        CallGuard::require(player != nullptr, "halcyra_player_set_completion_callback: no player");
        // A null callback turns reporting off. Callback and user data are replaced together under
        // the engine lock.
        player->callback = callback;
        player->userData = user_data;
    });
}

} // extern "C"
