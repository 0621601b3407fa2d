#pragma once

#include <cmath>
#include <string>

namespace halcyra {

// The kind of sound file a render writes, told by the output's extension: .wav (16-bit PCM by
// default, 24-bit, or 32-bit float), .aiff/.aif (the same), .flac (16 or 24 bits), .ogg (Vorbis)
// and .opus (Opus in Ogg, where the installed libsndfile has it). A stream named without an
// extension (standard output "-", /dev/stdout, a FIFO) gets WAV. Anything else, or a choice the
// format cannot hold, is a UsageError.
struct OutputFormat {
    int format = 0;     // libsndfile's major format | subtype
    int rate = 44100;   // frames per second in the file
    int bits = 16;      // bits per value of PCM formats; 32 for float; 0 for lossy codecs
    bool isFloat = false;
    std::string label;  // "16-bit WAV", "Ogg Vorbis"
    double maxFrames = INFINITY; // the most frames the file's header can declare (sizedFor)

    // Header sizes that a WAV's 32-bit RIFF sizes and an AIFF's signed 32-bit FORM size leave
    // to the audio data, with room for the format and peak chunks libsndfile writes.
    static constexpr double RIFF_DATA_BYTES = 4294967295.0 - 4096;
    static constexpr double AIFF_DATA_BYTES = 2147483647.0 - 4096;
    // A FLAC stream's header counts its frames in 36 bits.
    static constexpr double FLAC_FRAMES = 68719476735.0;

    // bits: 0 for the default. rate: 0 for the format's default (44,100 Hz, Opus 48,000 Hz).
    static OutputFormat forFile(const std::string& name, int bits, bool isFloat, int rate);

    // The format that holds a file of `frames` frames of `channels`, `streaming` when it goes to a
    // pipe (a WAV then carries the streaming sizes 0xFFFFFFFF, which hold any length). A WAV
    // whose data would pass what its 32-bit sizes can declare is written as RF64 (EBU Tech 3306:
    // 64-bit sizes, as libsndfile writes and sox reads it); an AIFF or FLAC file beyond what its
    // header can declare is refused with an Error naming the file, the length and the limit.
    // Sets maxFrames, which the writer holds the file to.
    OutputFormat sizedFor(double frames, int channels, bool streaming, const std::string& name) const;

    bool isWav() const; // RF64 included
    // Whether libsndfile writes the format to a descriptor that cannot seek.
    bool streams() const;
    // The largest magnitude a value keeps in the file; more is clipped.
    double fullScale() const;
};

} // namespace halcyra
