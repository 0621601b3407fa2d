#pragma once

/// @file
/// @brief HALCYRA_API marks what a shared build of the library exports.
///
/// A shared build hides every symbol by default; the classes and functions of the public API
/// carry HALCYRA_API and are the only ones other programs see. In a static build it changes
/// nothing.

#if defined(__GNUC__) || defined(__clang__)
/// Marks a class or function of the public API.
#define HALCYRA_API __attribute__((visibility("default")))
#else
#define HALCYRA_API
#endif
