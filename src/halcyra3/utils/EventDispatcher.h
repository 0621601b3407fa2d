#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra {

/// Listeners by event type. Events carry nothing but their type. A listener may add or remove
/// listeners (itself included) or call back into its dispatcher's owner while it runs: a dispatch
/// calls the listeners registered when it began, in the order they were added, skipping any
/// removed meanwhile. Every operation takes the engine lock (utils/EngineLock.h), so listeners may
/// be added from the application while events are raised on an engine thread.
class EventDispatcher {
public:
    using Listener = std::function<void()>; ///< called with no arguments when its event is raised
    using ListenerId = std::uint64_t;       ///< what removes a listener again

    EventDispatcher() = default;
    virtual ~EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    /// Calls `listener` on every event of `type` from now on.
    ListenerId addEventListener(std::string type, Listener listener);
    /// Removing an id that is not (or no longer) registered does nothing.
    void removeEventListener(ListenerId id);
    /// Whether any listener waits for events of `type`.
    bool hasEventListener(std::string_view type) const;
    /// Raises an event of `type`: calls its listeners.
    void dispatchEvent(std::string_view type);

private:
    struct Entry {
        ListenerId id;
        std::string type;
        Listener listener;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> _entries;
    ListenerId _nextId = 1;
};

} // namespace halcyra
