#!/usr/bin/env python3
"""Writes the example scores in examples/ from the notes entered below.

- prelude_c_major.txt: the first prelude of the Well-Tempered Clavier, book 1 (J. S. Bach,
  public domain), as a note list: each half bar breaks a five-note chord into the familiar
  sixteenth figure, the lowest note held for the half bar and the second from its second
  sixteenth on.
- minuet_in_g.mid: the Minuet in G from the Notebook for Anna Magdalena Bach (public domain),
  as a Standard MIDI File, format 1, two tracks, with a slight ritardando in its tempo map.

Run from the project's root: python3 tools/make_examples.py
"""
import struct

PRELUDE_CHORDS = [
    "C4 E4 G4 C5 E5", "C4 D4 A4 D5 F5", "B3 D4 G4 D5 F5", "C4 E4 G4 C5 E5",
    "C4 E4 A4 E5 A5", "C4 D4 F#4 A4 D5", "B3 D4 G4 D5 G5", "B3 C4 E4 G4 C5",
    "A3 C4 E4 G4 C5", "D3 A3 D4 F#4 C5", "G3 B3 D4 G4 B4", "G3 Bb3 E4 G4 C#5",
    "F3 A3 D4 A4 D5", "F3 Ab3 D4 F4 B4", "E3 G3 C4 G4 C5", "E3 F3 A3 C4 F4",
    "D3 F3 A3 C4 F4", "G2 D3 G3 B3 F4", "C3 E3 G3 C4 E4", "C3 G3 Bb3 C4 E4",
    "F2 F3 A3 C4 E4", "F#2 C3 A3 C4 Eb4", "Ab2 F3 B3 C4 D4", "G2 F3 G3 B3 D4",
    "G2 E3 G3 C4 E4", "G2 D3 G3 C4 F4", "G2 D3 G3 B3 F4", "G2 Eb3 A3 C4 F#4",
    "G2 E3 G3 C4 G4", "G2 D3 G3 C4 F4", "G2 D3 G3 B3 F4", "C2 C3 G3 Bb3 E4",
    "C2 C3 F3 A3 E4", "C2 B2 F3 G3 D4",
]
PRELUDE_SIXTEENTH = 0.22  # seconds


def prelude():
    lines = ["# Prelude in C major, BWV 846 (J. S. Bach), the first prelude of the Well-Tempered Clavier",
             "# onset duration pitch velocity   (seconds)"]
    t = 0.0
    s = PRELUDE_SIXTEENTH
    for bar, chord in enumerate(PRELUDE_CHORDS, start=1):
        n = chord.split()
        lines.append(f"# bar {bar}: {chord}")
        for half in range(2):
            start = t + half * 8 * s
            lines.append(f"{start:.3f} {8 * s:.3f} {n[0]} 70")
            lines.append(f"{start + s:.3f} {7 * s:.3f} {n[1]} 66")
            for i, pitch in enumerate([n[2], n[3], n[4], n[2], n[3], n[4]]):
                lines.append(f"{start + (2 + i) * s:.3f} {s * 1.1:.3f} {pitch} {74 if i % 3 == 0 else 68}")
        t += 16 * s
    lines.append("# bar 35: the closing chord")
    for pitch, velocity in [("C2", 72), ("C3", 70), ("E4", 66), ("G4", 66), ("C5", 70)]:
        lines.append(f"{t:.3f} {16 * s:.3f} {pitch} {velocity}")
    return "\n".join(lines) + "\n"


# Minuet in G: (pitch, beats) per voice; 3/4 time, beat = quarter note.
MINUET_RIGHT = """
D5 1 G4 .5 A4 .5 B4 .5 C5 .5 | D5 1 G4 1 G4 1 | E5 1 C5 .5 D5 .5 E5 .5 F#5 .5 | G5 1 G4 1 G4 1 |
C5 1 D5 .5 C5 .5 B4 .5 A4 .5 | B4 1 C5 .5 B4 .5 A4 .5 G4 .5 | F#4 1 G4 .5 A4 .5 B4 .5 G4 .5 | A4 3 |
D5 1 G4 .5 A4 .5 B4 .5 C5 .5 | D5 1 G4 1 G4 1 | E5 1 C5 .5 D5 .5 E5 .5 F#5 .5 | G5 1 G4 1 G4 1 |
C5 1 D5 .5 C5 .5 B4 .5 A4 .5 | B4 1 C5 .5 B4 .5 A4 .5 G4 .5 | A4 1 B4 .5 A4 .5 G4 .5 F#4 .5 | G4 3
"""
MINUET_LEFT = """
G3 2 A3 1 | B3 3 | C4 3 | B3 3 |
A3 3 | G3 3 | D4 1 B3 1 G3 1 | D4 1 D3 .5 C4 .5 B3 .5 A3 .5 |
B3 2 A3 1 | G3 1 B3 1 G3 1 | C4 3 | B3 1 C4 .5 B3 .5 A3 .5 G3 .5 |
A3 2 F#3 1 | G3 2 B3 1 | C4 1 D4 1 D3 1 | G3 2 G2 1
"""
NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
TICKS = 480


def midi_key(name):
    pc = NAMES[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        pc, rest = pc + 1, rest[1:]
    elif rest.startswith("b"):
        pc, rest = pc - 1, rest[1:]
    return pc + 12 * int(rest) + 12  # MIDI key 60 = C4


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes); written in tick order with delta times."""
    data = b""
    now = 0
    for tick, payload in sorted(events, key=lambda e: e[0]):
        data += vlq(tick - now) + payload
        now = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def voice(text, channel, velocity):
    tokens = text.replace("|", " ").split()
    events, tick = [], 0
    for name, beats in zip(tokens[0::2], tokens[1::2]):
        length = int(float(beats) * TICKS)
        key = midi_key(name)
        events.append((tick, bytes([0x90 | channel, key, velocity])))
        events.append((tick + length - 12, bytes([0x80 | channel, key, 0])))
        tick += length
    return events, tick


def minuet():
    right, end = voice(MINUET_RIGHT, 0, 84)
    left, _ = voice(MINUET_LEFT, 1, 64)
    tempo = []
    for bar, bpm in [(0, 112), (14, 104), (15, 92)]:  # a ritardando over the last two bars
        us = round(60_000_000 / bpm)
        tempo.append((bar * 3 * TICKS, b"\xff\x51\x03" + us.to_bytes(3, "big")))
    tempo.append((0, b"\xff\x58\x04\x03\x02\x18\x08"))  # 3/4
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, TICKS)
    return header + track(tempo) + track(right) + track(left)


def pedalled(path, bar_ticks, bars, channels):
    """The MIDI file (format 1) with a track of sustain pedalling added: down 1/16 of a bar after
    each bar starts, up where the next begins, as a legato pedal is played; a score for
    tools/bench-peers that keeps the pedal busy."""
    data = open(path, "rb").read()
    fmt, count, division = struct.unpack(">HHH", data[8:14])
    assert fmt == 1
    events = []
    for channel in channels:  # each channel that plays hears the one pedal
        status = bytes([0xB0 | channel, 0x40])
        for bar in range(bars):
            start = bar * bar_ticks
            events.append((start, status + b"\x00"))
            events.append((start + bar_ticks // 16, status + b"\x7f"))
        events.append((bars * bar_ticks, status + b"\x00"))
    return data[:10] + struct.pack(">HH", count + 1, division) + data[14:] + track(events)


if __name__ == "__main__":
    with open("bench/scores/gymnopedie_1-pedalled.mid", "wb") as f:
        f.write(pedalled("examples/gymnopedie_1.mid", 3 * 384, 48, (0, 1)))
    with open("examples/prelude_c_major.txt", "w") as f:
        f.write(prelude())
    with open("examples/minuet_in_g.mid", "wb") as f:
        f.write(minuet())
