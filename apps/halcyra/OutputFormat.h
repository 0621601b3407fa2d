#pragma once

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

    // bits: 0 for the default. rate: 0 for the format's default (44,100 Hz, Opus 48,000 Hz).
    static OutputFormat forFile(const std::string& name, int bits, bool isFloat, int rate);

    bool isWav() const;
    // Whether libsndfile writes the format to a descriptor that cannot seek.
    bool streams() const;
    // The largest magnitude a value keeps in the file; more is clipped.
    double fullScale() const;
};

} // namespace halcyra
