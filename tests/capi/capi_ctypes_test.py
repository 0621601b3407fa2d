"""The C interface from Python through ctypes, as a Python application would call it: the built-in
piano renders a C major chord, which must sound its three pitches for the notes' length plus the
release. Run: python3 capi_ctypes_test.py PATH/TO/libhalcyra.so"""
import ctypes
import math
import sys

RATE = 44100
OK = 0
ERROR_ARGUMENT = 2


def load(path):
    lib = ctypes.CDLL(path)
    handle = ctypes.c_void_p
    lib.halcyra_version.restype = ctypes.c_char_p
    lib.halcyra_last_error.restype = ctypes.c_char_p
    lib.halcyra_instrument_create_piano.argtypes = [ctypes.POINTER(handle)]
    lib.halcyra_instrument_destroy.argtypes = [handle]
    lib.halcyra_performance_create.argtypes = [ctypes.POINTER(handle)]
    lib.halcyra_performance_destroy.argtypes = [handle]
    lib.halcyra_performance_add_note.argtypes = [handle, handle, ctypes.c_double, ctypes.c_double, ctypes.c_int,
                                                 ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    lib.halcyra_performance_duration.argtypes = [handle, ctypes.POINTER(ctypes.c_double)]
    lib.halcyra_performance_render.argtypes = [handle, ctypes.POINTER(ctypes.c_float), ctypes.c_size_t,
                                               ctypes.POINTER(ctypes.c_size_t)]
    return lib


def strength(left, frequency):
    """Goertzel's recurrence: the magnitude of one frequency in the samples."""
    k = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for value in left:
        s1, s2 = value + k * s1 - s2, s1
    return math.sqrt(max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / len(left)


def key_frequency(key):
    return 440.0 * 2 ** ((key - 69) / 12)


def main():
    lib = load(sys.argv[1])
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what + " (last error: %r)" % lib.halcyra_last_error())

    check(lib.halcyra_version().decode().count(".") == 2, "a major.minor.patch version")
    piano = ctypes.c_void_p()
    performance = ctypes.c_void_p()
    check(lib.halcyra_instrument_create_piano(ctypes.byref(piano)) == OK, "the piano is built")
    check(lib.halcyra_performance_create(ctypes.byref(performance)) == OK, "a performance is made")
    for key in (60, 64, 67):
        sounds = ctypes.c_int(0)
        check(lib.halcyra_performance_add_note(performance, piano, 0.0, 1.0, key, 100, ctypes.byref(sounds)) == OK,
              "key %d is added" % key)
        check(sounds.value == 1, "key %d sounds" % key)
    check(lib.halcyra_performance_add_note(performance, piano, 0.0, 1.0, 200, 100, None) == ERROR_ARGUMENT,
          "key 200 is refused")
    check(b"key" in lib.halcyra_last_error(), "the refusal names the key")

    seconds = ctypes.c_double()
    check(lib.halcyra_performance_duration(performance, ctypes.byref(seconds)) == OK, "the duration is known")
    check(abs(seconds.value - 1.25) < 0.01, "one second of chord and the release: %f s" % seconds.value)

    frames = int(seconds.value * RATE) + 4096
    buffer = (ctypes.c_float * (2 * frames))()
    rendered = ctypes.c_size_t()
    check(lib.halcyra_performance_render(performance, buffer, frames, ctypes.byref(rendered)) == OK, "it renders")
    check(rendered.value == round(seconds.value * RATE), "rendered frames: %d" % rendered.value)
    check(all(v == 0.0 for v in buffer[2 * rendered.value:]), "silence past the end")

    left = buffer[0:RATE:2]  # the first half second, left channel
    in_chord = [strength(left, key_frequency(key)) for key in (60, 64, 67)]
    between = [strength(left, key_frequency(key)) for key in (62, 65, 70)]
    check(max(between) < min(in_chord) / 4,
          "C, E and G sound, D, F and Bb stay quiet: %s against %s" % (in_chord, between))

    # The lesson player from a note list: its status as a ctypes structure, its controls' refusals.
    class TransportStatus(ctypes.Structure):
        _fields_ = [("bar", ctypes.c_long), ("beat", ctypes.c_int), ("tick", ctypes.c_double),
                    ("seconds", ctypes.c_double), ("frame", ctypes.c_double),
                    ("quarters_per_minute", ctypes.c_double), ("tempo_factor", ctypes.c_double),
                    ("playing", ctypes.c_int), ("counting_in", ctypes.c_int), ("ended", ctypes.c_int),
                    ("looping", ctypes.c_int), ("loop_start", ctypes.c_double), ("loop_end", ctypes.c_double),
                    ("passes", ctypes.c_ulonglong), ("metronome", ctypes.c_int), ("transpose", ctypes.c_int),
                    ("right_muted", ctypes.c_int), ("left_muted", ctypes.c_int)]
    transport = ctypes.c_void_p()
    text = b"tempo 120 3/4\n0 1 C4\n1 1 E4\n2 1 G4\n"
    check(lib.halcyra_transport_create_from_note_list(piano, text, len(text), ctypes.byref(transport)) == OK,
          "a transport of a note list")
    lib.halcyra_transport_set_tempo.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double]
    lib.halcyra_transport_play.argtypes = [ctypes.c_void_p, ctypes.c_double]
    check(lib.halcyra_transport_set_tempo(transport, 0.5, -1.0) == OK, "half the tempo")
    check(lib.halcyra_transport_set_tempo(transport, 0.0, -1.0) == ERROR_ARGUMENT, "a tempo of 0 is refused")
    check(lib.halcyra_last_error() == b"Tempo factor must be 0.1 to 4.", "and says why")
    lib.halcyra_transport_set_hand_muted.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_double]
    check(lib.halcyra_transport_set_hand_muted(transport, 1, 1, -1.0) == OK, "the left hand muted")
    check(lib.halcyra_transport_play(transport, -1.0) == OK, "it plays")
    two_seconds = (ctypes.c_float * (2 * 2 * RATE))()
    check(lib.halcyra_transport_render(transport, two_seconds, 2 * RATE) == OK, "two seconds render")
    status = TransportStatus()
    check(lib.halcyra_transport_get_status(transport, ctypes.byref(status)) == OK, "its status")
    check(status.bar == 1 and status.beat == 3 and abs(status.seconds - 1.0) < 1e-9,
          "a second of score at half the tempo: bar %d beat %d, %f s" % (status.bar, status.beat, status.seconds))
    check(abs(status.quarters_per_minute - 60) < 1e-9 and status.playing, "60 quarters a minute, playing")
    check(status.left_muted and not status.right_muted, "the status tells the left hand muted, the right not")
    lib.halcyra_transport_destroy(transport)

    lib.halcyra_performance_destroy(performance)
    lib.halcyra_instrument_destroy(piano)
    for failure in failures:
        print("check failed:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
