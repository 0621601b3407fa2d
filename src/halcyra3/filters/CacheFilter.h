#pragma once

#include "halcyra3/elements/IAudioFilter.h"
#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/IRandomAccessSource.h"

#include <cstdint>
#include <memory>

namespace halcyra {

class Sample;

/// Renders a source once into a buffer in sample memory and serves those frames to any number
/// of readers: as a pull source, by range, and in place for the block mixer. Rendering is lazy:
/// the wrapped source's own position is the render frontier, and a fill pulls everything
/// missing up to the frame asked for in one request. Clones share the buffer and the source and
/// keep only a read position of their own, so the first reader of a frame renders it for all.
///
/// A source shorter than maxFrameCount gets a buffer of exactly its length; a longer one starts
/// at initialFrameCount frames, and grows (by one doubling per fill, up to maxFrameCount) only
/// when resizable. Frames rendered beyond the buffer are lost: the frontier has passed them.
class CacheFilter final : public IAudioFilter, public IRandomAccessSource, public IDirectAccessSource {
public:
    /// Read by each new filter when it is made.
    static inline double MAX_CACHE = 65536;
    static inline double INITIAL_SIZE = 65536; ///< buffer frames a long source starts with; read as MAX_CACHE

    /// A cache of `source` (none: set one before reading).
    explicit CacheFilter(AudioSourcePtr source = nullptr);

    AudioSourcePtr source() const override { return _source; }
    /// Rewinds this filter and the source, and replaces the buffer (released for every sharer)
    /// by a new cleared one. Setting none changes nothing else.
    void setSource(AudioSourcePtr source) override;

    AudioDescriptor descriptor() const override;
    double frameCount() const override; ///< the source's length, as far as the buffer holds it
    double position() const override { return _position; }
    void resetPosition() override { _position = 0; } // leaves the source and the buffer alone
    std::unique_ptr<Sample> getSample(double count) override;
    std::unique_ptr<Sample> getSampleRange(double start, double end) override;
    void useSample(double count) override;
    void fill(double end = -1) override;
    /// 0 for a frame past the frontier or past the buffer.
    std::uint32_t getSamplePointer(double frame = 0) const override;
    /// Shares this filter's buffer and source (the source is not rewound); reads from frame 0.
    AudioSourcePtr clone() const override;
    /// Releases the buffer now, for this filter and every clone that shares it.
    void destroy();

    bool resizable = false; ///< whether the buffer of a long source may grow up to maxFrameCount

private:
    IAudioSource& upstream() const;
    Sample& buffer() const;

    std::shared_ptr<Sample> _cache;
    double _position = 0;
    AudioSourcePtr _source;

public:
    double maxFrameCount = MAX_CACHE;         ///< largest buffer; sources this long start at initialFrameCount
    double initialFrameCount = INITIAL_SIZE;  ///< buffer length for long sources
};

} // namespace halcyra
