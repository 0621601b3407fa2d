#pragma once

#include "halcyra3/output/IOutputChannel.h"

#include <memory>

namespace halcyra {

/// A sound whose frames come from its data handler, request by request, once started.
class IDynamicSound {
public:
    virtual ~IDynamicSound() = default;
    /// Starts the stream and returns its channel. A sound starts once; later calls return the
    /// same channel.
    virtual std::shared_ptr<IOutputChannel> play() = 0;
    /// Ends the stream for good: no data request is issued after close() returns, and the
    /// device lets go of the stream. Safe to call from inside the sound's own data request (the
    /// request being served is the last one) and more than once. Destroying a sound closes it.
    virtual void close() = 0;
};

} // namespace halcyra
