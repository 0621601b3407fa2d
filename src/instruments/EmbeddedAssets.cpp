#include "instruments/EmbeddedAssets.h"

namespace halcyra::detail {

std::optional<std::span<const std::uint8_t>> embeddedAsset(std::string_view name) {
    for (const EmbeddedAssetEntry& entry : embeddedAssetTable()) {
        if (name == entry.name) {
            return std::span<const std::uint8_t>(entry.begin, entry.end);
        }
    }
    return std::nullopt;
}

} // namespace halcyra::detail
