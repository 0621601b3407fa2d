#!/usr/bin/env python3
"""Writes the seed corpora of the note-list, score and instrument fuzz targets into
fuzz/corpus/<target>/: small files that reach every feature the readers know, from which
libFuzzer's mutations start. Run it again after changing a seed below; the output is kept in
the repository so that a fuzz run needs nothing but the corpus directory."""

import math
import shutil
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# The separator between an instrument document and each of its recordings in one fuzz input;
# the fuzz target names the recordings after it "1.wav", "2.wav", ...
RECORDING_SEPARATOR = b"\n--recording--\n"

NOTE_LISTS = {
    "scale.txt": "# a C major scale\n0 0.5 C4 80\n0.5 0.5 D4\n1 0.5 E4 90 normal\n1.5 0.5 F4 100 legato\n",
    "chord_ordinals.txt": "0\t1\t48\t100\n0\t1\t52\t100\n0\t1\t55\t100\n",
    "accidentals.txt": "0 0.25 F#1 64\n0.25 0.25 Db4 64 # a comment after a note\n0.5 0.25 C-1 1\n0.75 2 C8 127\n",
    "unordered_blank_lines.txt": "\n2 0.1 A0\n\n   # only a comment\n1 0.1 B7 0\n0 0.1 G#5 12 staccato\n",
    "long_notes.txt": "0 30 C2 100\n0.001 0.001 C7 100\n",
    "bad_line.txt": "0 1 C4\n1 -1 D4\n",
}


def wav(channels, rate, bits, frames, float_data=False, extensible=False, chunks=b""):
    """A WAV file of a decaying tone: PCM of 8 to 32 bits or 32-bit float, in the plain or the
    extensible header, with extra chunks before the data."""
    values = []
    for f in range(frames):
        for c in range(channels):
            values.append(0.8 * math.sin(2 * math.pi * 440 * f / rate + c) * math.exp(-f / frames))
    if float_data:
        data = struct.pack("<%df" % len(values), *values)
    elif bits == 8:
        data = bytes(int(round(v * 127)) + 128 for v in values)
    else:
        full = (1 << (bits - 1)) - 1
        width = bits // 8
        data = b"".join(int(round(v * full)).to_bytes(width, "little", signed=True) for v in values)
    width = bits // 8
    tag = 3 if float_data else 1
    if extensible:
        guid_tail = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * channels * width, channels * width, bits,
                          22, bits, (1 << channels) - 1)
        fmt += struct.pack("<H", tag) + guid_tail
    else:
        fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width, channels * width, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + chunks
    body += b"data" + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def zone(uri, root, low, high, extra=""):
    return (f"<zone><uri>{uri}</uri><rootPitch>{root}</rootPitch><lowPitch>{low}</lowPitch>"
            f"<highPitch>{high}</highPitch>{extra}</zone>")


def document(zones, head="<gain>4.5</gain><release>0.25</release>"):
    return (f'<?xml version="1.0"?><wavInstrumentSpecification version="1.0">{head}<zones>'
            + "".join(zones) + "</zones></wavInstrumentSpecification>").encode()


def instrument(doc, recordings):
    return doc + b"".join(RECORDING_SEPARATOR + r for r in recordings)


INSTRUMENTS = {
    "one_zone.bin": instrument(document([zone("1.wav", "C4", "A0", "C8")]), [wav(1, 44100, 16, 600)]),
    "loops_and_decay.bin": instrument(
        document([zone("1.wav", "C3", "A0", "B3", "<loopStart>100</loopStart><loopEnd>500</loopEnd>"
                       "<loopDecay>0.5</loopDecay><tuning>-12</tuning><gain>0.8</gain><start>10</start>"),
                  zone("2.wav", "C5", "C4", "C8", "<minVelocity>0</minVelocity><maxVelocity>80</maxVelocity>"),
                  zone("2.wav", "C5", "C4", "C8", "<minVelocity>81</minVelocity><maxVelocity>127</maxVelocity>")],
                 "<tuning>3</tuning><release>0.1</release>"),
        [wav(2, 44100, 24, 700), wav(2, 22050, 16, 400)]),
    "widths.bin": instrument(
        document([zone("1.wav", "C2", "A0", "B2"), zone("2.wav", "C4", "C3", "B4"), zone("3.wav", "C6", "C5", "C8"),
                  zone("4.wav", "C4", "C4", "C4", "<articulation>legato</articulation>")]),
        [wav(1, 44100, 8, 300), wav(1, 48000, 32, 300), wav(2, 44100, 32, 300, float_data=True),
         wav(2, 44100, 24, 300, extensible=True, chunks=b"LIST\x04\x00\x00\x00abcd")]),
    "extensible_float.bin": instrument(document([zone("1.wav", "C4", "A0", "C8")], "<release>0</release>"),
                                       [wav(1, 44100, 32, 500, float_data=True, extensible=True)]),
    "missing_recording.bin": instrument(document([zone("2.wav", "C4", "A0", "C8")]), [wav(1, 44100, 16, 100)]),
    # A richer piano: brightness over velocity and the soft pedal, release sounds, half pedal,
    # the strings' resonance and keys above the dampers.
    "grand_additions.bin": instrument(
        document([zone("1.wav", "C3", "A0", "B4", "<releaseUri>2.wav</releaseUri><loopStart>100</loopStart>"
                       "<loopEnd>500</loopEnd><loopDecay>0.5</loopDecay>"),
                  zone("1.wav", "C6", "C5", "C8", "<releaseUri>2.wav</releaseUri>")],
                 "<gain>4.5</gain><release>0.1</release><recordedVelocity>100</recordedVelocity>"
                 "<velocityBrightness>0.35</velocityBrightness><softPedalBrightness>-6</softPedalBrightness>"
                 "<releaseGain>-12</releaseGain><pedalResonance>-30</pedalResonance><halfPedal>1</halfPedal>"
                 "<damperHighPitch>E6</damperHighPitch>"),
        [wav(2, 44100, 16, 700), wav(2, 48000, 16, 200)]),
    "refused_additions.bin": instrument(
        document([zone("1.wav", "C4", "A0", "C8", "<releaseUri></releaseUri>")],
                 "<velocityBrightness>1e300</velocityBrightness><releaseGain>-9dB</releaseGain>"
                 "<halfPedal>yes</halfPedal><damperHighPitch>E</damperHighPitch>"),
        [wav(1, 44100, 16, 100)]),
}


def write(target, files):
    directory = CORPUS / target
    if directory.exists():
        shutil.rmtree(directory)
    directory.mkdir(parents=True)
    for name, content in files.items():
        (directory / name).write_bytes(content if isinstance(content, bytes) else content.encode())


def main():
    write("fuzz_notelist", NOTE_LISTS)
    scores = dict(NOTE_LISTS)
    for midi in sorted((CORPUS / "fuzz_midi").glob("*.mid")):
        scores[midi.name] = midi.read_bytes()
    write("fuzz_score", scores)
    write("fuzz_instrument", INSTRUMENTS)


if __name__ == "__main__":
    main()
