#pragma once

#include "halcyra3/utils/ByteArray.h"

#include <functional>

namespace halcyra {

/// One data request of a dynamic sound. `position` is the number of frames already delivered
/// to the stream, i.e. the stream position at which the requested block will sound. The answer
/// is appended to `data` as interleaved frames of two little-endian 32-bit floats (left, right);
/// answering with nothing ends the stream.
struct SampleDataRequest {
    double position; ///< frames delivered to the stream before this block
    ByteArray& data; ///< where the answer's frames are appended
};

/// What answers the data requests of a sound.
using SampleDataHandler = std::function<void(SampleDataRequest& request)>;

} // namespace halcyra
