#pragma once

#include "halcyra3/output/IDynamicSound.h"
#include "halcyra3/output/SampleDataRequest.h"
#include "halcyra3/output/VirtualOutputChannel.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace halcyra {

// A sound of the VirtualAudioOutput. It issues a data request only when told to (request()),
// keeps every frame appended, and counts each answered block as consumed by the device at once.
class VirtualDynamicSound : public IDynamicSound {
public:
    // A sound at `rate` frames per second.
    explicit VirtualDynamicSound(SampleDataHandler handler, double rate = IAudioOutput::RATE)
        : _handler(std::move(handler)), _rate(rate) {}

    std::shared_ptr<IOutputChannel> play() override;
    void close() override { _closed = true; }

    // Issues one data request (under the engine lock) and returns the number of frames appended.
    // Issues none, returning 0, unless the sound is started, not closed and its stream has not
    // ended; an answer with no frames ends the stream. Errors of the handler pass through.
    // `frames`: the count asked for, as a device with callbacks of its own size asks; 0 leaves
    // it to the handler.
    std::size_t request(std::size_t frames = 0);

    bool started() const { return _channel != nullptr; }
    bool closed() const { return _closed; }
    bool ended() const { return _ended; }
    std::size_t requestCount() const { return _requestFrames.size(); }
    const std::vector<std::size_t>& requestFrames() const { return _requestFrames; } // frames per answered request
    // Every value appended so far: interleaved left, right.
    const std::vector<float>& values() const { return _values; }
    std::shared_ptr<VirtualOutputChannel> channel() const { return _channel; }

private:
    SampleDataHandler _handler;
    double _rate;
    std::shared_ptr<VirtualOutputChannel> _channel;
    std::vector<float> _values;
    std::vector<std::size_t> _requestFrames;
    bool _closed = false;
    bool _ended = false;
};

} // namespace halcyra
