#pragma once

#include "halcyra3/utils/ByteArray.h"

#include <functional>

namespace halcyra {

/// One data request of a dynamic sound. `position` is the number of frames already delivered
/// to the stream, i.e. the stream position at which the requested block will sound. The answer
/// is appended to `data` as interleaved frames of two little-endian 32-bit floats (left, right);
/// answering with nothing ends the stream. A device that takes frames in bursts of its own size
/// (a phone's audio callback) names the count it wants in `frames`, which may change from
/// request to request; 0 leaves it to the handler's block size.
struct SampleDataRequest {
    double position;   ///< frames delivered to the stream before this block
    ByteArray& data;   ///< where the answer's frames are appended
    double frames = 0; ///< frames asked for; 0: the handler's own block size
};

/// What answers the data requests of a sound.
using SampleDataHandler = std::function<void(SampleDataRequest& request)>;

} // namespace halcyra
