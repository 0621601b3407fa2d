#pragma once

// Whether this build runs under AddressSanitizer (HALCYRA_ADDRESS_SANITIZER), and the
// sanitizer's interface when it does: memory the engine keeps for reuse is marked off limits
// there, as freed memory is.
#if defined(__SANITIZE_ADDRESS__)
#define HALCYRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALCYRA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(HALCYRA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
