#include "instruments/EmbeddedAssets.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace halcyra::detail {

std::optional<std::span<const std::uint8_t>> embeddedAsset(std::string_view name) {
    for (const EmbeddedAssetEntry& entry : embeddedAssetTable()) {
        if (name == entry.name) {
            return std::span<const std::uint8_t>(entry.begin, entry.end);
        }
    }
    return std::nullopt;
}

void releaseResidentPages(std::span<const std::uint8_t> bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // Whole pages inside the bytes only: the pages at either end may hold other data in use.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    // Read-only data of the program's file: dropped pages read back unchanged.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)bytes;
#endif
}

} // namespace halcyra::detail
