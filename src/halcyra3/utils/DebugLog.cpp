/*
 * Sends each traced line to one process-wide sink, or to stderr while that sink is empty. A single
 * non-recursive mutex guards the sink and stays held while it runs, so a sink must not call trace
 * or setSink itself. Capture swaps in a collecting sink and later puts the previous one back, so
 * nested captures have to end in reverse order.
 */
#include "halcyra3/utils/DebugLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace halcyra {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

DebugLog::Sink& currentSink() {
    static DebugLog::Sink sink;
    return sink;
}

} // namespace

void DebugLog::trace(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

DebugLog::Sink DebugLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

struct DebugLog::Capture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

DebugLog::Capture::Capture() : _state(std::make_shared<State>()) {
    // The sink shares ownership of State, so it stays valid even if it outlives the Capture.
    _previous = setSink([state = _state](std::string_view line) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
    });
}

DebugLog::Capture::~Capture() { setSink(std::move(_previous)); }

std::vector<std::string> DebugLog::Capture::lines() const {
    std::lock_guard lock(_state->mutex);
    return _state->lines;
}

bool DebugLog::Capture::contains(std::string_view line) const {
    std::lock_guard lock(_state->mutex);
    return std::find(_state->lines.begin(), _state->lines.end(), line) != _state->lines.end();
}

} // namespace halcyra
