#pragma once

#include <cstdint>

namespace halcyra {

// The format of a run of frames: how fast frames follow each other and how many values one
// frame holds. A value: copied freely, compared by value.
class AudioDescriptor {
public:
    static constexpr std::uint32_t CHANNELS_MONO = 1;
    static constexpr std::uint32_t CHANNELS_STEREO = 2;
    static constexpr std::uint32_t RATE_44100 = 44100;
    static constexpr std::uint32_t RATE_22050 = 22050;
    static constexpr std::uint32_t RATE_11025 = 11025;
    static constexpr std::uint32_t RATE_5512 = 5512;

    constexpr AudioDescriptor(std::uint32_t rate = RATE_44100, std::uint32_t channels = CHANNELS_STEREO)
        : _rate(rate), _channels(channels) {}

    constexpr std::uint32_t rate() const { return _rate; }
    constexpr std::uint32_t channels() const { return _channels; }

    static constexpr bool compare(const AudioDescriptor& a, const AudioDescriptor& b) {
        return a._rate == b._rate && a._channels == b._channels;
    }
    friend constexpr bool operator==(const AudioDescriptor& a, const AudioDescriptor& b) { return compare(a, b); }

private:
    std::uint32_t _rate;
    std::uint32_t _channels;
};

} // namespace halcyra
