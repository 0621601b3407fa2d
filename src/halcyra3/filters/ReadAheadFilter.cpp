/*
 * Serves requests of any size from one held chunk of the source. getSample() copies the runs that
 * readRuns() finds, and readRuns() calls pullChunk() whenever the position reaches the end of the
 * held frames. The reader's position is kept apart from the source's, which is already at the end
 * of that chunk.
 */
#include "halcyra3/filters/ReadAheadFilter.h"

#include "halcyra3/elements/Sample.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halcyra {

ReadAheadFilter::ReadAheadFilter(AudioSourcePtr source, double chunk)
    : AbstractFilter(std::move(source)), _chunk(std::max(1.0, std::floor(chunk))) {}

ReadAheadFilter::~ReadAheadFilter() {
    if (_held) _held->destroy();
}

void ReadAheadFilter::resetPosition() {
    AbstractFilter::resetPosition();
    if (_held) _held->destroy();
    _held.reset();
    _heldStart = 0;
    _position = 0;
}

bool ReadAheadFilter::pullChunk() {
    IAudioSource& source = upstream();
    const double start = source.position();
    // With chunks of 4096, a source of 10000 frames gives 4096, 4096 and 1808 frames, then reports
    // its end.
    const double frames = std::min(_chunk, std::floor(source.frameCount() - start));
    if (!(frames >= 1)) return false; // the source has ended
    auto next = source.getSample(frames);
    // The old chunk is released only after the pull has succeeded, so a failing source leaves it
    // readable.
    if (_held) _held->destroy();
    _held = std::move(next);
    _heldStart = start;
    return true;
}

double ReadAheadFilter::heldFrames() const { return _held->frameCount(); }

std::unique_ptr<Sample> ReadAheadFilter::getSample(double count) {
    // Starts cleared, so frames past the source's end stay silent.
    auto block = std::make_unique<Sample>(descriptor(), count, true);
    readRuns(count, [&](const Sample& chunk, double first, double done, double frames) {
        block->mixInDirectAccessSource(chunk, first, 1, done, frames);
    });
    return block;
}

AudioSourcePtr ReadAheadFilter::clone() const { return std::make_shared<ReadAheadFilter>(upstream().clone(), _chunk); }

} // namespace halcyra
