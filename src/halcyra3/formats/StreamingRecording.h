#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/utils/ByteArray.h"

#include <cstdint>
#include <memory>
#include <span>

namespace halcyra {

class Sample;
class SoundFile;

/// A compressed recording (FLAC, Ogg Vorbis) that decodes itself as far as its readers reach:
/// its buffer in sample memory has the length the file's header declares from the start, and
/// its frames are decoded in order, a piece at a time, when a reader asks for them with
/// decodeTo() (or fill()). A note that sounds for a second decodes a second and a little more
/// of a ten-second recording, not all of it. Readers must ask before they read: frames past
/// decodedFrames() hold no sound yet.
///
/// A file that decodes to fewer frames than it declares (damaged or cut short) reads as
/// silence from where its sound ends; frames past the declared count are not kept.
class StreamingRecording final : public IDirectAccessSource {
public:
    /// Frames decoded at a time, and how far past a requested frame decoding goes (the wavetable
    /// read's neighbours of a frame).
    static constexpr std::uint64_t PIECE = 16384;
    static constexpr double READ_MARGIN = 1024;

    /// Opens the compressed file (its bytes are kept until it is decoded whole). Fails with
    /// SoundFile's error for bytes it cannot decode, and when the header declares no frame
    /// count, or more frames than maxBytes of sample memory hold.
    explicit StreamingRecording(ByteArray bytes, std::uint64_t maxBytes = UINT64_MAX);
    /// The same over bytes read in place, which must outlive the recording (a file carried in
    /// the program).
    explicit StreamingRecording(std::span<const std::uint8_t> carried, std::uint64_t maxBytes = UINT64_MAX);
    ~StreamingRecording() override;
    StreamingRecording(const StreamingRecording&) = delete;
    StreamingRecording& operator=(const StreamingRecording&) = delete;

    /// Decodes every frame before end plus READ_MARGIN (within the recording).
    void decodeTo(double end);
    /// Decodes the rest of the recording.
    void decodeAll() { decodeTo(frameCount()); }
    /// Frames decoded so far, from frame 0.
    double decodedFrames() const { return _decoded; }
    /// The buffer the frames are decoded into.
    const std::shared_ptr<Sample>& sample() const { return _sample; }

    /// The address of a frame of the buffer (decoded or not), counted from frame 0 as a Sample's.
    std::uint32_t getSamplePointer(double frame = 0) const override;
    /// Decodes count frames from the position on and advances the position.
    void useSample(double count) override;
    /// decodeTo(end); -1: all.
    void fill(double end = -1) override;
    /// The declared frame count.
    double frameCount() const override;
    AudioDescriptor descriptor() const override;

private:
    void open(std::span<const std::uint8_t> bytes, std::uint64_t maxBytes);

    std::unique_ptr<ByteArray> _bytes; // the compressed file when it was handed over, at a fixed address
    std::unique_ptr<SoundFile> _file;  // none once decoded whole
    std::shared_ptr<Sample> _sample;
    double _decoded = 0;
    double _position = 0;
};

} // namespace halcyra
