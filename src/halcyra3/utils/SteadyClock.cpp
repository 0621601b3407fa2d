/*
 * Measures milliseconds since program start on the steady clock, so changes to the wall clock do
 * not shift it.
 */
#include "halcyra3/utils/SteadyClock.h"

#include <chrono>

namespace halcyra {
namespace {

// Initialised while the program starts, before main.
const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

} // namespace

double SteadyClock::milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - programStart).count();
}

std::shared_ptr<SteadyClock> SteadyClock::shared() {
    // Built on the first call; the language makes this initialisation thread-safe.
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

} // namespace halcyra
