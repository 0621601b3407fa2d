#ifndef HALCYRA_HALCYRA_C_H
#define HALCYRA_HALCYRA_C_H

/**
 * @file
 * @brief The engine's C interface, for applications written in C, Swift, Kotlin (JNI), Python
 * (ctypes, cffi) or any language that calls C.
 *
 * Objects are opaque handles made by a `_create` function and released by the matching
 * `_destroy`, which does nothing with NULL. Destroying a handle a second time is undefined, as
 * is free() twice: set your pointer to NULL after destroying it. Every other function returns an `int` status: HALCYRA_OK, or
 * one of the HALCYRA_ERROR_ codes, in which case halcyra_last_error() tells what went wrong and
 * output arguments hold nothing to rely on. No exception and no C++ type crosses this interface.
 *
 * Audio is stereo, 32-bit float, interleaved left then right, at 44,100 Hz unless an instrument
 * and its performances are made at another rate (the _at_rate functions: any whole rate from
 * 22,050 to 96,000 Hz, a phone's 48,000 among them). Keys are MIDI key
 * numbers (60 is middle C, 69 the A at 440 Hz); velocities run from 0 to 127. A performance
 * lasts at most 12 hours: a note or a score that would end later is refused. A frame count
 * whose buffer's byte size does not fit in a size_t (or would run past the end of memory) is
 * HALCYRA_ERROR_ARGUMENT.
 *
 * Threads: any function may be called from any thread but the audio device's real-time thread;
 * each takes the engine's one lock for its duration, so calls from several threads take turns.
 * A handle must not be destroyed while another thread still uses it. The completion callback
 * runs on the engine's own thread with the lock held.
 */

#include "halcyra/halcyra_export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The call succeeded. */
#define HALCYRA_OK 0
/** The engine refused the call: a bad document, score or recording, a device that failed. */
#define HALCYRA_ERROR_ENGINE 1
/** A NULL handle or pointer, or a number out of its range. */
#define HALCYRA_ERROR_ARGUMENT 2
/** The system ran out of memory. */
#define HALCYRA_ERROR_MEMORY 3
/** A live performance's event queue was full: the event lost its timing (not its effect, which comes at the next block). */
#define HALCYRA_ERROR_QUEUE_FULL 4

/** For the live key events: the event lands as it arrives, one block later on the output. */
#define HALCYRA_NOW (-1.0)

/** An instrument: a sampled piano, built once and shared by any number of performances. */
typedef struct halcyra_instrument halcyra_instrument;
/** A time line of notes, rendered offline or played by a player. */
typedef struct halcyra_performance halcyra_performance;
/** Plays one performance at a time on the default audio device. */
typedef struct halcyra_player halcyra_player;
/**
 * A live performance: keys pressed and released and the sustain pedal, as they come, sounded
 * through an instrument and mixed over an optional planned performance. It has no end.
 */
typedef struct halcyra_live halcyra_live;

/** The library's version, "major.minor.patch". */
HALCYRA_API const char* halcyra_version(void);

/**
 * What went wrong in the last call on this thread that failed; "" after a call that succeeded.
 * Valid until the next call on this thread.
 */
HALCYRA_API const char* halcyra_last_error(void);

/** Builds the eleven-recording piano carried inside the library (no file is read). */
HALCYRA_API int halcyra_instrument_create_piano(halcyra_instrument** instrument);
/**
 * Builds a built-in instrument by name (no file is read): "grand", the grand piano of thirty
 * recordings whose held notes live on as the piano rang, or "piano", the one
 * halcyra_instrument_create_piano builds. NULL is "grand", the default. Any other name fails
 * with HALCYRA_ERROR_ARGUMENT.
 */
HALCYRA_API int halcyra_instrument_create_builtin(const char* name, halcyra_instrument** instrument);
/**
 * Builds an instrument from a specification document on disk; the recordings it names lie in
 * the document's directory.
 */
HALCYRA_API int halcyra_instrument_create_from_file(const char* document_path, halcyra_instrument** instrument);
/**
 * Builds an instrument from the text of a specification document (`size` bytes) whose
 * recordings come later, one by one, through halcyra_instrument_add_recording: it plays at once,
 * and a zone sounds from the moment its recording has arrived (a download that goes on while
 * the keys already play). A text that is not a specification, or whose grand-piano additions
 * hold a value out of bounds, fails with HALCYRA_ERROR_ENGINE and makes no instrument;
 * halcyra_last_error() then names the element and its line, e.g. "The instrument specification
 * text, line 2: <halfPedal>: "yes" is not a whole number."
 */
HALCYRA_API int halcyra_instrument_create_from_document(const char* text, size_t size,
                                                         halcyra_instrument** instrument);
/**
 * Hands an instrument made by halcyra_instrument_create_from_document the file (`size` bytes:
 * WAV, FLAC or Ogg Vorbis) of a recording its document names: every zone naming it sounds from
 * then on (a zone's release sound: its key-ups sound the damper from then on). A recording that
 * already arrived is kept as it was. A file that is not readable fails with the reader's
 * message, and its zones stay silent.
 */
HALCYRA_API int halcyra_instrument_add_recording(halcyra_instrument* instrument, const char* name, const void* bytes,
                                                 size_t size);
/** How many recordings the instrument's zones name, their release sounds among them. */
HALCYRA_API int halcyra_instrument_recording_count(const halcyra_instrument* instrument, size_t* count);
/**
 * The recording at `index` (below the count: the zones' own recordings in the order the document
 * first names them, then their release sounds in the same order, each serving its zones' keys): its
 * name (valid until the next call on this instrument), the lowest and highest MIDI keys its
 * zones serve (0 and 127 for a zone without bounds), and whether it has arrived (1) or not (0).
 * Each out pointer may be NULL.
 */
HALCYRA_API int halcyra_instrument_recording_info(halcyra_instrument* instrument, size_t index, const char** name,
                                                  int* lowest_key, int* highest_key, int* arrived);
/**
 * Whether a MIDI key sounds at every velocity its zones serve (1), or not (0): no zone serves
 * it, or a recording of one has not arrived yet.
 */
HALCYRA_API int halcyra_instrument_key_ready(const halcyra_instrument* instrument, int key, int* ready);
/**
 * halcyra_instrument_create_builtin for an instrument whose notes sound at `rate` frames per
 * second (22050..96000, else HALCYRA_ERROR_ARGUMENT): the same notes at the same times, read
 * from the recordings at that rate with no conversion afterwards.
 */
HALCYRA_API int halcyra_instrument_create_builtin_at_rate(const char* name, int rate, halcyra_instrument** instrument);
/** halcyra_instrument_create_from_document for an instrument sounding at `rate` frames per second. */
HALCYRA_API int halcyra_instrument_create_from_document_at_rate(const char* text, size_t size, int rate,
                                                                halcyra_instrument** instrument);
/** halcyra_instrument_create_from_file for an instrument sounding at `rate` frames per second. */
HALCYRA_API int halcyra_instrument_create_from_file_at_rate(const char* document_path, int rate,
                                                            halcyra_instrument** instrument);
/** The frames per second the instrument's notes sound at. */
HALCYRA_API int halcyra_instrument_rate(const halcyra_instrument* instrument, int* rate);
/**
 * Sets how the instrument's keys are tuned: "equal" (equal temperament, every instrument's
 * default) or "stretched" (octaves stretched as a tuner stretches a piano's, about 30 cents
 * flat at A0 and 30 sharp at C8, A4 unchanged). Notes added from then on sound in it; any other
 * name fails with HALCYRA_ERROR_ARGUMENT.
 */
HALCYRA_API int halcyra_instrument_set_tuning(halcyra_instrument* instrument, const char* tuning);
/** Releases an instrument; performances made with it keep what they need. */
HALCYRA_API void halcyra_instrument_destroy(halcyra_instrument* instrument);

/** Makes an empty performance at 44,100 Hz. */
HALCYRA_API int halcyra_performance_create(halcyra_performance** performance);
/**
 * Makes an empty performance rendering `rate` frames per second (22050..96000); its notes come
 * from instruments of that rate (halcyra_performance_add_note refuses others with
 * HALCYRA_ERROR_ARGUMENT). Performances made from scores take their instrument's rate.
 */
HALCYRA_API int halcyra_performance_create_at_rate(int rate, halcyra_performance** performance);
/**
 * Makes a performance of a Standard MIDI File held in memory (format 0 or 1, sustain pedal
 * honoured), its notes realized by the instrument; `speed` 0.5 plays at half speed. A file
 * that would last longer than 12 hours at that speed is refused (HALCYRA_ERROR_ENGINE). Where
 * the instrument has sympathetic strings (the grand piano), the strings the file's sustain pedal
 * frees ring under its notes wherever the performance is rendered, played or accompanies.
 */
HALCYRA_API int halcyra_performance_create_from_midi(const halcyra_instrument* instrument, const void* bytes,
                                                     size_t length, double speed,
                                                     halcyra_performance** performance);
/**
 * Makes a performance of a score file: a Standard MIDI File (.mid, .midi) or a note list (.txt,
 * one note a line: onset, duration, pitch, velocity), its sustain pedal as for
 * halcyra_performance_create_from_midi.
 */
HALCYRA_API int halcyra_performance_create_from_score_file(const halcyra_instrument* instrument, const char* path,
                                                           double speed, halcyra_performance** performance);
/** Releases a performance; a player still playing it keeps it until it stops. */
HALCYRA_API void halcyra_performance_destroy(halcyra_performance* performance);

/**
 * Adds one note: onset and duration in seconds (onset >= 0, duration > 0), a MIDI key and a
 * velocity (0..127); a note must end within 12 hours. A key the instrument has no recording for (outside 21..108 for the piano)
 * stays silent; `sounds`, when not NULL, tells whether the note sounds.
 */
HALCYRA_API int halcyra_performance_add_note(halcyra_performance* performance, const halcyra_instrument* instrument,
                                             double onset, double duration, int key, int velocity, int* sounds);
/** How long the performance lasts in seconds, from frame 0 to the end of its last sound. */
HALCYRA_API int halcyra_performance_duration(const halcyra_performance* performance, double* seconds);
/**
 * Renders the next `frames` frames of the performance (2 * frames floats) into `out`, going on
 * from where the previous render ended. Past the end the frames are silent; `rendered`, when not
 * NULL, receives how many of the frames lie before the end.
 */
HALCYRA_API int halcyra_performance_render(halcyra_performance* performance, float* out, size_t frames,
                                           size_t* rendered);
/** Starts rendering again from frame 0. */
HALCYRA_API int halcyra_performance_rewind(halcyra_performance* performance);

/**
 * Called once when a played performance has been played out (not when it is stopped). Runs on
 * the engine's thread with the engine lock held: it may call the halcyra_player_ functions but
 * must not destroy the player.
 */
typedef void (*halcyra_completion_callback)(halcyra_player* player, void* user_data);

/** Makes a player on the default audio device; the device opens at the first play. */
HALCYRA_API int halcyra_player_create(halcyra_player** player);
/** Stops whatever plays and releases the player. */
HALCYRA_API void halcyra_player_destroy(halcyra_player* player);
/**
 * Stops whatever plays, then plays the performance from its start. Notes added while it plays
 * sound if they fall within the length the performance had when play was called.
 */
HALCYRA_API int halcyra_player_play(halcyra_player* player, halcyra_performance* performance);
/** Holds the playback; the device carries silence until halcyra_player_resume. */
HALCYRA_API int halcyra_player_pause(halcyra_player* player);
/** Goes on after halcyra_player_pause. */
HALCYRA_API int halcyra_player_resume(halcyra_player* player);
/** Ends the playback; the completion callback is not called. */
HALCYRA_API int halcyra_player_stop(halcyra_player* player);
/** Seconds of the current performance played so far. */
HALCYRA_API int halcyra_player_position(const halcyra_player* player, double* seconds);
/** Sets (or, with NULL, clears) the function called when a performance has been played out. */
HALCYRA_API int halcyra_player_set_completion_callback(halcyra_player* player, halcyra_completion_callback callback,
                                                       void* user_data);

/**
 * Plays a live performance on the device until stopped; key events sound as they arrive.
 * The completion callback is never called for it.
 */
HALCYRA_API int halcyra_player_play_live(halcyra_player* player, halcyra_live* live);

/**
 * Makes a live performance of the instrument, nothing sounding, at the instrument's rate; its
 * frames, and the frames its key events name, are frames of that rate.
 *
 * The key functions (halcyra_live_note_on, halcyra_live_note_off, halcyra_live_pedal) differ
 * from every other function here: they never take the engine lock, never allocate and never
 * block, so any thread may call them at any time, a MIDI input callback included. Their `frame`
 * is HALCYRA_NOW (the event lands as it arrives, one block later on the output, keeping the
 * timing it was played with) or a frame of the live performance's output, 0 being its first;
 * a frame already rendered lands at the start of the next block.
 */
HALCYRA_API int halcyra_live_create(const halcyra_instrument* instrument, halcyra_live** live);
/** Releases a live performance; a player still playing it keeps it until it stops. */
HALCYRA_API void halcyra_live_destroy(halcyra_live* live);
/**
 * Presses a key (MIDI key 0..127) with a velocity (0..127; 0 releases the key).
 * HALCYRA_ERROR_QUEUE_FULL when the queue was full: the key still goes down, at the next block.
 * While a transport accompanies the live performance (halcyra_live_set_accompaniment_transport)
 * and waits for the pianist (halcyra_transport_set_wait), the key counts for its wait too, at the
 * same frame; HALCYRA_ERROR_QUEUE_FULL also when the wait's queue was full (the key sounds).
 */
HALCYRA_API int halcyra_live_note_on(halcyra_live* live, int key, int velocity, double frame);
/**
 * Releases a key; HALCYRA_ERROR_QUEUE_FULL when the queue was full: the key still comes up, at
 * the next block. Counts for an accompanying transport's wait as halcyra_live_note_on does.
 */
HALCYRA_API int halcyra_live_note_off(halcyra_live* live, int key, double frame);
/** Puts the sustain pedal down (non-zero) or lifts it (0). */
HALCYRA_API int halcyra_live_pedal(halcyra_live* live, int down, double frame);
/**
 * Sets the sustain pedal to a MIDI controller 64 value, 0 (up) to 127 (down): in between, an
 * instrument whose dampers follow the pedal's depth (the grand piano) damps partly (half
 * pedal: fully up at 16 and below, fully down at 112 and above); any other takes 64 and above as
 * down. A value outside 0..127 fails with HALCYRA_ERROR_ARGUMENT. A key function, as
 * halcyra_live_pedal is.
 */
HALCYRA_API int halcyra_live_pedal_value(halcyra_live* live, int value, double frame);
/**
 * Mixes a planned performance under the keys from the next block on, from its start (to play
 * along with a piece); NULL removes it. It sounds until its frames run out.
 */
HALCYRA_API int halcyra_live_set_accompaniment(halcyra_live* live, halcyra_performance* performance);
/** Renders the next `frames` frames (2 * frames floats) of the live performance into `out`. */
HALCYRA_API int halcyra_live_render(halcyra_live* live, float* out, size_t frames);
/**
 * Renders the next `frames` frames of the live performance as two arrays of `frames` floats,
 * the left channel into `left` and the right into `right` (planar, as web audio takes them).
 */
HALCYRA_API int halcyra_live_render_planar(halcyra_live* live, float* left, float* right, size_t frames);
/**
 * How many voices sound (keys held, held by the pedal, fading out) as of the last frame
 * rendered.
 */
HALCYRA_API int halcyra_live_voices(const halcyra_live* live, int* voices);
/**
 * Sets the most voices that sound at once (at least 1; 256 at first). A key struck beyond it
 * takes the place of the voice to go first, which fades out over 5 ms: the one released longest
 * ago, else the oldest the pedal holds, else the oldest held key. It takes effect at the next key
 * struck. Like the key functions, any thread may call it at any time.
 */
HALCYRA_API int halcyra_live_set_polyphony(halcyra_live* live, int voices);
/** The most voices that sound at once, as set. */
HALCYRA_API int halcyra_live_polyphony(const halcyra_live* live, int* voices);

/*
 * The lesson player: a score played on a clock that can change pace, jump and loop while it plays: a tempo factor,
 * seeks, gapless loops, gain and mute by hand, track and channel, transposition, a metronome and
 * a count-in. Each note starts when the score clock reaches its onset and is released when it
 * reaches its end; played untouched it sounds as halcyra_performance_create_from_midi does at
 * speed 1.
 *
 * The controls (play, pause, stop, the set_ and seek_ functions) never take the engine lock,
 * never block and allocate nothing unless they fail, so any thread may call them, also while the
 * transport renders. Each takes an output `frame` to act at (0 is the transport's first frame
 * rendered) or HALCYRA_NOW (the start of the next block). A control the transport cannot meet
 * (a tempo of 0, a loop past the piece) fails with HALCYRA_ERROR_ARGUMENT and changes nothing;
 * HALCYRA_ERROR_QUEUE_FULL when its queue was full (the control is dropped).
 * halcyra_transport_get_status and halcyra_transport_poll_event are lock-free too.
 */

/** A score on the lesson player's clock. */
typedef struct halcyra_transport halcyra_transport;

/** A hand, for halcyra_transport_set_hand_gain and halcyra_transport_set_track_hand. */
#define HALCYRA_HAND_RIGHT 0
/** The left hand. */
#define HALCYRA_HAND_LEFT 1

/** Event types of halcyra_transport_event: a bar begins. */
#define HALCYRA_EVENT_BAR 0
/** A loop wrapped to its start. */
#define HALCYRA_EVENT_LOOP 1
/** The piece played to its end. */
#define HALCYRA_EVENT_END 2
/** A score note started sounding. */
#define HALCYRA_EVENT_NOTE_ON 3
/** A score note was released. */
#define HALCYRA_EVENT_NOTE_OFF 4
/** The score stops to wait for the pianist: one event for each note awaited (its key and index). */
#define HALCYRA_EVENT_WAIT 5
/** The wait ends: the pianist held the chord (or a pause, stop or seek ended it). */
#define HALCYRA_EVENT_GO_ON 6

/** Where the transport stands, as of the last block it rendered. */
typedef struct halcyra_transport_status {
    long bar;                  /**< bar number from 1; during a count-in below 0 (-2, -1 for two bars) */
    int beat;                  /**< beat of the bar, from 1 */
    double tick;               /**< the score's musical time */
    double seconds;            /**< score seconds, at the score's own tempo */
    double frame;              /**< output frames rendered so far */
    double quarters_per_minute; /**< the tempo in force: the score's tempo times the factor */
    double tempo_factor;       /**< as set */
    int playing;               /**< non-zero while playing (or counting in) */
    int counting_in;           /**< non-zero during a count-in */
    int ended;                 /**< non-zero once the piece played to its end */
    int looping;               /**< non-zero while a loop is set */
    double loop_start;         /**< score seconds of the loop, when looping */
    double loop_end;           /**< score seconds where the loop wraps */
    unsigned long long passes; /**< loop wraps so far */
    int metronome;             /**< non-zero while the metronome clicks */
    int transpose;             /**< semitones */
    int right_muted;           /**< non-zero while the right hand is muted (halcyra_transport_set_hand_muted) */
    int left_muted;            /**< non-zero while the left hand is muted */
} halcyra_transport_status;

/** One event of the transport's time line. */
typedef struct halcyra_transport_event {
    int type;       /**< HALCYRA_EVENT_BAR, _LOOP, _END, _NOTE_ON, _NOTE_OFF, _WAIT or _GO_ON */
    long bar;       /**< the bar that begins, that a loop wraps to, or (WAIT) that is waited in */
    int key;        /**< NOTE_ON, NOTE_OFF, WAIT: the MIDI key that sounds (or is awaited), transposed */
    long long note; /**< NOTE_ON, NOTE_OFF, WAIT: the note's index in the score (ordered by onset) */
    double frame;   /**< the output frame where it happened */
} halcyra_transport_event;

/** A transport of a Standard MIDI File held in memory (its tempo map, time signatures, tracks). */
HALCYRA_API int halcyra_transport_create_from_midi(const halcyra_instrument* instrument, const void* bytes,
                                                   size_t length, halcyra_transport** transport);
/**
 * A transport of a note list (`onset duration pitch [velocity [articulation]]` a line, in
 * seconds); a first line `tempo BPM [N/D]` sets the tempo and meter, else 60 quarters a minute in 4/4.
 */
HALCYRA_API int halcyra_transport_create_from_note_list(const halcyra_instrument* instrument, const char* text,
                                                        size_t length, halcyra_transport** transport);
/** The metronome alone, without end: beats a minute (10 to 1000) of the meter numerator/denominator. */
HALCYRA_API int halcyra_transport_create_metronome(double beats_per_minute, int numerator, int denominator,
                                                   halcyra_transport** transport);
/** Releases a transport; a player or live performance still playing it keeps it until it stops. */
HALCYRA_API void halcyra_transport_destroy(halcyra_transport* transport);

/** Starts or resumes playback (after a count-in, when one is set). */
HALCYRA_API int halcyra_transport_play(halcyra_transport* transport, double frame);
/** Pauses: the clock stands still, sounding notes are released. */
HALCYRA_API int halcyra_transport_pause(halcyra_transport* transport, double frame);
/** Stops: sounding notes fade within 10 ms and the score returns to its start. */
HALCYRA_API int halcyra_transport_stop(halcyra_transport* transport, double frame);
/** The tempo factor, 0.1 to 4 (1: the score's own tempo); a change is stepped, at `frame`. */
HALCYRA_API int halcyra_transport_set_tempo(halcyra_transport* transport, double factor, double frame);
/** The tempo of a metronome alone, in beats a minute (10 to 1000). */
HALCYRA_API int halcyra_transport_set_bpm(halcyra_transport* transport, double beats_per_minute, double frame);
/** Moves to score seconds (0 to the piece's end): sounding notes fade within 10 ms. */
HALCYRA_API int halcyra_transport_seek_seconds(halcyra_transport* transport, double seconds, double frame);
/** Moves to a number of quarter notes from the start. */
HALCYRA_API int halcyra_transport_seek_beats(halcyra_transport* transport, double quarters, double frame);
/** Moves to a bar (from 1) and a beat of it (from 1; fractions are parts of the beat). */
HALCYRA_API int halcyra_transport_seek_bar(halcyra_transport* transport, long bar, double beat, double frame);
/** Loops bars first to last, both included: the next pass starts on the frame after the last. */
HALCYRA_API int halcyra_transport_set_loop_bars(halcyra_transport* transport, long first, long last, double frame);
/** Loops score seconds from `from` to `to` (from < to, within the piece). */
HALCYRA_API int halcyra_transport_set_loop_seconds(halcyra_transport* transport, double from, double to,
                                                   double frame);
/** Ends the loop: the piece plays on. */
HALCYRA_API int halcyra_transport_clear_loop(halcyra_transport* transport, double frame);
/** The gain of a hand (HALCYRA_HAND_RIGHT or _LEFT), -100 to 20 dB, ramped over 5 ms. */
HALCYRA_API int halcyra_transport_set_hand_gain(halcyra_transport* transport, int hand, double decibels,
                                                double frame);
/** Mutes a hand (non-zero) or unmutes it, ramped over 5 ms. */
HALCYRA_API int halcyra_transport_set_hand_muted(halcyra_transport* transport, int hand, int muted, double frame);
/** The gain of a MIDI file's track (0 is the first), -100 to 20 dB. */
HALCYRA_API int halcyra_transport_set_track_gain(halcyra_transport* transport, int track, double decibels,
                                                 double frame);
/** Mutes a track or unmutes it. */
HALCYRA_API int halcyra_transport_set_track_muted(halcyra_transport* transport, int track, int muted, double frame);
/** The gain of a MIDI channel (0 to 15), -100 to 20 dB. */
HALCYRA_API int halcyra_transport_set_channel_gain(halcyra_transport* transport, int channel, double decibels,
                                                   double frame);
/** Mutes a channel or unmutes it. */
HALCYRA_API int halcyra_transport_set_channel_muted(halcyra_transport* transport, int channel, int muted,
                                                    double frame);
/** The hand that plays a track's notes, for notes that start after it. */
HALCYRA_API int halcyra_transport_set_track_hand(halcyra_transport* transport, int track, int hand, double frame);
/** Transposition, -48 to 48 semitones, for notes that start after it. */
HALCYRA_API int halcyra_transport_set_transpose(halcyra_transport* transport, int semitones, double frame);
/** The metronome on (non-zero) or off. */
HALCYRA_API int halcyra_transport_set_metronome(halcyra_transport* transport, int on, double frame);
/** The metronome's gain, -100 to 20 dB (-10 at first). */
HALCYRA_API int halcyra_transport_set_metronome_gain(halcyra_transport* transport, double decibels, double frame);
/** Clicks a beat, 1 to 8 (3 in 6/8 clicks its eighths). */
HALCYRA_API int halcyra_transport_set_subdivisions(halcyra_transport* transport, int clicks, double frame);
/** Bars of clicks (0 to 16) before playback starts and, when every_pass is non-zero, before each loop pass. */
HALCYRA_API int halcyra_transport_set_count_in(halcyra_transport* transport, int bars, int every_pass, double frame);
/**
 * The beats' clicks: a letter a beat, X accented, x plain, . silent (empty: the downbeat accented).
 * HALCYRA_ERROR_QUEUE_FULL, saying so, while another thread sets a pattern or the transport takes
 * one up at that moment: the pattern is dropped; call again.
 */
HALCYRA_API int halcyra_transport_set_accent_pattern(halcyra_transport* transport, const char* pattern);
/** Where the transport stands, as of the last block it rendered. */
HALCYRA_API int halcyra_transport_get_status(const halcyra_transport* transport, halcyra_transport_status* status);
/** The next event into `event` and 1 into `got`, or 0 into `got` when none waits. One thread at a time. */
HALCYRA_API int halcyra_transport_poll_event(halcyra_transport* transport, halcyra_transport_event* event, int* got);
/** Non-zero into `finished` once the piece has played to its end and nothing sounds. */
HALCYRA_API int halcyra_transport_finished(const halcyra_transport* transport, int* finished);
/** Renders the next `frames` frames (2 * frames interleaved floats) of the transport into `out`. */
HALCYRA_API int halcyra_transport_render(halcyra_transport* transport, float* out, size_t frames);
/** Renders the next `frames` frames as two arrays, the left channel and the right. */
HALCYRA_API int halcyra_transport_render_planar(halcyra_transport* transport, float* left, float* right,
                                                size_t frames);
/** Plays the transport on the player's device, replacing what it played; it has no end of its own. */
HALCYRA_API int halcyra_player_play_transport(halcyra_player* player, halcyra_transport* transport);
/** Mixes the transport under the live performance's keys from the next block on (play-along); NULL removes it. */
HALCYRA_API int halcyra_live_set_accompaniment_transport(halcyra_live* live, halcyra_transport* transport);

/**
 * @name Practising with the pianist
 * Wait mode: the transport stops at each next chord of the hands practised (their notes that start
 * within 30 ms of score time of each other) until every key of it is held, and goes on from the
 * frame the last key came down; the other hand and the metronome wait too, sounding notes keep
 * sounding. Keys reach it through halcyra_transport_wait_key, on the transport's frames, or as
 * the keys of a live performance the transport accompanies (halcyra_live_note_on, _note_off: a
 * key's frame of the live performance counts at the transport's frame that renders with it, the
 * transport counting its frames from the block it joined the live performance in). Keys played while the transport does not wait are not counted. Timing: halcyra_timing judges each key against the score's notes, on a thread of its own.
 * @{
 */

/** Both hands, for halcyra_transport_set_wait. */
#define HALCYRA_HANDS_BOTH 2
/** No waiting, for halcyra_transport_set_wait. */
#define HALCYRA_WAIT_OFF (-1)

/** Waits for HALCYRA_HAND_RIGHT, _LEFT, HALCYRA_HANDS_BOTH, or no more (HALCYRA_WAIT_OFF), from the next block. */
HALCYRA_API int halcyra_transport_set_wait(halcyra_transport* transport, int hands);
/**
 * A key of the pianist down (velocity 1 to 127) or up (velocity 0) at an output frame of the
 * transport, or HALCYRA_NOW (the start of the next block). Lock-free, any thread. Not counted
 * (HALCYRA_OK) while the transport does not wait; a live performance the transport accompanies
 * hands its keys on by itself.
 */
HALCYRA_API int halcyra_transport_wait_key(halcyra_transport* transport, int key, int velocity, double frame);
/** While waiting, the awaited notes sound at `decibels` (-60 to 0) after `delay_seconds` (0 to 60); off by default. */
HALCYRA_API int halcyra_transport_set_wait_hint(halcyra_transport* transport, int on, double delay_seconds,
                                                double decibels, double frame);
/** Whether the transport waits now, and (keys[k] non-zero) the MIDI keys it waits for; lock-free. */
HALCYRA_API int halcyra_transport_get_awaited(const halcyra_transport* transport, int* waiting,
                                              unsigned char keys[128]);

/** Timing feedback, judging a pianist's keys against a score's notes. */
typedef struct halcyra_timing halcyra_timing;

/** A score note to be played. */
typedef struct halcyra_timing_note {
    long long index;  /**< the note's index in the score */
    long bar;         /**< its bar, from 1 */
    double beat;      /**< its beat in the bar, from 1 */
    int key;          /**< MIDI key */
    double velocity;  /**< the score's velocity */
    int hand;         /**< HALCYRA_HAND_RIGHT or HALCYRA_HAND_LEFT */
    double due_frame; /**< the output frame at which the accompaniment sounds it */
} halcyra_timing_note;

/** A key played for a note (offset_ms: played minus due, negative early). */
#define HALCYRA_TIMING_PLAYED 0
/** A key with no note of its key within the window. */
#define HALCYRA_TIMING_WRONG 1
/** A note the clock passed, window and all, with no key. */
#define HALCYRA_TIMING_MISSED 2

/** One judgement. */
typedef struct halcyra_timing_event {
    int type;                 /**< HALCYRA_TIMING_PLAYED, _WRONG or _MISSED */
    halcyra_timing_note note; /**< PLAYED, MISSED: the note */
    int played_key;           /**< PLAYED, WRONG: the key */
    double played_velocity;   /**< PLAYED, WRONG: its velocity */
    double played_frame;      /**< PLAYED, WRONG: the output frame where it landed */
    double heard_frame;       /**< PLAYED, WRONG: the frame heard as it was pressed (landed less the latency) */
    double offset_ms;         /**< PLAYED: heard frame minus due frame, in milliseconds */
    long bar;                 /**< the bar it counts in */
} halcyra_timing_event;

/** Figures of a bar or the take. */
typedef struct halcyra_timing_figures {
    size_t notes;                        /**< notes decided: played or missed */
    size_t played;                       /**< notes a key was played for */
    size_t missed;                       /**< notes the clock passed with no key */
    size_t wrong;                        /**< keys of no note */
    double mean_offset_ms;               /**< of the played notes */
    double spread_ms;                    /**< their standard deviation */
    double within_30_ms;                 /**< share of the played notes within +-30 ms (0 to 1) */
    double within_60_ms;                 /**< within +-60 ms */
    double mean_velocity;                /**< of the keys played for notes */
    double mean_score_velocity;          /**< of their notes */
} halcyra_timing_figures;

/** Called on the timing's own thread with each judgement as it is made. */
typedef void (*halcyra_timing_callback)(const halcyra_timing_event* event, void* user_data);

/**
 * Timing feedback on an output of `rate` frames a second (the transport's or the live
 * performance's): keys land `latency_frames` after the frame the pianist heard as they pressed
 * them (the output's latency); a key matches the nearest unmatched note of its key within
 * `window_ms` (0 for 200). The callback (may be NULL) runs on a thread of the timing's own.
 */
HALCYRA_API int halcyra_timing_create(double rate, double latency_frames, double window_ms,
                                      halcyra_timing_callback callback, void* user_data, halcyra_timing** timing);
/**
 * The same, judging on the caller's thread instead of one of its own (for a platform without
 * threads, such as a web page's audio worklet): halcyra_timing_poll judges, and the callback runs
 * within it and within halcyra_timing_finish.
 */
HALCYRA_API int halcyra_timing_create_polled(double rate, double latency_frames, double window_ms,
                                             halcyra_timing_callback callback, void* user_data,
                                             halcyra_timing** timing);
/** A polled timing judges what has come in, as of halcyra_timing_advance's frame; its callback runs now. */
HALCYRA_API int halcyra_timing_poll(halcyra_timing* timing);
/** Stops the timing's thread (what is undecided is dropped) and releases it. */
HALCYRA_API void halcyra_timing_destroy(halcyra_timing* timing);
/** A note to be judged. */
HALCYRA_API int halcyra_timing_add_note(halcyra_timing* timing, const halcyra_timing_note* note);
/**
 * A note the transport stopped for and waits for (a HALCYRA_EVENT_WAIT's note, due at its frame:
 * halcyra_transport_get_note gives it). Hand the note's start (its HALCYRA_EVENT_NOTE_ON) to
 * halcyra_timing_add_note as for any note: the two are one note. It is due where the score
 * stopped, so its offset tells how long after that frame the key was heard (a key struck with the
 * beat is on time, one the score waited for is late by the wait less the latency); it is not
 * missed while the score waits, and the first key of its key claims it however late.
 */
HALCYRA_API int halcyra_timing_await_note(halcyra_timing* timing, const halcyra_timing_note* note);
/**
 * The transport's score note `index`, due at `due_frame` (a HALCYRA_EVENT_NOTE_ON's note and frame),
 * judged at the score's own key. Under a transposition, take the note with
 * halcyra_transport_get_note, set its `key` to the event's, and hand it to halcyra_timing_add_note.
 */
HALCYRA_API int halcyra_timing_add_transport_note(halcyra_timing* timing, const halcyra_transport* transport,
                                                  long long index, double due_frame);
/**
 * The transport's score note `index` as a note to be judged, due at `due_frame` (its bar, beat,
 * key, velocity, hand). Its key is the score's: under a transposition, set it to the key of the
 * event that started the note (the key that sounds).
 */
HALCYRA_API int halcyra_transport_get_note(const halcyra_transport* transport, long long index, double due_frame,
                                           halcyra_timing_note* note);
/** A key struck (velocity 1 to 127) landing at output `frame`. Lock-free, any thread. */
HALCYRA_API int halcyra_timing_key(halcyra_timing* timing, int key, int velocity, double frame);
/** No key will land before `frame` any more (the output rendered so far): notes passed are missed. Lock-free. */
HALCYRA_API int halcyra_timing_advance(halcyra_timing* timing, double frame);
/** The take is over: everything is judged, and the callback has had every judgement when it returns. */
HALCYRA_API int halcyra_timing_finish(halcyra_timing* timing);
/** The figures so far: of the take (`bar` 0) or of one bar (`found` 0 when it has none). */
HALCYRA_API int halcyra_timing_get_figures(const halcyra_timing* timing, long bar, halcyra_timing_figures* figures,
                                           int* found);
/** @} */


#ifdef __cplusplus
}
#endif

#endif
