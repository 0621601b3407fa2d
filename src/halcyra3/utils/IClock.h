#pragma once

namespace halcyra {

/// A millisecond clock counting from the start of the application.
class IClock {
public:
    virtual ~IClock() = default;
    /// Milliseconds since the clock's start.
    virtual double milliseconds() const = 0;
};

} // namespace halcyra
