/*
 * Keeps listeners in one list, in the order added, and calls those whose type matches a raised
 * event. A dispatch walks its own copy of the matching entries, so a listener can change the list
 * without upsetting the loop; the engine lock is recursive, which lets it re-enter.
 */
#include "halcyra3/utils/EventDispatcher.h"

#include "halcyra3/utils/EngineLock.h"

#include <algorithm>

namespace halcyra {

EventDispatcher::ListenerId EventDispatcher::addEventListener(std::string type, Listener listener) {
    EngineLock lock;
    // Ids count up from 1 and are not reused, so a stale id cannot remove a newer listener.
    const ListenerId id = _nextId++;
    _entries.push_back(std::make_shared<Entry>(Entry{id, std::move(type), std::move(listener)}));
    return id;
}

void EventDispatcher::removeEventListener(ListenerId id) {
    EngineLock lock;
    auto found = std::find_if(_entries.begin(), _entries.end(), [id](const auto& e) { return e->id == id; });
    if (found == _entries.end()) return;
    (*found)->removed = true; // a dispatch in progress holds its own reference and skips it
    _entries.erase(found);
}

bool EventDispatcher::hasEventListener(std::string_view type) const {
    EngineLock lock;
    return std::any_of(_entries.begin(), _entries.end(), [type](const auto& e) { return e->type == type; });
}

void EventDispatcher::dispatchEvent(std::string_view type) {
    EngineLock lock;
    std::vector<std::shared_ptr<Entry>> current;
    for (const auto& e : _entries) {
        if (e->type == type) current.push_back(e);
    }
    for (const auto& e : current) {
        if (!e->removed) e->listener();
    }
}

} // namespace halcyra
