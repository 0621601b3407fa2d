/*
 * Holds placed entries in a vector that adds may leave out of order, and sorts it only when
 * something reads it. Adds append and flag disorder, reads go through elements(), and range
 * queries move one shared cursor along the sorted list. Block-by-block queries in time order
 * therefore continue from where the last one stopped.
 */
#include "halcyra3/performance/ListPerformance.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <utility>

namespace halcyra {

void ListPerformance::addElement(PerformableAudioSourcePtr element) {
    if (!element) throw Error("ListPerformance.addElement() needs an element.");
    // Comparing with the last entry is enough while the list is sorted; once flagged, the check is
    // skipped until a read sorts it. An equal start does not count as disorder.
    if (!_dirty && !_elements.empty() && element->start() < _elements.back()->start()) _dirty = true;
    _frameCount = std::max(_frameCount, element->end());
    _elements.push_back(std::move(element));
}

void ListPerformance::addSourceAt(double onset, AudioSourcePtr source, double gain, double pan) {
    addElement(std::make_shared<PerformableAudioSource>(onset, std::move(source), gain, pan));
}

const std::vector<PerformableAudioSourcePtr>& ListPerformance::elements() const {
    if (_dirty) {
        // Stable, so entries with equal starts stay in the order they were added.
        std::stable_sort(_elements.begin(), _elements.end(),
                         [](const PerformableAudioSourcePtr& a, const PerformableAudioSourcePtr& b) {
                             return a->start() < b->start();
                         });
        _dirty = false;
    }
    return _elements;
}

double ListPerformance::lastStart() const {
    const auto& list = elements();
    return list.empty() ? 0 : list.back()->start();
}

std::vector<PerformableAudioSourcePtr> ListPerformance::getElementsInRange(double from, double to) {
    std::vector<PerformableAudioSourcePtr> result;
    appendElementsInRange(from, to, result);
    return result;
}

void ListPerformance::appendElementsInRange(double from, double to, std::vector<PerformableAudioSourcePtr>& result) {
    const auto& list = elements();
    const std::size_t count = list.size();
    // Adds and sorting can leave the cursor stale, so it is clamped and then walked in both
    // directions. With starts 0, 100 and 200 and the cursor at 2, a query for 50..150 steps back
    // to 1, returns the entry at 100 and leaves the cursor at 2.
    _lastIndex = count == 0 ? 0 : std::min(_lastIndex, count - 1);
    while (_lastIndex > 0 && list[_lastIndex - 1]->start() >= from) --_lastIndex;
    while (_lastIndex < count && list[_lastIndex]->start() < from) ++_lastIndex;
    while (_lastIndex < count && list[_lastIndex]->start() < to) result.push_back(list[_lastIndex++]);
}

std::shared_ptr<IPerformance> ListPerformance::clone() const {
    auto copy = std::make_shared<ListPerformance>();
    for (const auto& element : elements()) {
        copy->addElement(std::make_shared<PerformableAudioSource>(element->startTime(), element->source()->clone()));
    }
    return copy;
}

} // namespace halcyra
