#pragma once

#include "halcyra3/utils/AddressSanitizer.h"

// GCC says ThreadSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_THREAD__)
#define HALCYRA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALCYRA_THREAD_SANITIZER 1
#endif
#endif

namespace halcyra::test {

// Built with a sanitizer, the engine runs several times slower and a real-time output runs
// dry: timing figures measured there are not the engine's own.
#if defined(HALCYRA_ADDRESS_SANITIZER) || defined(HALCYRA_THREAD_SANITIZER)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

} // namespace halcyra::test
