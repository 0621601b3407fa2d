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

// Lets the system take back the memory that reading carried bytes brought in: they stay
// readable (the pages come back from the program's file when touched again). For files read
// once, such as recordings decoded when an instrument is built. Does nothing where the
// system offers no such call.
void releaseResidentPages(std::span<const std::uint8_t> bytes);

} // namespace halcyra::detail
