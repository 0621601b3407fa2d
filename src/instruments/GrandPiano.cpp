#include "instruments/GrandPiano.h"

#include "halcyra3/utils/Error.h"
#include "instruments/EmbeddedAssets.h"

namespace halcyra {
namespace {

constexpr std::string_view DIRECTORY = "grand/";

} // namespace

std::span<const std::uint8_t> GrandPiano::specification() {
    return detail::embeddedAsset("grand/grand.xml").value_or(std::span<const std::uint8_t>());
}

ByteArray GrandPiano::getWavSampleBytes(const std::string& name) const {
    const std::span<const std::uint8_t> bytes = carriedBytes(name);
    return ByteArray(bytes.data(), bytes.size());
}

std::span<const std::uint8_t> GrandPiano::carriedBytes(const std::string& name) const {
    // Only the recordings: the document beside them is no recording, nor is a path that leaves the folder.
    const bool recordingName = name.ends_with(".flac") && name.find('/') == std::string::npos;
    const auto bytes = recordingName ? detail::embeddedAsset(std::string(DIRECTORY) + name) : std::nullopt;
    if (!bytes || bytes->empty()) {
        throw Error("The grand piano has no recording named \"" + name + "\".");
    }
    return *bytes;
}

} // namespace halcyra
