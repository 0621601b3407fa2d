#include "capi/CallGuard.h"

#include "halcyra/halcyra_c.h"

namespace halcyra::detail {
namespace {

thread_local std::string lastErrorText;

} // namespace

void CallGuard::require(bool condition, const char* message) {
    if (!condition) throw BadArgument(message);
}

const char* CallGuard::lastError() noexcept { return lastErrorText.c_str(); }

void CallGuard::clearError() noexcept { lastErrorText.clear(); }

int CallGuard::fail(std::exception_ptr failure) noexcept {
    int status = HALCYRA_ERROR_ENGINE;
    const char* text = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const BadArgument& e) {
        status = HALCYRA_ERROR_ARGUMENT;
        text = e.what();
    } catch (const std::bad_alloc&) {
        status = HALCYRA_ERROR_MEMORY;
        text = "out of memory";
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    try {
        lastErrorText = text;
    } catch (...) {
        lastErrorText.clear(); // no memory for the text: the status still tells
    }
    return status;
}

} // namespace halcyra::detail
