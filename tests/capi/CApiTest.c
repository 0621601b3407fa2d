/* The C interface, called from C as an application would: instruments, performances built note by
 * note and from a MIDI file in memory, offline rendering, the lesson player waiting for the pianist and
 * judging the keys' timing, live keys and pedal, the player on the
 * audio device, and the status codes and error texts of calls that go wrong. Run: halcyra_capi_test DEVICE_FILE, with
 * ALSA's default device writing to DEVICE_FILE. Prints each failed check; exits 1 on any. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include "halcyra/halcyra_c.h"
#include "halcyra/version.h"

#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s (last error: \"%s\")\n", __FILE__, __LINE__, \
                    #condition, halcyra_last_error());                                    \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

enum { RATE = 44100 };
static const double PI = 3.14159265358979323846;

/* Strength of one frequency in the left channel of n stereo frames (Goertzel's recurrence). */
static double strength(const float* frames, size_t n, double frequency) {
    const double k = 2 * cos(2 * PI * frequency / RATE);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = frames[2 * i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (double)n;
}

static double key_frequency(int key) { return 440.0 * pow(2.0, (key - 69) / 12.0); }

/* Renders the whole performance in odd-sized pieces; returns the frames before its end. */
static float* render_all(halcyra_performance* performance, size_t* length) {
    double seconds = 0;
    CHECK(halcyra_performance_duration(performance, &seconds) == HALCYRA_OK);
    const size_t piece = 1000;
    size_t capacity = (size_t)(seconds * RATE) + 2 * piece;
    float* audio = calloc(capacity * 2, sizeof(float));
    size_t total = 0, rendered = piece;
    while (rendered == piece && total + piece <= capacity) {
        CHECK(halcyra_performance_render(performance, audio + 2 * total, piece, &rendered) == HALCYRA_OK);
        total += rendered;
    }
    *length = total;
    return audio;
}

static void test_a_chord_sounds_its_three_pitches_for_its_length(halcyra_instrument* piano) {
    halcyra_performance* performance = NULL;
    CHECK(halcyra_performance_create(&performance) == HALCYRA_OK);
    const int chord[] = {60, 64, 67};
    for (int i = 0; i < 3; ++i) {
        int sounds = 0;
        CHECK(halcyra_performance_add_note(performance, piano, 0.0, 1.0, chord[i], 100, &sounds) == HALCYRA_OK);
        CHECK(sounds == 1);
    }
    int sounds = 1;
    CHECK(halcyra_performance_add_note(performance, piano, 0.0, 1.0, 10, 100, &sounds) == HALCYRA_OK);
    CHECK(sounds == 0); /* below the piano's lowest key */

    double seconds = 0;
    CHECK(halcyra_performance_duration(performance, &seconds) == HALCYRA_OK);
    CHECK(fabs(seconds - 1.25) < 0.01); /* the notes plus the piano's 0.25 s release */

    size_t frames = 0;
    float* audio = render_all(performance, &frames);
    CHECK(frames == (size_t)llround(seconds * RATE));
    const size_t window = RATE / 2; /* the first half second: every note still held */
    /* Each chord tone is strong; each pitch between them weaker than a tenth of the chord's
       average tone (a single tone's reading depends on how its recording's tuning meets the
       equal-tempered frequency). */
    const double tones[] = {strength(audio, window, key_frequency(60)), strength(audio, window, key_frequency(64)),
                            strength(audio, window, key_frequency(67))};
    const double in_chord = (tones[0] + tones[1] + tones[2]) / 3;
    for (int i = 0; i < 3; ++i) CHECK(tones[i] > in_chord / 8);
    const double between[] = {key_frequency(62), key_frequency(65), key_frequency(70)};
    for (int i = 0; i < 3; ++i) CHECK(strength(audio, window, between[i]) < in_chord / 10);

    /* Past the end the render goes on in silence; rewinding renders the same frames again. */
    float tail[2 * 64];
    size_t rendered = 1;
    CHECK(halcyra_performance_render(performance, tail, 64, &rendered) == HALCYRA_OK);
    CHECK(rendered == 0);
    for (int i = 0; i < 128; ++i) CHECK(tail[i] == 0.0f);
    float again[2 * 256];
    CHECK(halcyra_performance_rewind(performance) == HALCYRA_OK);
    CHECK(halcyra_performance_render(performance, again, 256, NULL) == HALCYRA_OK);
    CHECK(memcmp(again, audio, sizeof again) == 0);
    free(audio);
    halcyra_performance_destroy(performance);
}

/* A format 0 MIDI file, 480 ticks a quarter at 120 beats a minute: key 69 for one quarter. */
static const unsigned char ONE_NOTE_MIDI[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    'M', 'T', 'r', 'k', 0, 0, 0, 13,
    0x00, 0x90, 69, 100,         /* note on */
    0x83, 0x60, 0x80, 69, 0,     /* 480 ticks later: note off */
    0x00, 0xFF, 0x2F, 0x00};     /* end of track */

static void test_a_midi_file_in_memory_becomes_a_performance(halcyra_instrument* piano) {
    const double speeds[] = {1.0, 0.5};
    for (int i = 0; i < 2; ++i) {
        halcyra_performance* performance = NULL;
        CHECK(halcyra_performance_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI, speeds[i],
                                                   &performance) == HALCYRA_OK);
        double seconds = 0;
        CHECK(halcyra_performance_duration(performance, &seconds) == HALCYRA_OK);
        CHECK(fabs(seconds - (0.5 / speeds[i] + 0.25)) < 0.01);
        size_t frames = 0;
        float* audio = render_all(performance, &frames);
        CHECK(strength(audio, RATE / 4, 440.0) > 10 * strength(audio, RATE / 4, 466.16));
        free(audio);
        halcyra_performance_destroy(performance);
    }
}

/* The lesson player: untouched it sounds as the planned performance does; its controls take
   effect at their frame; its events and status tell where it is; bad requests change nothing. */
static void test_the_transport_plays_the_score_on_a_clock_the_caller_controls(halcyra_instrument* piano) {
    halcyra_performance* planned = NULL;
    CHECK(halcyra_performance_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI, 1.0, &planned) == HALCYRA_OK);
    halcyra_transport* transport = NULL;
    CHECK(halcyra_transport_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI, &transport) == HALCYRA_OK);
    if (!transport || !planned) return;
    enum { FRAMES = 2 * 22050 };
    static float expected[2 * FRAMES], played[2 * FRAMES];
    CHECK(halcyra_performance_render(planned, expected, FRAMES, NULL) == HALCYRA_OK);
    CHECK(halcyra_transport_play(transport, 0) == HALCYRA_OK);
    CHECK(halcyra_transport_render(transport, played, FRAMES / 2) == HALCYRA_OK);
    halcyra_transport_status status;
    CHECK(halcyra_transport_get_status(transport, &status) == HALCYRA_OK);
    CHECK(status.bar == 1 && status.beat == 2 && status.ended && fabs(status.seconds - 0.5) < 1e-9); /* its end */
    CHECK(fabs(status.quarters_per_minute - 120) < 1e-9);
    CHECK(halcyra_transport_render(transport, played + FRAMES, FRAMES / 2) == HALCYRA_OK);
    double worst = 0;
    for (int i = 0; i < 2 * FRAMES; ++i) worst = fmax(worst, fabs(expected[i] - played[i]));
    CHECK(worst < 1e-5);
    halcyra_transport_event event;
    int got = 0, ons = 0, offs = 0;
    while (halcyra_transport_poll_event(transport, &event, &got) == HALCYRA_OK && got) {
        if (event.type == HALCYRA_EVENT_NOTE_ON) CHECK(++ons && event.key == 69 && event.frame == 0);
        if (event.type == HALCYRA_EVENT_NOTE_OFF) CHECK(++offs && event.frame == 22050);
    }
    CHECK(ons == 1 && offs == 1);

    /* Bad requests: the argument status and the reason, and nothing changes. */
    CHECK(halcyra_transport_set_tempo(transport, 0, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(strcmp(halcyra_last_error(), "Tempo factor must be 0.1 to 4.") == 0);
    CHECK(halcyra_transport_set_tempo(transport, NAN, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_set_loop_bars(transport, 2, 1, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_seek_seconds(transport, 10, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_set_hand_muted(transport, 7, 1, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_set_tempo(NULL, 1, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_get_status(transport, &status) == HALCYRA_OK);
    CHECK(status.tempo_factor == 1 && !status.looping && !status.right_muted && !status.left_muted);

    /* At half the tempo from the start, the note ends a second in. */
    CHECK(halcyra_transport_stop(transport, HALCYRA_NOW) == HALCYRA_OK);
    CHECK(halcyra_transport_set_tempo(transport, 0.5, HALCYRA_NOW) == HALCYRA_OK);
    CHECK(halcyra_transport_play(transport, HALCYRA_NOW) == HALCYRA_OK);
    double on = -1, off = -1;
    for (int block = 0; block < 2; ++block) {
        CHECK(halcyra_transport_render(transport, played, FRAMES) == HALCYRA_OK);
        while (halcyra_transport_poll_event(transport, &event, &got) == HALCYRA_OK && got) {
            if (event.type == HALCYRA_EVENT_NOTE_ON) on = event.frame;
            if (event.type == HALCYRA_EVENT_NOTE_OFF && event.frame > on) off = event.frame;
        }
    }
    CHECK(on == FRAMES && off - on == 44100); /* played from the next block, after the first FRAMES */
    CHECK(halcyra_transport_set_hand_muted(transport, HALCYRA_HAND_LEFT, 1, HALCYRA_NOW) == HALCYRA_OK);
    CHECK(halcyra_transport_render(transport, played, 64) == HALCYRA_OK);
    CHECK(halcyra_transport_get_status(transport, &status) == HALCYRA_OK);
    CHECK(status.left_muted && !status.right_muted);
    int finished = 1;
    CHECK(halcyra_transport_finished(transport, &finished) == HALCYRA_OK && finished); /* played out */
    halcyra_transport_destroy(transport);
    halcyra_performance_destroy(planned);

    /* A note list in 3/4 and the metronome alone. */
    const char list[] = "tempo 120 3/4\n0 0.5 C4\n1.5 0.5 E4\n";
    CHECK(halcyra_transport_create_from_note_list(piano, list, strlen(list), &transport) == HALCYRA_OK);
    CHECK(halcyra_transport_set_loop_bars(transport, 1, 2, HALCYRA_NOW) == HALCYRA_OK); /* bars of 1.5 s */
    CHECK(halcyra_transport_set_loop_bars(transport, 1, 3, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(strcmp(halcyra_last_error(), "Bar 3 is not in the piece (bars 1 to 2).") == 0);
    CHECK(halcyra_transport_seek_bar(transport, 2, 4, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    halcyra_transport_destroy(transport);
    CHECK(halcyra_transport_create_metronome(5, 4, 4, &transport) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_create_metronome(120, 3, 4, &transport) == HALCYRA_OK);
    CHECK(halcyra_transport_set_accent_pattern(transport, "Xq") == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_play(transport, 0) == HALCYRA_OK);
    CHECK(halcyra_transport_render(transport, played, FRAMES) == HALCYRA_OK); /* 1 s: two beats */
    CHECK(halcyra_transport_get_status(transport, &status) == HALCYRA_OK);
    CHECK(status.bar == 1 && status.beat == 3 && status.metronome);
    int bars = 0;
    while (halcyra_transport_poll_event(transport, &event, &got) == HALCYRA_OK && got) bars += event.type == HALCYRA_EVENT_BAR;
    CHECK(bars == 1);
    CHECK(halcyra_transport_set_bpm(transport, 60, HALCYRA_NOW) == HALCYRA_OK);
    halcyra_transport_destroy(transport);
}

/* Judgements the timing's callback received, on the timing's own thread. */
static halcyra_timing_event judged[8];
static atomic_int judgedCount;

static void on_judged(const halcyra_timing_event* event, void* user_data) {
    (void)user_data;
    const int at = atomic_fetch_add(&judgedCount, 1);
    if (at < 8) judged[at] = *event;
}

/* A polled timing judges only when it is polled, on the caller's thread: a key 15 ms late
   (after 441 frames of latency), a key of no note, and a note left out. */
static void test_a_polled_timing_judges_in_its_polls(void) {
    halcyra_timing* timing = NULL;
    atomic_store(&judgedCount, 0);
    CHECK(halcyra_timing_poll(NULL) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_timing_create_polled(RATE, 441, 100, on_judged, NULL, &timing) == HALCYRA_OK);
    if (!timing) return;
    const halcyra_timing_note first = {0, 1, 1.0, 60, 80, HALCYRA_HAND_RIGHT, RATE};
    const halcyra_timing_note second = {1, 2, 1.0, 62, 80, HALCYRA_HAND_RIGHT, 2.0 * RATE};
    CHECK(halcyra_timing_add_note(timing, &first) == HALCYRA_OK);
    CHECK(halcyra_timing_add_note(timing, &second) == HALCYRA_OK);
    CHECK(halcyra_timing_key(timing, 60, 90, RATE + 441 + 0.015 * RATE) == HALCYRA_OK);
    CHECK(halcyra_timing_key(timing, 70, 90, 1.5 * RATE) == HALCYRA_OK);
    CHECK(halcyra_timing_advance(timing, 3.0 * RATE) == HALCYRA_OK);
    CHECK(atomic_load(&judgedCount) == 0); /* nothing judged until polled */
    CHECK(halcyra_timing_poll(timing) == HALCYRA_OK);
    CHECK(atomic_load(&judgedCount) == 3);
    int played = 0, wrong = 0, missed = 0;
    for (int i = 0; i < atomic_load(&judgedCount) && i < 8; ++i) {
        played += judged[i].type == HALCYRA_TIMING_PLAYED && fabs(judged[i].offset_ms - 15) < 1e-9;
        wrong += judged[i].type == HALCYRA_TIMING_WRONG && judged[i].played_key == 70;
        missed += judged[i].type == HALCYRA_TIMING_MISSED && judged[i].note.key == 62;
    }
    CHECK(played == 1 && wrong == 1 && missed == 1);
    CHECK(halcyra_timing_finish(timing) == HALCYRA_OK);
    CHECK(halcyra_timing_poll(timing) == HALCYRA_OK && atomic_load(&judgedCount) == 3);
    halcyra_timing_destroy(timing);
}

/* What the wait tests read off the transport's events: where it waited (and for how many notes),
   where it went on, and where the left hand's G2 started. */
typedef struct {
    double waitedAt, wentOnAt, g2At;
    int awaitedNotes;
} wait_seen;

static void see_wait_event(const halcyra_transport_event* event, wait_seen* seen) {
    if (event->type == HALCYRA_EVENT_WAIT) {
        seen->waitedAt = event->frame;
        ++seen->awaitedNotes;
    }
    if (event->type == HALCYRA_EVENT_GO_ON) seen->wentOnAt = event->frame;
    if (event->type == HALCYRA_EVENT_NOTE_ON && event->key == 43) seen->g2At = event->frame;
}

static void test_the_transport_waits_for_the_chord_and_the_timing_judges_each_key(halcyra_instrument* piano) {
    /* The right hand's C4 E4 at 1 s, the left hand's C3 under them and G2 half a second later. */
    const char* list = "1.0 1.0 C4 80\n1.0 1.0 E4 80\n1.0 2.0 C3 70\n1.5 0.5 G2 70\n";
    halcyra_transport* transport = NULL;
    CHECK(halcyra_transport_create_from_note_list(piano, list, strlen(list), &transport) == HALCYRA_OK);
    if (!transport) return;
    CHECK(halcyra_transport_set_wait(transport, 7) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_set_wait(transport, HALCYRA_HAND_RIGHT) == HALCYRA_OK);
    CHECK(halcyra_transport_wait_key(transport, 128, 80, 0) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_set_wait_hint(transport, 1, 99, -20, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_transport_play(transport, 0) == HALCYRA_OK);
    const double completed = 1.7 * RATE + 37;
    CHECK(halcyra_transport_wait_key(transport, 60, 80, 1.2 * RATE) == HALCYRA_OK);
    CHECK(halcyra_transport_wait_key(transport, 64, 80, completed) == HALCYRA_OK);

    halcyra_timing* timing = NULL;
    atomic_store(&judgedCount, 0);
    CHECK(halcyra_timing_create(0, 0, 0, on_judged, NULL, &timing) == HALCYRA_ERROR_ARGUMENT); /* no rate */
    CHECK(halcyra_timing_create(RATE, 0, 0, on_judged, NULL, &timing) == HALCYRA_OK);
    if (!timing) return;
    enum { BLOCK = 512 };
    static float block[2 * BLOCK];
    wait_seen seen = {-1, -1, -1, 0};
    int waitingMidway = 0, keysSent = 0;
    unsigned char keys[128];
    for (double frame = 0; frame < 2.5 * RATE; frame += BLOCK) {
        CHECK(halcyra_transport_render(transport, block, BLOCK) == HALCYRA_OK);
        if (frame <= 1.5 * RATE && frame + BLOCK > 1.5 * RATE) {
            CHECK(halcyra_transport_get_awaited(transport, &waitingMidway, keys) == HALCYRA_OK);
            CHECK(keys[60] && keys[64] && !keys[48]);
        }
        halcyra_transport_event event;
        int got = 0;
        while (halcyra_transport_poll_event(transport, &event, &got) == HALCYRA_OK && got) {
            see_wait_event(&event, &seen);
            if (event.type == HALCYRA_EVENT_NOTE_ON && event.key == 43) {
                halcyra_timing_note note;
                CHECK(halcyra_transport_get_note(transport, event.note, event.frame, &note) == HALCYRA_OK);
                CHECK(note.key == 43 && note.hand == HALCYRA_HAND_LEFT && note.bar == 1 && fabs(note.beat - 2.5) < 1e-9 &&
                      note.velocity == 70 && note.due_frame == event.frame && note.index == event.note);
            }
            if (event.type == HALCYRA_EVENT_NOTE_ON && event.key >= 60) {
                CHECK(halcyra_timing_add_transport_note(timing, transport, event.note, event.frame) == HALCYRA_OK);
            }
        }
        if (!keysSent && frame + BLOCK > completed - 441) {
            /* The pianist's keys as judged, before the clock passes them: C4 10 ms early, E4 20 ms
               late, and a C#4 of no note. */
            CHECK(halcyra_timing_key(timing, 60, 90, completed - 441) == HALCYRA_OK);
            CHECK(halcyra_timing_key(timing, 64, 70, completed + 882) == HALCYRA_OK);
            CHECK(halcyra_timing_key(timing, 61, 70, completed) == HALCYRA_OK);
            keysSent = 1;
        }
        CHECK(halcyra_timing_advance(timing, frame + BLOCK) == HALCYRA_OK);
    }
    CHECK(waitingMidway == 1);
    CHECK(seen.awaitedNotes == 2 && seen.waitedAt == RATE);
    CHECK(seen.wentOnAt == completed);
    CHECK(seen.g2At == completed + floor(0.5 * RATE)); /* where the tempo puts it from the frame the score went on */

    CHECK(halcyra_timing_key(timing, 61, 0, completed) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_timing_add_transport_note(timing, transport, 99, 0) == HALCYRA_ERROR_ARGUMENT);
    halcyra_timing_note none;
    CHECK(halcyra_transport_get_note(transport, 4, 0, &none) == HALCYRA_ERROR_ARGUMENT);
    const halcyra_timing_note handless = {0, 1, 1.0, 60, 80, 5, RATE};
    CHECK(halcyra_timing_await_note(NULL, &handless) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_timing_await_note(timing, NULL) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_timing_await_note(timing, &handless) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_timing_finish(timing) == HALCYRA_OK);
    CHECK(atomic_load(&judgedCount) == 3);
    int played = 0, wrong = 0;
    for (int i = 0; i < atomic_load(&judgedCount) && i < 8; ++i) {
        if (judged[i].type == HALCYRA_TIMING_PLAYED) {
            ++played;
            CHECK(fabs(judged[i].offset_ms - (judged[i].note.key == 60 ? -10 : 20)) < 1e-9);
            CHECK(judged[i].note.bar == 1 && judged[i].note.hand == HALCYRA_HAND_RIGHT);
        }
        wrong += judged[i].type == HALCYRA_TIMING_WRONG;
    }
    CHECK(played == 2 && wrong == 1);
    halcyra_timing_figures figures;
    int found = 0;
    CHECK(halcyra_timing_get_figures(timing, 0, &figures, &found) == HALCYRA_OK && found);
    CHECK(figures.played == 2 && figures.wrong == 1 && figures.missed == 0 && fabs(figures.mean_offset_ms - 5) < 1e-9);
    CHECK(halcyra_timing_get_figures(timing, 1, &figures, &found) == HALCYRA_OK && found && figures.played == 2);
    CHECK(halcyra_timing_get_figures(timing, 9, &figures, &found) == HALCYRA_OK && !found);
    halcyra_timing_destroy(timing);
    CHECK(halcyra_transport_set_wait(transport, HALCYRA_WAIT_OFF) == HALCYRA_OK);
    halcyra_transport_destroy(transport);
}

/* A live performance's keys count for the wait of the transport it plays along with, on their
   frame; keys played while the transport does not wait are not counted (nor kept). */
static void test_live_keys_complete_the_chord_the_accompanying_transport_waits_for(halcyra_instrument* piano) {
    const char* list = "1.0 1.0 C4 80\n1.0 1.0 E4 80\n1.0 2.0 C3 70\n1.5 0.5 G2 70\n";
    halcyra_transport* transport = NULL;
    halcyra_live* live = NULL;
    CHECK(halcyra_transport_create_from_note_list(piano, list, strlen(list), &transport) == HALCYRA_OK);
    CHECK(halcyra_live_create(piano, &live) == HALCYRA_OK);
    if (!transport || !live) return;
    CHECK(halcyra_live_set_accompaniment_transport(live, transport) == HALCYRA_OK);
    enum { BLOCK = 512, PRESSES = 1500 };
    static float block[2 * BLOCK];
    /* Keys pressed before the transport waits, more than the wait's queue holds (the live
       performance's own queue drained block by block): none of them counts, or fills the queue. */
    double start = 0;
    for (int i = 0; i < PRESSES; ++i) {
        CHECK(halcyra_live_note_on(live, 60 + i % 2, 80, HALCYRA_NOW) == HALCYRA_OK);
        CHECK(halcyra_live_note_off(live, 60 + i % 2, HALCYRA_NOW) == HALCYRA_OK);
        if (i % 200 == 199) {
            CHECK(halcyra_live_render(live, block, BLOCK) == HALCYRA_OK);
            start += BLOCK;
        }
    }
    CHECK(halcyra_transport_set_wait(transport, HALCYRA_HAND_RIGHT) == HALCYRA_OK);
    CHECK(halcyra_transport_play(transport, HALCYRA_NOW) == HALCYRA_OK); /* at frame `start` */
    const double due = start + RATE, completed = start + floor(1.7 * RATE) + 37;
    CHECK(halcyra_live_note_on(live, 64, 80, start + 1.2 * RATE) == HALCYRA_OK);
    CHECK(halcyra_live_note_on(live, 61, 80, start + 1.3 * RATE) == HALCYRA_OK); /* a wrong key: no going on */
    CHECK(halcyra_live_note_on(live, 60, 80, completed) == HALCYRA_OK);
    wait_seen seen = {-1, -1, -1, 0};
    for (double frame = start; frame < start + 2.5 * RATE; frame += BLOCK) {
        CHECK(halcyra_live_render(live, block, BLOCK) == HALCYRA_OK);
        halcyra_transport_event event;
        int got = 0;
        while (halcyra_transport_poll_event(transport, &event, &got) == HALCYRA_OK && got) see_wait_event(&event, &seen);
    }
    CHECK(seen.awaitedNotes == 2 && seen.waitedAt == due);
    CHECK(seen.wentOnAt == completed);
    CHECK(seen.g2At == completed + floor(0.5 * RATE));
    /* Played along with a planned performance, the keys count for no transport any more. */
    halcyra_performance* planned = NULL;
    CHECK(halcyra_performance_create(&planned) == HALCYRA_OK);
    CHECK(halcyra_live_set_accompaniment(live, planned) == HALCYRA_OK);
    for (int i = 0; i < PRESSES; ++i) {
        CHECK(halcyra_live_note_on(live, 72, i % 2 ? 0 : 80, HALCYRA_NOW) == HALCYRA_OK);
        if (i % 200 == 199) CHECK(halcyra_live_render(live, block, BLOCK) == HALCYRA_OK);
    }
    CHECK(halcyra_transport_wait_key(transport, 60, 80, INFINITY) == HALCYRA_ERROR_ARGUMENT);
    halcyra_performance_destroy(planned);
    halcyra_transport_destroy(transport); /* the live performance keeps what it needs */
    CHECK(halcyra_live_render(live, block, BLOCK) == HALCYRA_OK);
    halcyra_live_destroy(live);
}

static void test_bad_calls_return_a_status_and_a_reason(halcyra_instrument* piano) {
    halcyra_performance* performance = NULL;
    CHECK(halcyra_performance_create(&performance) == HALCYRA_OK);
    CHECK(strcmp(halcyra_last_error(), "") == 0);

    struct { int key, velocity; double onset, duration; } notes[] = {
        {128, 100, 0, 1}, {-1, 100, 0, 1}, {60, 128, 0, 1}, {60, -1, 0, 1},
        {60, 100, -1, 1}, {60, 100, NAN, 1}, {60, 100, 0, 0}, {60, 100, 0, INFINITY},
        {60, 100, 1e300, 1}, {60, 100, 43199, 1.5}}; /* the last two end past 12 hours */
    for (size_t i = 0; i < sizeof notes / sizeof notes[0]; ++i) {
        CHECK(halcyra_performance_add_note(performance, piano, notes[i].onset, notes[i].duration, notes[i].key,
                                           notes[i].velocity, NULL) == HALCYRA_ERROR_ARGUMENT);
        CHECK(strlen(halcyra_last_error()) > 0);
    }
    double seconds = -1;
    CHECK(halcyra_performance_duration(performance, &seconds) == HALCYRA_OK);
    CHECK(seconds == 0); /* none of the bad notes was added */

    CHECK(halcyra_performance_add_note(NULL, piano, 0, 1, 60, 100, NULL) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_performance_add_note(performance, NULL, 0, 1, 60, 100, NULL) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_performance_render(performance, NULL, 16, NULL) == HALCYRA_ERROR_ARGUMENT);
    /* Frame counts whose byte size overflows: refused before a value is written. */
    float canary[2 * 4] = {7, 7, 7, 7, 7, 7, 7, 7};
    const size_t huge[] = {(size_t)-1, (size_t)1 << 61, SIZE_MAX / 8 + 1};
    for (size_t i = 0; i < sizeof huge / sizeof huge[0]; ++i) {
        CHECK(halcyra_performance_render(performance, canary, huge[i], NULL) == HALCYRA_ERROR_ARGUMENT);
        CHECK(strstr(halcyra_last_error(), "frame count is out of range") != NULL);
    }
    halcyra_live* live = NULL;
    CHECK(halcyra_live_create(piano, &live) == HALCYRA_OK);
    CHECK(halcyra_live_render(live, canary, (size_t)1 << 61) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_render_planar(live, canary, canary + 4, (size_t)-1) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_render_planar(live, canary, canary + 4, SIZE_MAX / 4 + 1) == HALCYRA_ERROR_ARGUMENT);
    halcyra_live_destroy(live);
    for (int i = 0; i < 8; ++i) CHECK(canary[i] == 7);
    CHECK(halcyra_instrument_create_piano(NULL) == HALCYRA_ERROR_ARGUMENT);
    halcyra_instrument* unknown = NULL;
    CHECK(halcyra_instrument_create_builtin("harpsichord", &unknown) == HALCYRA_ERROR_ARGUMENT && unknown == NULL);
    CHECK(strstr(halcyra_last_error(), "\"harpsichord\"") != NULL);
    CHECK(halcyra_instrument_create_builtin(NULL, NULL) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_player_play(NULL, performance) == HALCYRA_ERROR_ARGUMENT);

    halcyra_performance* never = NULL;
    const unsigned char not_midi[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    CHECK(halcyra_performance_create_from_midi(piano, not_midi, sizeof not_midi, 1.0, &never) == HALCYRA_ERROR_ENGINE);
    CHECK(strncmp(halcyra_last_error(), "Invalid MIDI file: ", 19) == 0);
    CHECK(halcyra_performance_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI - 3, 1.0, &never) ==
          HALCYRA_ERROR_ENGINE);
    CHECK(halcyra_performance_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI, 0.0, &never) ==
          HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_performance_create_from_score_file(piano, "/nonexistent/score.mid", 1.0, &never) ==
          HALCYRA_ERROR_ENGINE);
    CHECK(strstr(halcyra_last_error(), "/nonexistent/score.mid") != NULL);
    /* A half-second file at a hundred-thousandth of its speed would last 14 hours. */
    CHECK(halcyra_performance_create_from_midi(piano, ONE_NOTE_MIDI, sizeof ONE_NOTE_MIDI, 1e-5, &never) ==
          HALCYRA_ERROR_ENGINE);
    CHECK(strstr(halcyra_last_error(), "at speed 1e-05 the score lasts 50000 s") != NULL);
    CHECK(never == NULL);

    halcyra_instrument* missing = NULL;
    CHECK(halcyra_instrument_create_from_file("/nonexistent/piano.xml", &missing) == HALCYRA_ERROR_ENGINE);
    CHECK(missing == NULL);
    CHECK(halcyra_performance_duration(performance, &seconds) == HALCYRA_OK);
    CHECK(strcmp(halcyra_last_error(), "") == 0); /* a call that succeeds clears the reason */

    halcyra_performance_destroy(performance);
    halcyra_performance_destroy(NULL);
    halcyra_instrument_destroy(NULL);
    halcyra_player_destroy(NULL);
}

/* Peak level of n stereo frames. */
static double peak(const float* frames, size_t n) {
    double level = 0;
    for (size_t i = 0; i < 2 * n; ++i) level = fmax(level, fabs(frames[i]));
    return level;
}

static void test_live_keys_sound_from_their_frame_until_released(halcyra_instrument* piano) {
    halcyra_live* live = NULL;
    CHECK(halcyra_live_create(piano, &live) == HALCYRA_OK);
    const size_t block = RATE / 2;
    float* audio = calloc(2 * block, sizeof(float));

    /* A key pressed at frame 1000 leaves the frames before it silent, then sounds its pitch. */
    CHECK(halcyra_live_note_on(live, 69, 100, 1000) == HALCYRA_OK);
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK);
    CHECK(peak(audio, 1000) == 0);
    CHECK(peak(audio + 2 * 1000, 256) > 0);
    CHECK(strength(audio, block, 440.0) > 10 * strength(audio, block, 466.16));

    /* Released with the pedal down it goes on sounding; lifting the pedal lets it fade out. */
    CHECK(halcyra_live_pedal(live, 1, (double)block) == HALCYRA_OK);
    CHECK(halcyra_live_note_off(live, 69, (double)block + 10) == HALCYRA_OK);
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK);
    CHECK(peak(audio + 2 * (block - 1000), 1000) > 0.001);
    /* The piano's pedal is down from 64 up: at 40 it is lifted. */
    CHECK(halcyra_live_pedal_value(live, 40, 2.0 * block) == HALCYRA_OK);
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK); /* the 0.25 s release */
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK);
    CHECK(peak(audio, block) == 0);

    /* A planned performance sounds under the keys, from its start. */
    halcyra_performance* accompaniment = NULL;
    CHECK(halcyra_performance_create(&accompaniment) == HALCYRA_OK);
    CHECK(halcyra_performance_add_note(accompaniment, piano, 0.0, 1.0, 60, 100, NULL) == HALCYRA_OK);
    CHECK(halcyra_live_set_accompaniment(live, accompaniment) == HALCYRA_OK);
    halcyra_performance_destroy(accompaniment); /* the live performance keeps what it needs */
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK);
    CHECK(strength(audio, block, key_frequency(60)) > 4 * strength(audio, block, key_frequency(61)));
    CHECK(halcyra_live_set_accompaniment(live, NULL) == HALCYRA_OK);
    CHECK(halcyra_live_render(live, audio, block) == HALCYRA_OK);
    CHECK(peak(audio, block) == 0);

    /* The planar render holds the interleaved render's frames, channel by channel. */
    halcyra_live* pair[2] = {NULL, NULL};
    float* left = calloc(block, sizeof(float));
    float* right = calloc(block, sizeof(float));
    int voices = -1;
    for (int i = 0; i < 2; ++i) {
        CHECK(halcyra_live_create(piano, &pair[i]) == HALCYRA_OK);
        CHECK(halcyra_live_note_on(pair[i], 64, 90, 100) == HALCYRA_OK);
        CHECK(halcyra_live_note_on(pair[i], 40, 70, 300) == HALCYRA_OK);
    }
    CHECK(halcyra_live_voices(pair[1], &voices) == HALCYRA_OK && voices == 0);
    CHECK(halcyra_live_render(pair[0], audio, block) == HALCYRA_OK);
    CHECK(halcyra_live_render_planar(pair[1], left, right, block) == HALCYRA_OK);
    size_t same = 0;
    for (size_t i = 0; i < block; ++i) same += audio[2 * i] == left[i] && audio[2 * i + 1] == right[i];
    CHECK(same == block);
    CHECK(peak(audio, block) > 0.001);
    CHECK(halcyra_live_voices(pair[1], &voices) == HALCYRA_OK && voices == 2);
    CHECK(halcyra_live_render_planar(pair[1], NULL, right, 16) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_voices(pair[1], NULL) == HALCYRA_ERROR_ARGUMENT);
    free(left);
    free(right);
    for (int i = 0; i < 2; ++i) halcyra_live_destroy(pair[i]);

    /* Bad keys are refused with a reason; a flood of events without rendering fills the queue. */
    CHECK(halcyra_live_note_on(live, 128, 100, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(strstr(halcyra_last_error(), "key") != NULL);
    CHECK(halcyra_live_note_on(live, 60, 128, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_note_off(live, -1, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_note_on(NULL, 60, 100, HALCYRA_NOW) == HALCYRA_ERROR_ARGUMENT);
    CHECK(halcyra_live_render(live, NULL, 16) == HALCYRA_ERROR_ARGUMENT);
    int status = HALCYRA_OK;
    for (int i = 0; i < 100000 && status == HALCYRA_OK; ++i) status = halcyra_live_note_off(live, 60, HALCYRA_NOW);
    CHECK(status == HALCYRA_ERROR_QUEUE_FULL);
    CHECK(halcyra_live_render(live, audio, 64) == HALCYRA_OK); /* the engine drains it */
    CHECK(halcyra_live_note_on(live, 60, 100, HALCYRA_NOW) == HALCYRA_OK);

    free(audio);
    halcyra_live_destroy(live);
    halcyra_live_destroy(NULL);
}

static void test_live_polyphony_fades_out_the_oldest_voice_beyond_it(halcyra_instrument* piano) {
    const size_t block = RATE / 2, settled = RATE / 10; /* past the strikes and the 5 ms fade */
    float* audio[3];
    int limit = 0, voices = 0;
    /* Three keys held, C3 first: with the default limit, with room for two, and C3 alone. */
    for (int run = 0; run < 3; ++run) {
        audio[run] = calloc(2 * block, sizeof(float));
        halcyra_live* live = NULL;
        CHECK(halcyra_live_create(piano, &live) == HALCYRA_OK);
        CHECK(halcyra_live_polyphony(live, &limit) == HALCYRA_OK && limit == 256);
        if (run == 1) {
            CHECK(halcyra_live_set_polyphony(live, 2) == HALCYRA_OK);
            CHECK(halcyra_live_polyphony(live, &limit) == HALCYRA_OK && limit == 2);
        }
        CHECK(halcyra_live_note_on(live, 48, 100, 0) == HALCYRA_OK);
        if (run < 2) {
            CHECK(halcyra_live_note_on(live, 64, 100, 1000) == HALCYRA_OK);
            CHECK(halcyra_live_note_on(live, 67, 100, 2000) == HALCYRA_OK);
        }
        CHECK(halcyra_live_render(live, audio[run], block) == HALCYRA_OK);
        CHECK(halcyra_live_voices(live, &voices) == HALCYRA_OK && voices == (run == 0 ? 3 : run == 1 ? 2 : 1));
        if (run == 1) {
            CHECK(halcyra_live_set_polyphony(live, 0) == HALCYRA_ERROR_ARGUMENT);
            CHECK(strstr(halcyra_last_error(), "polyphony") != NULL);
            CHECK(halcyra_live_polyphony(live, &limit) == HALCYRA_OK && limit == 2);
            CHECK(halcyra_live_polyphony(live, NULL) == HALCYRA_ERROR_ARGUMENT);
        }
        halcyra_live_destroy(live);
    }
    CHECK(halcyra_live_set_polyphony(NULL, 4) == HALCYRA_ERROR_ARGUMENT);
    /* C3 sounded until G4 took its place; from then on the limited run lacks C3 and nothing else. */
    size_t same = 0, sounding = 0;
    for (size_t i = 2 * 500; i < 2 * 2000; ++i) sounding += audio[1][i] == audio[0][i] && audio[0][i] != 0;
    for (size_t i = 2 * settled; i < 2 * block; ++i) same += fabs(audio[0][i] - audio[1][i] - audio[2][i]) < 1e-5;
    CHECK(sounding > 1000); /* C3 and E4 sounded alike before G4 was struck */
    CHECK(same == 2 * (block - settled));
    CHECK(peak(audio[2] + 2 * settled, block - settled) > 0.01); /* and C3 would still be sounding */
    for (int run = 0; run < 3; ++run) free(audio[run]);
}

static void on_complete(halcyra_player* player, void* user_data) {
    (void)player;
    atomic_fetch_add((atomic_int*)user_data, 1);
}

static long file_size(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return -1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fclose(file);
    return size;
}

static void test_the_player_plays_a_performance_out_and_calls_back_once(halcyra_instrument* piano,
                                                                         const char* device_file) {
    remove(device_file); /* what it holds afterwards came from this test */
    halcyra_performance* performance = NULL;
    CHECK(halcyra_performance_create(&performance) == HALCYRA_OK);
    CHECK(halcyra_performance_add_note(performance, piano, 0.0, 0.3, 72, 100, NULL) == HALCYRA_OK);
    halcyra_player* player = NULL;
    CHECK(halcyra_player_create(&player) == HALCYRA_OK);
    atomic_int completions = 0;
    CHECK(halcyra_player_set_completion_callback(player, on_complete, &completions) == HALCYRA_OK);
    CHECK(halcyra_player_play(player, performance) == HALCYRA_OK);
    /* The file device takes frames as fast as they come; give up only after a long wait. */
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 3000 && atomic_load(&completions) == 0; ++i) nanosleep(&pause, NULL);
    for (int i = 0; i < 20; ++i) nanosleep(&pause, NULL); /* a second report would come now */
    double seconds = -1;
    CHECK(halcyra_player_position(player, &seconds) == HALCYRA_OK);
    CHECK(seconds >= 0);
    CHECK(atomic_load(&completions) == 1);
    CHECK(halcyra_player_stop(player) == HALCYRA_OK);
    halcyra_player_destroy(player);
    /* 0.4 s of stereo floats at least reached the device */
    CHECK(file_size(device_file) >= (long)(0.4 * RATE * 2 * sizeof(float)));
    halcyra_performance_destroy(performance);
}

/* The built-in instruments by name: NULL (the grand piano, the default), "grand" and "piano". */
static void test_the_default_built_in_instrument_is_the_grand_piano(void) {
    const char* names[] = {NULL, "grand", "piano"};
    for (int i = 0; i < 3; ++i) {
        halcyra_instrument* built = NULL;
        CHECK(halcyra_instrument_create_builtin(names[i], &built) == HALCYRA_OK && built != NULL);
        halcyra_instrument_destroy(built);
    }
}

int main(int argc, char** argv) {
    CHECK(strcmp(halcyra_version(), HALCYRA_VERSION) == 0);
    halcyra_instrument* piano = NULL;
    CHECK(halcyra_instrument_create_piano(&piano) == HALCYRA_OK);
    if (!piano) return 1;
    test_a_chord_sounds_its_three_pitches_for_its_length(piano);
    test_a_midi_file_in_memory_becomes_a_performance(piano);
    test_bad_calls_return_a_status_and_a_reason(piano);
    test_the_transport_plays_the_score_on_a_clock_the_caller_controls(piano);
    test_the_transport_waits_for_the_chord_and_the_timing_judges_each_key(piano);
    test_live_keys_complete_the_chord_the_accompanying_transport_waits_for(piano);
    test_a_polled_timing_judges_in_its_polls();
    test_live_keys_sound_from_their_frame_until_released(piano);
    test_live_polyphony_fades_out_the_oldest_voice_beyond_it(piano);
    if (argc > 1) test_the_player_plays_a_performance_out_and_calls_back_once(piano, argv[1]);
    halcyra_instrument_destroy(piano);
    test_the_default_built_in_instrument_is_the_grand_piano();
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
