/*
 * Builds the shared normal articulation on the first call and returns that same object afterwards.
 */
#include "music/PerformableNoteArticulation.h"

namespace halcyra {

const std::shared_ptr<PerformableNoteArticulation>& PerformableNoteArticulation::normal() {
    static const auto instance = std::make_shared<PerformableNoteArticulation>(NORMAL);
    return instance;
}

} // namespace halcyra
