#pragma once

// Sources for tests of the performance list, the block mixer and the cache: a wrapper that
// counts the requests reaching a source, and a buffer-backed direct source that logs how it is
// read.

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/Sample.h"
#include "support/TestSources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halcyra::test {

// Passes everything through to the wrapped source and counts getSample requests and frames.
class CountingSource : public IAudioSource {
public:
    explicit CountingSource(AudioSourcePtr source) : _source(std::move(source)) {}

    AudioDescriptor descriptor() const override { return _source->descriptor(); }
    double frameCount() const override { return _source->frameCount(); }
    double position() const override { return _source->position(); }
    void resetPosition() override { _source->resetPosition(); }
    std::unique_ptr<Sample> getSample(double count) override {
        ++requests;
        framesRequested += count;
        return _source->getSample(count);
    }
    AudioSourcePtr clone() const override { return std::make_shared<CountingSource>(_source->clone()); }

    int requests = 0;
    double framesRequested = 0;

private:
    AudioSourcePtr _source;
};

// A buffer of FrameIndexSource values (frame f, channel c: f + 0.5 c).
inline std::shared_ptr<Sample> frameIndexSample(AudioDescriptor descriptor, double frames) {
    FrameIndexSource source(descriptor, frames);
    return std::shared_ptr<Sample>(source.getSample(frames));
}

// Serves a buffer of frame indices in place, but only before frame `directUntil` (like a source
// that must transform its later frames); pointers from there on are 0. Logs every call.
class LoggingDirectSource : public IAudioSource, public IDirectAccessSource {
public:
    LoggingDirectSource(AudioDescriptor descriptor, double frames, double directUntil)
        : _buffer(frameIndexSample(descriptor, frames)), _directUntil(directUntil) {}

    AudioDescriptor descriptor() const override { return _buffer->descriptor(); }
    double frameCount() const override { return _buffer->frameCount(); }
    double position() const override { return _buffer->position(); }
    void resetPosition() override { _buffer->resetPosition(); }
    std::unique_ptr<Sample> getSample(double count) override {
        log.push_back("getSample " + number(count));
        return _buffer->getSample(count);
    }
    AudioSourcePtr clone() const override {
        return std::make_shared<LoggingDirectSource>(descriptor(), frameCount(), _directUntil);
    }
    std::uint32_t getSamplePointer(double frame = 0) const override {
        log.push_back("getSamplePointer " + number(frame));
        return frame < _directUntil ? _buffer->getSamplePointer(frame) : 0;
    }
    void useSample(double count) override {
        log.push_back("useSample " + number(count));
        _buffer->useSample(count);
    }
    void fill(double end = -1) override { log.push_back("fill " + number(end)); }

    mutable std::vector<std::string> log;

private:
    static std::string number(double value) { return std::to_string(static_cast<long long>(value)); }

    std::shared_ptr<Sample> _buffer;
    double _directUntil;
};

} // namespace halcyra::test
