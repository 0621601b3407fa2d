#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace halcyra {

// Converts a stream of interleaved float frames from one rate to another with libsoxr (high
// quality), block by block: the output of a block may be a little shorter or longer than its
// share, as the filter's delay allows; flush() gives the rest at the end.
class RateConverter {
public:
    RateConverter(double from, double to, unsigned channels);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // The converted frames so far of these input frames; valid until the next call.
    const std::vector<float>& process(const float* interleaved, std::size_t frames);
    const std::vector<float>& flush();
    std::size_t channels() const { return _channels; }

private:
    soxr* _soxr = nullptr;
    double _ratio;
    unsigned _channels;
    std::vector<float> _out;
};

} // namespace halcyra
