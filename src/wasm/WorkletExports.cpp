// The functions the page's AudioWorklet calls: a C interface over WorkletEngine. No exception
// crosses it: a failure returns its status and leaves its message for halcyra_web_last_error().
#include "wasm/WorkletEngine.h"

#include <emscripten/emscripten.h>

#include <exception>
#include <string>

using halcyra::WorkletEngine;

namespace {

std::string g_lastError;

// Runs the call; on a failure keeps its message and returns failed.
template <typename Result, typename Call>
Result guarded(Result failed, Call&& call) {
    try {
        g_lastError.clear();
        return call();
    } catch (const std::exception& e) {
        g_lastError = e.what();
    } catch (...) {
        g_lastError = "unknown failure";
    }
    return failed;
}

} // namespace

extern "C" {

// The message of the last failed call ("" after a call that succeeded).
EMSCRIPTEN_KEEPALIVE const char* halcyra_web_last_error() { return g_lastError.c_str(); }

// An engine of the built-in piano for quanta of up to maxFrames frames, its first quantum
// sounding at context time startSeconds; null on failure.
EMSCRIPTEN_KEEPALIVE WorkletEngine* halcyra_web_create(double maxFrames, double startSeconds) {
    return guarded<WorkletEngine*>(nullptr, [&] { return new WorkletEngine(maxFrames, startSeconds); });
}

EMSCRIPTEN_KEEPALIVE void halcyra_web_destroy(WorkletEngine* engine) { delete engine; }

// Live events: 1 taken, 0 dropped (queue full), -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_note_on(WorkletEngine* engine, int key, double velocity, double seconds) {
    return guarded(-1, [&] { return engine->noteOn(key, velocity, seconds) ? 1 : 0; });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_note_off(WorkletEngine* engine, int key, double seconds) {
    return guarded(-1, [&] { return engine->noteOff(key, seconds) ? 1 : 0; });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_sustain(WorkletEngine* engine, int down, double seconds) {
    return guarded(-1, [&] { return engine->sustain(down != 0, seconds) ? 1 : 0; });
}

// 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_set_event_delay(WorkletEngine* engine, double frames) {
    return guarded(-1, [&] { engine->setEventDelay(frames); return 0; });
}

// Plays the Standard MIDI File of size bytes at bytes; its length in seconds, or -1 on failure.
EMSCRIPTEN_KEEPALIVE double halcyra_web_play_score(WorkletEngine* engine, const std::uint8_t* bytes, int size) {
    return guarded(-1.0, [&] {
        return engine->playScore({bytes, static_cast<std::size_t>(size > 0 ? size : 0)});
    });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_stop_score(WorkletEngine* engine) {
    return guarded(-1, [&] { engine->stopScore(); return 0; });
}
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_playing(WorkletEngine* engine) { return engine->scorePlaying() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double halcyra_web_score_position(WorkletEngine* engine) { return engine->scorePosition(); }

// Renders the next quantum: 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_render(WorkletEngine* engine, double frames) {
    return guarded(-1, [&] { engine->render(frames); return 0; });
}

// Channel 0 (left) or 1 (right) of the last quantum rendered.
EMSCRIPTEN_KEEPALIVE const float* halcyra_web_channel(WorkletEngine* engine, int index) {
    return engine->channel(index == 0 ? 0 : 1);
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_voices(WorkletEngine* engine) {
    return guarded(-1, [&] { return engine->voices(); });
}

} // extern "C"
