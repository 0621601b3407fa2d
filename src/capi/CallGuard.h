#pragma once

#include "halcyra3/utils/EngineLock.h"

#include <exception>
#include <stdexcept>

namespace halcyra::detail {

// How every function of the C interface runs its body: every exception turned into a status
// code and the thread's last-error text. run() holds the engine lock for the body; runUnlocked()
// is for the calls any thread may make at any time (live key events), which must never wait for
// it. Arguments the caller got wrong are thrown as BadArgument and come out as
// HALCYRA_ERROR_ARGUMENT. Keeping the text costs no allocation: it is copied into a buffer of
// the thread's own (and cut at MAX_ERROR bytes).
class CallGuard {
public:
    static constexpr std::size_t MAX_ERROR = 1024;

    class BadArgument : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    template <class Body>
    static int run(Body&& body) noexcept {
        try {
            clearError();
            EngineLock lock;
            body();
            return 0; // HALCYRA_OK
        } catch (...) {
            return fail(std::current_exception());
        }
    }

    template <class Body>
    static int runUnlocked(Body&& body) noexcept {
        try {
            clearError();
            return body();
        } catch (...) {
            return fail(std::current_exception());
        }
    }

    // Throws BadArgument with the message unless the condition holds.
    static void require(bool condition, const char* message);
    // Keeps the text as the thread's last error and returns the status, for failures that are
    // reported without an exception.
    static int report(int status, const char* text) noexcept;

    static const char* lastError() noexcept;

private:
    static void clearError() noexcept;
    static int fail(std::exception_ptr failure) noexcept;
};

} // namespace halcyra::detail
