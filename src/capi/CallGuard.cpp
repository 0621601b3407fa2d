/*
 * Turns an exception that escaped a body into a status code and a text kept per thread, so a later
 * question on the same thread finds its own failure and not another thread's.
 */
#include "capi/CallGuard.h"

#include "halcyra/halcyra_c.h"

#include <cstring>
#include <new>

namespace halcyra::detail {
namespace {

thread_local char lastErrorText[CallGuard::MAX_ERROR] = "";

} // namespace

void CallGuard::require(bool condition, const char* message) {
    if (!condition) throw BadArgument(message);
}

int CallGuard::report(int status, const char* text) noexcept {
    // strncpy adds no terminator when the text fills the count, so the next line sets it; at most
    // 1023 characters are kept.
    std::strncpy(lastErrorText, text, MAX_ERROR - 1);
    lastErrorText[MAX_ERROR - 1] = '\0';
    return status;
}

const char* CallGuard::lastError() noexcept { return lastErrorText; }

void CallGuard::clearError() noexcept { lastErrorText[0] = '\0'; }

int CallGuard::fail(std::exception_ptr failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const BadArgument& e) {
        // BadArgument and bad_alloc both derive from std::exception, so their handlers must stand
        // before the general one.
        return report(HALCYRA_ERROR_ARGUMENT, e.what());
    } catch (const std::bad_alloc&) {
        return report(HALCYRA_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return report(HALCYRA_ERROR_ENGINE, e.what());
    } catch (...) {
        return report(HALCYRA_ERROR_ENGINE, "unknown failure");
    }
}

} // namespace halcyra::detail
