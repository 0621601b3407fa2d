/*
 * Feeds blocks to one soxr stream, whose filter state carries over from call to call, and collects
 * what comes out in a single reused buffer. Blocks must therefore arrive in order, with flush()
 * last.
 */
#include "halcyra/RateConverter.h"

#include "halcyra3/utils/Error.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace halcyra {

RateConverter::RateConverter(double from, double to, unsigned channels) : _ratio(to / from), _channels(channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    _soxr = soxr_create(from, to, channels, &error, &io, &quality, nullptr);
    if (error) throw Error(std::string("Cannot convert the rate: ") + error + ".");
}

RateConverter::~RateConverter() { soxr_delete(_soxr); }

const std::vector<float>& RateConverter::process(const float* interleaved, std::size_t frames) {
    _out.clear();
    std::size_t offered = frames;
    const float* in = interleaved;
    // Room for this block's share plus the filter's backlog; loop while soxr has more.
    const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * _ratio)) + 1024;
    for (;;) {
        const std::size_t used = _out.size();
        _out.resize(used + room * _channels);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(_soxr, in, offered, &consumed, _out.data() + used, room, &produced);
        if (error) throw Error(std::string("Cannot convert the rate: ") + error + ".");
        _out.resize(used + produced * _channels);
        // The null input of flush(), which tells soxr that the stream has ended, must stay null.
        if (in) in += consumed * _channels;
        offered -= consumed;
        // A completely filled room may mean more output is waiting, so another pass follows. For
        // 4096 frames from 44100 to 48000 Hz the room is 4459 + 1024 = 5483 frames.
        if (offered == 0 && produced < room) break;
        if (frames == 0 && produced == 0) break;
    }
    return _out;
}

const std::vector<float>& RateConverter::flush() { return process(nullptr, 0); }

} // namespace halcyra
