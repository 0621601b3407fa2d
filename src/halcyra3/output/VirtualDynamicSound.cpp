/*
 * Plays a sound by hand: play() makes the channel, and each request() then asks the handler for
 * one block, keeps its values and counts it as consumed at once.
 */
#include "halcyra3/output/VirtualDynamicSound.h"

#include "halcyra3/output/FramePeaks.h"
#include "halcyra3/utils/EngineLock.h"

namespace halcyra {

std::shared_ptr<IOutputChannel> VirtualDynamicSound::play() {
    if (!_channel) _channel = std::make_shared<VirtualOutputChannel>(_rate);
    return _channel;
}

std::size_t VirtualDynamicSound::request(std::size_t frames) {
    EngineLock lock;
    if (!_channel || _closed || _ended) return 0;
    ByteArray data;
    SampleDataRequest request{_channel->consumedFrames, data, static_cast<double>(frames)};
    _handler(request);

    data.setPosition(0);
    data.setEndian(Endian::Little);
    // A frame is two 4-byte floats: 20 bytes give 2 frames, and the last 4 bytes are not read.
    const std::size_t answered = data.length() / 8;
    const std::size_t first = _values.size();
    for (std::size_t i = 0; i < 2 * answered; ++i) _values.push_back(data.readFloat());
    // Recorded before the test for an empty answer, so the request that ends the stream counts
    // too, as 0.
    _requestFrames.push_back(answered);
    if (answered == 0) {
        _ended = true;
        return 0;
    }
    const auto peaks = detail::FramePeaks::of(_values.data() + first, answered);
    _channel->left = peaks.left;
    _channel->right = peaks.right;
    _channel->consumedFrames += static_cast<double>(answered);
    return answered;
}

} // namespace halcyra
