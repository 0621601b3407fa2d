#pragma once

#include <cstdint>

namespace halcyra {

/// The format of a run of frames: how fast frames follow each other and how many values one
/// frame holds. A value: copied freely, compared by value.
class AudioDescriptor {
public:
    /// Channel counts.
    ///@{
    static constexpr std::uint32_t CHANNELS_MONO = 1;
    static constexpr std::uint32_t CHANNELS_STEREO = 2;
    ///@}
    /// Frame rates, in frames per second.
    ///@{
    static constexpr std::uint32_t RATE_44100 = 44100;
    static constexpr std::uint32_t RATE_22050 = 22050;
    static constexpr std::uint32_t RATE_11025 = 11025;
    static constexpr std::uint32_t RATE_5512 = 5512;
    ///@}

    /// A format of `rate` frames a second, `channels` values a frame.
    constexpr AudioDescriptor(std::uint32_t rate = RATE_44100, std::uint32_t channels = CHANNELS_STEREO)
        : _rate(rate), _channels(channels) {}

    /// Frames per second.
    constexpr std::uint32_t rate() const { return _rate; }
    /// Values per frame.
    constexpr std::uint32_t channels() const { return _channels; }

    /// Whether two formats have the same rate and channel count.
    static constexpr bool compare(const AudioDescriptor& a, const AudioDescriptor& b) {
        return a._rate == b._rate && a._channels == b._channels;
    }
    /// The same as compare().
    friend constexpr bool operator==(const AudioDescriptor& a, const AudioDescriptor& b) { return compare(a, b); }

private:
    std::uint32_t _rate;
    std::uint32_t _channels;
};

} // namespace halcyra
