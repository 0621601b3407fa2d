#pragma once

#include "halcyra/halcyra_c.h"
#include "halcyra3/transport/MusicalScore.h"

namespace halcyra::detail {

// A transport of a score already read, made as halcyra_transport_create_from_midi makes one
// (with its wait mode), for a binding that has read the score elsewhere. Fails with an Error.
halcyra_transport* transportOfScore(const halcyra_instrument& instrument, MusicalScore score);

} // namespace halcyra::detail
