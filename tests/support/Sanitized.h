#pragma once

namespace halcyra::test {

// Built with a sanitizer, the engine runs several times slower and a real-time output runs
// dry: timing figures measured there are not the engine's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

} // namespace halcyra::test
