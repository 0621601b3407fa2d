#include "halcyra3/formats/StreamingRecording.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace halcyra {

StreamingRecording::StreamingRecording(ByteArray bytes, std::uint64_t maxBytes)
    : _bytes(std::make_unique<ByteArray>(std::move(bytes))) {
    open(std::span<const std::uint8_t>(_bytes->data(), _bytes->length()), maxBytes);
}

StreamingRecording::StreamingRecording(std::span<const std::uint8_t> carried, std::uint64_t maxBytes) {
    open(carried, maxBytes);
}

void StreamingRecording::open(std::span<const std::uint8_t> bytes, std::uint64_t maxBytes) {
    _file = std::make_unique<SoundFile>(bytes);
    const std::uint64_t frames = _file->declaredFrames();
    const std::uint64_t frameBytes = std::uint64_t{_file->channels()} * sizeof(float);
    if (frames == 0) {
        throw Error("Cannot decode sound: the file declares no frame count to decode into.");
    }
    if (frames > maxBytes / frameBytes) {
        throw Error("The sound's frames need more than the " + std::to_string(maxBytes) +
                    " bytes of sample memory that are left.");
    }
    // Not cleared: every frame is written by the decoder (or as silence past a damaged end)
    // before a reader asks for it.
    _sample = std::make_shared<Sample>(AudioDescriptor(_file->rate(), _file->channels()), static_cast<double>(frames),
                                       false);
}

StreamingRecording::~StreamingRecording() = default;

void StreamingRecording::decodeTo(double end) {
    const double frames = frameCount();
    const double target = std::min(frames, std::ceil(end) + READ_MARGIN);
    // One piece of decoded floats on its way into sample memory, shared by the recordings a
    // thread decodes: a piano's thirty half-decoded recordings would each hold one otherwise.
    thread_local ByteArray piece;
    const std::size_t pieceBytes = PIECE * std::size_t{_sample->descriptor().channels()} * sizeof(float);
    if (piece.length() < pieceBytes) piece.setLength(pieceBytes);
    while (_file && _decoded < target) {
        const double wanted = std::min(static_cast<double>(PIECE), frames - _decoded);
        piece.setPosition(0);
        auto* values = reinterpret_cast<float*>(piece.produce(pieceBytes));
        const auto got = static_cast<double>(_file->read(values, static_cast<std::uint64_t>(wanted)));
        piece.setPosition(0);
        _sample->readWavFloats(piece, got, _decoded);
        _decoded += got;
        if (got < wanted) {
            _sample->setSamples(0, _decoded); // the sound ends early: silence from there
            _decoded = frames;
        }
        if (_decoded >= frames) {
            _file.reset(); // whole: the decoder and the compressed bytes are done with
            _bytes.reset();
        }
    }
}

std::uint32_t StreamingRecording::getSamplePointer(double frame) const { return _sample->getSamplePointer(frame); }

void StreamingRecording::useSample(double count) {
    decodeTo(_position + count);
    _position += count;
}

void StreamingRecording::fill(double end) { decodeTo(end < 0 ? frameCount() : end); }

double StreamingRecording::frameCount() const { return _sample->frameCount(); }

AudioDescriptor StreamingRecording::descriptor() const { return _sample->descriptor(); }

} // namespace halcyra
