#pragma once

#include <memory>

namespace halcyra {

class Sample;

/// Copies out any range of frames, start up to but not including end, wherever the position
/// stands. The block belongs to the caller.
class IRandomAccessSource {
public:
    virtual ~IRandomAccessSource() = default;

    /// A new block holding frames start up to but not including end, owned by the caller.
    virtual std::unique_ptr<Sample> getSampleRange(double start, double end) = 0;
};

} // namespace halcyra
