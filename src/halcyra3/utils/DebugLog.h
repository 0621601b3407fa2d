#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halcyra {

// Debug trace lines ("AUDIO CLIPPING", "Missing modulation keyframe condition.").
// Nothing in the engine reads them back; by default they go to stderr. Thread-safe.
class DebugLog {
public:
    using Sink = std::function<void(std::string_view line)>;

    static void trace(std::string_view line);

    // Replaces where lines go; an empty sink restores stderr. Returns the previous sink.
    static Sink setSink(Sink sink);

    // Collects the lines traced during its lifetime (for tests), then restores the old sink.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        std::vector<std::string> lines() const;
        bool contains(std::string_view line) const;

    private:
        struct State;
        std::shared_ptr<State> _state;
        Sink _previous;
    };
};

} // namespace halcyra
