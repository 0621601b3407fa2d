/*
 * Fetches the piano's recordings from the assets inside the binary once, during static
 * initialisation, and serves them by bare file name. The name lookup and the page release both
 * work from the one map of those spans. A missing asset does not stop start-up: it becomes an
 * empty span and surfaces as an Error only when that recording is asked for.
 */
#include "instruments/Piano.h"

#include "halcyra3/utils/Error.h"
#include "instruments/EmbeddedAssets.h"

namespace halcyra {
namespace {

// A carried file; empty if the build carried none of that name, which getWavSampleBytes reports.
std::span<const std::uint8_t> carried(std::string_view name) {
    return detail::embeddedAsset(name).value_or(std::span<const std::uint8_t>());
}

} // namespace

// Defined in this order so that _wavs, defined last, sees every field initialised.
const std::span<const std::uint8_t> Piano::C1 = carried("piano/C1.wav");
const std::span<const std::uint8_t> Piano::Fs1 = carried("piano/Fs1.wav");
const std::span<const std::uint8_t> Piano::C2 = carried("piano/C2.wav");
const std::span<const std::uint8_t> Piano::Fs2 = carried("piano/Fs2.wav");
const std::span<const std::uint8_t> Piano::C3 = carried("piano/C3.wav");
const std::span<const std::uint8_t> Piano::Fs3 = carried("piano/Fs3.wav");
const std::span<const std::uint8_t> Piano::C4 = carried("piano/C4.wav");
const std::span<const std::uint8_t> Piano::Fs4 = carried("piano/Fs4.wav");
const std::span<const std::uint8_t> Piano::C5 = carried("piano/C5.wav");
const std::span<const std::uint8_t> Piano::C6 = carried("piano/C6.wav");
const std::span<const std::uint8_t> Piano::C7 = carried("piano/C7.wav");

// Keys leave out the asset folder: "piano/C4.wav" is fetched above but looked up here as "C4.wav".
const std::map<std::string, std::span<const std::uint8_t>> Piano::_wavs = {
    {"C1.wav", C1}, {"Fs1.wav", Fs1}, {"C2.wav", C2}, {"Fs2.wav", Fs2}, {"C3.wav", C3}, {"Fs3.wav", Fs3},
    {"C4.wav", C4}, {"Fs4.wav", Fs4}, {"C5.wav", C5}, {"C6.wav", C6}, {"C7.wav", C7},
};

std::span<const std::uint8_t> Piano::specification() {
    // An absent document comes back as an empty span, without an Error.
    return carried("piano/piano.xml");
}

void Piano::releaseRecordingPages() {
    for (const auto& [name, bytes] : _wavs) detail::releaseResidentPages(bytes);
}

ByteArray Piano::getWavSampleBytes(const std::string& name) const {
    const auto found = _wavs.find(name);
    // An unknown name and a recording that was not carried end in the same Error, so a caller
    // never gets empty bytes.
    if (found == _wavs.end() || found->second.empty()) {
        throw Error("The piano has no recording named \"" + name + "\".");
    }
    return ByteArray(found->second.data(), found->second.size());
}

} // namespace halcyra
