/* Embedding Halcyra from C through its C interface: the built-in piano plays a C major scale on
 * the default audio device, waiting for the completion callback, then renders the same scale
 * offline and checks it: its length and, note by note, its pitch.
 * Build: cc main.c $(pkg-config --cflags --libs halcyra) (a shared install: add -lm and an rpath) */
#include <halcyra/halcyra_c.h>

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static const int SCALE[] = {60, 62, 64, 65, 67, 69, 71, 72}; /* MIDI keys, C4 to C5 */
enum { NOTES = sizeof SCALE / sizeof SCALE[0], RATE = 44100 };
static const double PI = 3.14159265358979323846;
static const double STEP = 0.4; /* seconds from one note to the next */

static int failed(int status, const char* what) {
    if (status == HALCYRA_OK) return 0;
    fprintf(stderr, "embed-c: %s: %s\n", what, halcyra_last_error());
    return 1;
}

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ended = PTHREAD_COND_INITIALIZER;
static int done = 0;

static void on_complete(halcyra_player* player, void* user_data) {
    (void)player;
    (void)user_data;
    pthread_mutex_lock(&mutex);
    done = 1;
    pthread_cond_signal(&ended);
    pthread_mutex_unlock(&mutex);
}

static int play(halcyra_performance* performance) {
    halcyra_player* player = NULL;
    if (failed(halcyra_player_create(&player), "player")) return 1;
    int status = halcyra_player_set_completion_callback(player, on_complete, NULL);
    if (status == HALCYRA_OK) status = halcyra_player_play(player, performance);
    if (status == HALCYRA_OK) {
        pthread_mutex_lock(&mutex);
        while (!done) pthread_cond_wait(&ended, &mutex);
        pthread_mutex_unlock(&mutex);
    }
    /* The reason is the last call's: read it before the destroy, which clears it. */
    const int failure = failed(status, "play");
    halcyra_player_destroy(player);
    return failure;
}

/* Magnitude of one frequency in the left channel of n stereo frames (Goertzel's recurrence). */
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

static double frequency(int key) { return 440.0 * pow(2.0, (key - 69) / 12.0); }

static int check_render(halcyra_performance* performance) {
    double seconds = 0;
    if (failed(halcyra_performance_duration(performance, &seconds), "duration")) return 1;
    const size_t frames = (size_t)(seconds * RATE);
    float* audio = malloc(2 * frames * sizeof(float));
    size_t rendered = 0;
    int wrong = audio == NULL || failed(halcyra_performance_render(performance, audio, frames, &rendered), "render");
    if (!wrong && rendered != frames) {
        fprintf(stderr, "embed-c: %zu frames rendered, expected %zu\n", rendered, frames);
        wrong = 1;
    }
    const size_t window = (size_t)(STEP * RATE / 2);
    for (int i = 0; !wrong && i < NOTES; ++i) {
        const float* note = audio + 2 * (size_t)(i * STEP * RATE);
        const double own = strength(note, window, frequency(SCALE[i]));
        if (own < 2 * strength(note, window, frequency(SCALE[i] - 1)) ||
            own < 2 * strength(note, window, frequency(SCALE[i] + 1))) {
            fprintf(stderr, "embed-c: note %d does not sound key %d\n", i + 1, SCALE[i]);
            wrong = 1;
        }
    }
    free(audio);
    if (!wrong) printf("halcyra %s: %.2f s scale played and rendered from C\n", halcyra_version(), seconds);
    return wrong;
}

int main(void) {
    halcyra_instrument* piano = NULL;
    halcyra_performance* performance = NULL;
    if (failed(halcyra_instrument_create_piano(&piano), "piano")) return 1;
    int wrong = failed(halcyra_performance_create(&performance), "performance");
    for (int i = 0; !wrong && i < NOTES; ++i) {
        wrong = failed(halcyra_performance_add_note(performance, piano, i * STEP, STEP, SCALE[i], 90, NULL), "note");
    }
    if (!wrong) wrong = play(performance);
    if (!wrong) wrong = check_render(performance);
    halcyra_performance_destroy(performance);
    halcyra_instrument_destroy(piano);
    return wrong;
}
