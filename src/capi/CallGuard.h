#pragma once

#include "halcyra3/utils/EngineLock.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace halcyra::detail {

// How every function of the C interface runs its body: under the engine lock, with every
// exception turned into a status code and the thread's last-error text. Arguments the caller
// got wrong are thrown as BadArgument and come out as HALCYRA_ERROR_ARGUMENT.
class CallGuard {
public:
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

    // Throws BadArgument with the message unless the condition holds.
    static void require(bool condition, const char* message);

    static const char* lastError() noexcept;

private:
    static void clearError() noexcept;
    static int fail(std::exception_ptr failure) noexcept;
};

} // namespace halcyra::detail
