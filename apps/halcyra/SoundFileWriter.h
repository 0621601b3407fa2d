#pragma once

#include "halcyra/OutputFormat.h"

#include <cstddef>
#include <string>

struct sf_private_tag;

namespace halcyra {

class OutputTarget;

// Writes interleaved float frames to an output target through libsndfile, in the target's
// format. Where the target cannot seek (a pipe, a terminal), a WAV file follows the streaming
// convention: its RIFF and data sizes are 0xFFFFFFFF, as no final size can be written back;
// FLAC and Ogg stream as they are; other formats are written to an unnamed temporary file and
// copied to the target by finish(). Values beyond full scale are clipped in PCM formats. No
// more frames are written than the format's header can declare (OutputFormat::maxFrames): a
// write past it fails, so that no file's header understates its length.
class SoundFileWriter {
public:
    SoundFileWriter(OutputTarget& target, const OutputFormat& format, int channels);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    void write(const float* interleaved, std::size_t frames);
    // Completes the file (header, trailing blocks); the target is then ready to commit.
    void finish();

private:
    [[noreturn]] void fail(const std::string& what) const;
    void writeStreamingWavHeader();
    void copySpoolToTarget();

    OutputTarget& _target;
    OutputFormat _format;
    int _channels;
    double _written = 0; // frames
    int _spool = -1; // the unnamed temporary file, when the target cannot take the format
    sf_private_tag* _file = nullptr;
};

} // namespace halcyra
