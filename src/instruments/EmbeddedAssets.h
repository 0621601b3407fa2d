#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halcyra::detail {

// One file carried inside the library binary, named by its path below assets/
// (e.g. "piano/C4.wav"). The bytes live in read-only data for the life of the program.
struct EmbeddedAssetEntry {
    const char* name;
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

// Every carried file, in name order. Generated at build time from assets/.
std::span<const EmbeddedAssetEntry> embeddedAssetTable();

// The bytes of the carried file of that name, or none.
std::optional<std::span<const std::uint8_t>> embeddedAsset(std::string_view name);

} // namespace halcyra::detail
