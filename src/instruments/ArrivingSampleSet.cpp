/*
 * Keeps recordings as raw bytes by name, unparsed, and gives each reader a separate buffer.
 */
#include "instruments/ArrivingSampleSet.h"

#include "halcyra3/utils/Error.h"

namespace halcyra {

void ArrivingSampleSet::add(const std::string& name, const void* bytes, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    _wavs[name].assign(first, first + size);
}

ByteArray ArrivingSampleSet::getWavSampleBytes(const std::string& name) const {
    const auto found = _wavs.find(name);
    if (found == _wavs.end()) {
        throw Error("The recording \"" + name + "\" has not arrived.");
    }
    // A copy positioned at 0, so a later add() or forget() leaves it intact.
    return ByteArray(found->second);
}

} // namespace halcyra
