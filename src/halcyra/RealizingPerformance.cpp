/*
 * Realizes each note once up front to learn its start and the total length, then keeps only the
 * sounding notes, sorted by start. Range queries search that list and realize the matching notes
 * afresh, so the caller owns the only sources handed out here. Clones share the instrument and the
 * constant note list.
 */
#include "halcyra/RealizingPerformance.h"

#include "halcyra3/utils/Error.h"
#include "instruments/SampledInstrument.h"

#include <algorithm>
#include <utility>

namespace halcyra {

RealizingPerformance::RealizingPerformance(std::shared_ptr<SampledInstrument> instrument,
                                           const std::vector<PerformableNote>& notes)
    : _instrument(std::move(instrument)) {
    if (!_instrument) throw Error("RealizingPerformance needs an instrument.");
    std::vector<Placed> placed;
    placed.reserve(notes.size());
    for (const PerformableNote& note : notes) {
        const auto element = _instrument->realize(note);
        if (!element) {
            ++_silent;
            continue;
        }
        // The maximum over all notes, because an early long note can end after the one that starts
        // last.
        _frameCount = std::max(_frameCount, element->end());
        placed.push_back({note.cloneNote(), element->start()});
    }
    // As a ListPerformance orders its entries: by start, equal starts in the order they came.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    _notes = std::make_shared<const std::vector<Placed>>(std::move(placed));
}

std::vector<PerformableAudioSourcePtr> RealizingPerformance::getElementsInRange(double from, double to) {
    std::vector<PerformableAudioSourcePtr> result;
    appendElementsInRange(from, to, result);
    return result;
}

void RealizingPerformance::appendElementsInRange(double from, double to, std::vector<PerformableAudioSourcePtr>& list) {
    const std::vector<Placed>& notes = *_notes;
    // The range is half open: a note at frame 512 belongs to 512..1024, not to 0..512, so
    // adjoining ranges return it once. Notes started before from are left out even if still
    // sounding.
    auto it = std::lower_bound(notes.begin(), notes.end(), from,
                               [](const Placed& placed, double frame) { return placed.start < frame; });
    for (; it != notes.end() && it->start < to; ++it) list.push_back(_instrument->realize(it->note));
}

std::shared_ptr<IPerformance> RealizingPerformance::clone() const {
    auto copy = std::shared_ptr<RealizingPerformance>(new RealizingPerformance());
    copy->_instrument = _instrument;
    copy->_notes = _notes;
    copy->_frameCount = _frameCount;
    copy->_silent = _silent;
    return copy;
}

} // namespace halcyra
