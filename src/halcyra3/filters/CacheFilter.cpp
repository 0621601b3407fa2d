/*
 * Keeps one rendered copy of a source for several readers. Block reads, range reads and
 * useSample() all go through fill(), which pulls what lies between the source's position and the
 * requested end and mixes it into the shared buffer; getSamplePointer() only looks up what is
 * already there. Since the source's position records how far rendering has come, moving the source
 * from outside would put it out of step with the buffer.
 */
#include "halcyra3/filters/CacheFilter.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <utility>

namespace halcyra {

CacheFilter::CacheFilter(AudioSourcePtr source) {
    if (source) setSource(std::move(source));
}

void CacheFilter::setSource(AudioSourcePtr source) {
    _source = std::move(source);
    if (!_source) return;
    _position = 0;
    if (_cache) _cache->destroy();
    const double frames = _source->frameCount();
    // The buffer has to start cleared, because fill() mixes frames into it.
    _cache = std::make_shared<Sample>(_source->descriptor(), frames >= maxFrameCount ? initialFrameCount : frames, true);
    // Puts the render frontier back at frame 0, in step with the new, empty buffer.
    _source->resetPosition();
}

IAudioSource& CacheFilter::upstream() const {
    if (!_source) throw Error("Filter has no source.");
    return *_source;
}

Sample& CacheFilter::buffer() const {
    upstream();
    // Only destroy() leaves a filter with a source but no buffer; its clones report the same.
    if (!_cache) throw Error("Sample used after destroy.");
    return *_cache;
}

AudioDescriptor CacheFilter::descriptor() const { return upstream().descriptor(); }

double CacheFilter::frameCount() const { return std::min(upstream().frameCount(), buffer().frameCount()); }

void CacheFilter::fill(double end) {
    IAudioSource& source = upstream();
    Sample& cache = buffer();
    const double sourceFrames = source.frameCount();
    // A negative end asks for the whole source, and an end past the source is cut to its length.
    if (end < 0 || end > sourceFrames) end = sourceFrames;
    if (end > cache.frameCount()) {
        if (!resizable) throw Error("Fill called beyond the bounds of an unresizable CacheFilter");
        cache.realloc(std::min(2 * cache.frameCount(), maxFrameCount)); // added frames read as zero
    }
    // With the frontier at 512, a clone that asks for frames up to 256 finds them rendered and
    // pulls nothing.
    const double at = source.position();
    if (end > at) {
        auto rendered = source.getSample(end - at);
        // Frames past the buffer's end are dropped; a stretch wholly beyond it leaves nothing.
        if (at < cache.frameCount()) cache.mixIn(*rendered, 1, at);
        rendered->destroy();
    }
}

std::unique_ptr<Sample> CacheFilter::getSampleRange(double start, double end) {
    fill(end);
    Sample& cache = buffer();
    // fill() cuts the end quietly, so a range of 900 to 1100 over a source of 1000 frames gets
    // this far and fails here.
    if (!(end <= cache.frameCount())) throw Error("CacheFilter.getSampleRange() called beyond cache bounds.");
    return cache.getSampleRange(start, end);
}

std::unique_ptr<Sample> CacheFilter::getSample(double count) {
    auto block = getSampleRange(_position, _position + count);
    // Moves on only once the range has been served, so a failed read leaves the position as it
    // was.
    _position += count;
    return block;
}

void CacheFilter::useSample(double count) {
    fill(_position + count);
    _position += count;
}

std::uint32_t CacheFilter::getSamplePointer(double frame) const {
    const Sample& cache = buffer();
    if (frame > upstream().position()) return 0; // not rendered yet
    if (frame > cache.frameCount()) return 0;
    return cache.getSamplePointer(frame);
}

AudioSourcePtr CacheFilter::clone() const {
    // Made without a source, since passing one would allocate a second buffer and rewind the
    // source that both filters share.
    auto copy = std::make_shared<CacheFilter>();
    copy->_cache = _cache;
    copy->_source = _source;
    copy->_position = 0;
    return copy;
}

void CacheFilter::destroy() {
    if (_cache) _cache->destroy();
    _cache.reset();
}

} // namespace halcyra
