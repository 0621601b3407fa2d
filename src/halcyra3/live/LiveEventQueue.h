#pragma once

#include "halcyra3/live/LiveEvent.h"
#include "halcyra3/utils/BoundedQueue.h"

namespace halcyra::detail {

// The live performance's events on their way from any thread to the engine thread.
using LiveEventQueue = BoundedQueue<LiveEvent>;

} // namespace halcyra::detail
