// The functions the page's AudioWorklet calls: a C interface over WorkletEngine. No exception
// crosses it: a failure returns its status and leaves its message for halcyra_web_last_error().
#include "wasm/WorkletEngine.h"

#include "halcyra/MidiFileReader.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "wasm/ScoreMessage.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using halcyra::WorkletEngine;

namespace {

std::string g_lastError;
// Most bytes of floats one recording may decode to.
constexpr std::uint64_t MAX_DECODED_BYTES = std::uint64_t{256} << 20;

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

// An engine of the built-in piano for quanta of up to maxFrames frames at the context's rate,
// its first quantum sounding at context time startSeconds; null on failure.
EMSCRIPTEN_KEEPALIVE WorkletEngine* halcyra_web_create(double maxFrames, double startSeconds, double rate) {
    return guarded<WorkletEngine*>(nullptr, [&] { return new WorkletEngine(maxFrames, startSeconds, rate); });
}

// The same for the instrument of a specification document's text (size bytes), whose
// recordings arrive later through halcyra_web_add_recording.
EMSCRIPTEN_KEEPALIVE WorkletEngine* halcyra_web_create_from_document(double maxFrames, double startSeconds, double rate,
                                                                     const char* text, int size) {
    return guarded<WorkletEngine*>(nullptr, [&] {
        return new WorkletEngine(maxFrames, startSeconds, {text, static_cast<std::size_t>(size > 0 ? size : 0)}, rate);
    });
}

// The WAV file (size bytes) of a recording the document names: 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_add_recording(WorkletEngine* engine, const char* name, const std::uint8_t* bytes,
                                                   int size) {
    return guarded(-1, [&] {
        engine->addRecording(name, {bytes, static_cast<std::size_t>(size > 0 ? size : 0)});
        return 0;
    });
}

// 1 when the key sounds at every velocity its zones serve, 0 when not, -1 on failure.
EMSCRIPTEN_KEEPALIVE int halcyra_web_key_ready(WorkletEngine* engine, int key) {
    return guarded(-1, [&] { return engine->keyReady(key) ? 1 : 0; });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_recording_count(WorkletEngine* engine) {
    return guarded(-1, [&] { return static_cast<int>(engine->recordingCount()); });
}

// The name of the recording at index (null on failure), in lowest and highest the MIDI keys its
// zones serve, and in release whether it is a damper's release sound (1) or a zone's recording.
EMSCRIPTEN_KEEPALIVE const char* halcyra_web_recording(WorkletEngine* engine, int index, int* lowest, int* highest,
                                                       int* release) {
    return guarded<const char*>(nullptr, [&] {
        if (index < 0) throw halcyra::Error("no recording at a negative index");
        const WorkletEngine::Recording& recording = engine->recording(static_cast<std::size_t>(index));
        *lowest = recording.lowestKey;
        *highest = recording.highestKey;
        *release = recording.releaseSound ? 1 : 0;
        return recording.name.c_str();
    });
}

// A recording's file (size bytes: FLAC, Ogg Vorbis, or another form libsndfile reads) decoded for
// the page's decoding worker, which runs this module without an engine: its frames as
// interleaved floats at its own rate (null on failure), and in info[0..2] its rate, channel count
// and frames. They stay until the next call.
EMSCRIPTEN_KEEPALIVE const float* halcyra_web_decode_recording(const std::uint8_t* bytes, int size, double* info) {
    static std::vector<float> decoded;
    return guarded<const float*>(nullptr, [&] {
        const halcyra::ByteArray file(bytes, static_cast<std::size_t>(size > 0 ? size : 0));
        halcyra::SoundFile sound(file);
        decoded = sound.readAll(MAX_DECODED_BYTES);
        info[0] = sound.rate();
        info[1] = sound.channels();
        info[2] = static_cast<double>(decoded.size() / sound.channels());
        return decoded.data();
    });
}

// A decoded recording handed in piece by piece (WorkletEngine::beginRecording): 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_begin_recording(WorkletEngine* engine, const char* name, double rate, int channels,
                                                     double frames) {
    return guarded(-1, [&] {
        engine->beginRecording(name, rate, channels, frames);
        return 0;
    });
}

// count interleaved values of it at values.
EMSCRIPTEN_KEEPALIVE int halcyra_web_add_recording_values(WorkletEngine* engine, const float* values, int count) {
    return guarded(-1, [&] {
        engine->addRecordingValues({values, static_cast<std::size_t>(count > 0 ? count : 0)});
        return 0;
    });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_finish_recording(WorkletEngine* engine) {
    return guarded(-1, [&] {
        engine->finishRecording();
        return 0;
    });
}

EMSCRIPTEN_KEEPALIVE void halcyra_web_destroy(WorkletEngine* engine) { delete engine; }

// Live events: 1 taken, 0 dropped (queue full), -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_note_on(WorkletEngine* engine, int key, double velocity, double seconds) {
    return guarded(-1, [&] { return engine->noteOn(key, velocity, seconds) ? 1 : 0; });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_note_off(WorkletEngine* engine, int key, double seconds) {
    return guarded(-1, [&] { return engine->noteOff(key, seconds) ? 1 : 0; });
}

// The sustain pedal's depth, 0 (up) to 1 (down): 1 taken, 0 the queue was full, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_sustain(WorkletEngine* engine, double depth, double seconds) {
    return guarded(-1, [&] { return engine->sustain(depth, seconds) ? 1 : 0; });
}

// How the keys are tuned, "equal" or "stretched": 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_set_tuning(WorkletEngine* engine, const char* name) {
    return guarded(-1, [&] {
        engine->setTuning(name);
        return 0;
    });
}

// 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_set_event_delay(WorkletEngine* engine, double frames) {
    return guarded(-1, [&] { engine->setEventDelay(frames); return 0; });
}

// Reads the Standard MIDI File of size bytes at bytes, for an engine elsewhere (the page reads a
// score here, off the audio thread): its ScoreMessage, count values, which stay until the next
// call; null on failure.
EMSCRIPTEN_KEEPALIVE const double* halcyra_web_read_score(const std::uint8_t* bytes, int size, int* count) {
    static std::vector<double> message;
    return guarded<const double*>(nullptr, [&] {
        message = halcyra::ScoreMessage::encode(
            halcyra::MidiFileReader::readMusical({bytes, static_cast<std::size_t>(size > 0 ? size : 0)}));
        *count = static_cast<int>(message.size());
        return message.data();
    });
}

// The context time at which the score playing sounds its first frame (before the output latency).
EMSCRIPTEN_KEEPALIVE double halcyra_web_score_start(WorkletEngine* engine) { return engine->contextTimeOfScoreFrame(0); }

// A score's ScoreMessage, in runs: begin (dropping any score being taken), take each run of
// count values (0 done, -1 failed), prepare the renderings of up to count of its keys (those
// left, or -1 on failure), then play it from the next quantum on: its length in score seconds,
// or -1 on failure (what plays goes on).
EMSCRIPTEN_KEEPALIVE void halcyra_web_score_begin(WorkletEngine* engine) { engine->beginScore(); }
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_take(WorkletEngine* engine, const double* values, int count) {
    return guarded(-1, [&] {
        engine->takeScore({values, static_cast<std::size_t>(count > 0 ? count : 0)});
        return 0;
    });
}
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_prepare(WorkletEngine* engine, int count) {
    return guarded(-1, [&] { return static_cast<int>(engine->prepareTakenScore(static_cast<std::size_t>(std::max(0, count)))); });
}
EMSCRIPTEN_KEEPALIVE double halcyra_web_score_play_taken(WorkletEngine* engine) {
    return guarded(-1.0, [&] { return engine->playTakenScore(); });
}

EMSCRIPTEN_KEEPALIVE int halcyra_web_stop_score(WorkletEngine* engine) {
    return guarded(-1, [&] { engine->stopScore(); return 0; });
}
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_playing(WorkletEngine* engine) { return engine->scorePlaying() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double halcyra_web_score_position(WorkletEngine* engine) { return engine->scorePosition(); }

// A control of the lesson player for the score playing (WorkletEngine::Control by its number:
// 0 play, 1 pause, 2 tempo a, 3 seek to bar a beat b, 4 loop bars a to b, 5 no loop, 6 hand a
// (0 right, 1 left) muted when b is not 0, 7 metronome on when a is not 0, 8 count-in of a bars,
// before each pass when b is not 0): 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_control(WorkletEngine* engine, int control, double a, double b) {
    return guarded(-1, [&] {
        if (control < 0 || control > static_cast<int>(WorkletEngine::Control::CountIn)) {
            throw halcyra::Error("no such score control");
        }
        engine->control(static_cast<WorkletEngine::Control>(control), a, b);
        return 0;
    });
}

// Where the score stands, into out[0..9]: bar, beat, quarter notes a minute, tempo factor,
// playing, counting in, looping, loop start and end (score seconds), metronome on. 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_status(WorkletEngine* engine, double* out) {
    return guarded(-1, [&] {
        const halcyra_transport_status s = engine->transportStatus();
        const double values[] = {static_cast<double>(s.bar), static_cast<double>(s.beat), s.quarters_per_minute,
                                 s.tempo_factor, static_cast<double>(s.playing), static_cast<double>(s.counting_in),
                                 static_cast<double>(s.looping), s.loop_start, s.loop_end, static_cast<double>(s.metronome)};
        std::copy(std::begin(values), std::end(values), out);
        return 0;
    });
}

// The score's next event into out[0..3] (type as HALCYRA_EVENT_*, key, bar, frame): 1 one came,
// 0 none waits, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_score_event(WorkletEngine* engine, double* out) {
    return guarded(-1, [&] {
        halcyra_transport_event event;
        if (!engine->nextScoreEvent(event)) return 0;
        out[0] = event.type;
        out[1] = event.key;
        out[2] = static_cast<double>(event.bar);
        out[3] = event.frame;
        return 1;
    });
}

// Practising with the pianist (WorkletEngine::setPractice): hands 0 right, 1 left, 2 both, -1 no
// practice; wait mode when wait is not 0; the hint after hint seconds (0: none); the timing's
// window in ms (0: its default); the context's output latency in seconds. 0 done, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_set_practice(WorkletEngine* engine, int hands, int wait, double hint,
                                                  double windowMs, double outputLatency) {
    return guarded(-1, [&] { engine->setPractice(hands, wait != 0, hint, windowMs, outputLatency); return 0; });
}

// The take's next judgement into out[0..10]: type (0 played, 1 wrong, 2 missed), the key played,
// the note's key, its bar, its beat, the offset in ms, the velocity played, the score's velocity,
// the note's hand (0 right, 1 left), the context times at which the note and the key sounded
// (before the output latency). 1 one came, 0 none waits.
EMSCRIPTEN_KEEPALIVE int halcyra_web_timing_event(WorkletEngine* engine, double* out) {
    halcyra_timing_event e;
    if (!engine->practice().nextJudgement(e)) return 0;
    const bool noted = e.type != HALCYRA_TIMING_WRONG;
    const bool keyed = e.type != HALCYRA_TIMING_MISSED;
    const double values[] = {static_cast<double>(e.type), keyed ? e.played_key : -1.0, noted ? e.note.key : -1.0,
                             static_cast<double>(e.bar), noted ? e.note.beat : 0.0, e.offset_ms,
                             keyed ? e.played_velocity : 0.0, noted ? e.note.velocity : 0.0,
                             static_cast<double>(e.note.hand), noted ? engine->contextTimeOfScoreFrame(e.note.due_frame) : 0.0,
                             keyed ? engine->contextTimeOfScoreFrame(e.played_frame) : 0.0};
    std::copy(std::begin(values), std::end(values), out);
    return 1;
}

// The keys wait mode waits for, into keys[0..127] (1 awaited) when they changed since the last
// call: 2 changed and waiting, 1 changed and not waiting, 0 unchanged.
EMSCRIPTEN_KEEPALIVE int halcyra_web_awaited(WorkletEngine* engine, unsigned char* keys) {
    bool waiting = false;
    std::array<unsigned char, 128> awaited{};
    if (!engine->practice().awaitedChanged(waiting, awaited)) return 0;
    std::copy(awaited.begin(), awaited.end(), keys);
    return waiting ? 2 : 1;
}

// 1 once a take has ended since the last call (its figures are final), else 0.
EMSCRIPTEN_KEEPALIVE int halcyra_web_take_ended(WorkletEngine* engine) { return engine->practice().takeEnded() ? 1 : 0; }

// The figures of the last take (bar 0) or of one of its bars into out[0..9]: notes, played,
// missed, wrong, mean offset and spread in ms, shares within 30 and 60 ms, mean velocity played
// and of the score. 1 found, 0 a bar with none, -1 failed.
EMSCRIPTEN_KEEPALIVE int halcyra_web_take_figures(WorkletEngine* engine, double bar, double* out) {
    return guarded(-1, [&] {
        halcyra_timing_figures f;
        const bool found = engine->practice().figures(static_cast<long>(bar), f);
        const double values[] = {static_cast<double>(f.notes), static_cast<double>(f.played),
                                 static_cast<double>(f.missed), static_cast<double>(f.wrong), f.mean_offset_ms,
                                 f.spread_ms, f.within_30_ms, f.within_60_ms, f.mean_velocity, f.mean_score_velocity};
        std::copy(std::begin(values), std::end(values), out);
        return found ? 1 : 0;
    });
}

// The bar at index among those the last take's judgements counted in (in order), 0 past the last.
EMSCRIPTEN_KEEPALIVE double halcyra_web_take_bar(WorkletEngine* engine, int index) {
    const std::set<long>& bars = engine->practice().bars();
    if (index < 0 || static_cast<std::size_t>(index) >= bars.size()) return 0;
    return static_cast<double>(*std::next(bars.begin(), index));
}

// The context time the next quantum sounds at (see WorkletEngine::keepTime).
EMSCRIPTEN_KEEPALIVE void halcyra_web_keep_time(WorkletEngine* engine, double seconds) { engine->keepTime(seconds); }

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
