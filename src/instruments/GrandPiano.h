#pragma once

#include "instruments/WavSampleSet.h"

#include <cstdint>
#include <span>
#include <string>

namespace halcyra {

// The grand piano's recordings, carried inside the library binary beside the eleven of Piano:
// thirty, A0 to C8 in minor thirds, as 48 kHz mono FLAC files named by their pitch ("A0.flac",
// "C1.flac", "Ds1.flac", "Fs1.flac", ... "C8.flac"), the dampers' release sounds of the damped
// zones' roots, also as FLAC ("release-A0.flac" ... "release-Ds6.flac"), and the document that
// makes them a piano.
class GrandPiano final : public WavSampleSet {
public:
    // The grand piano's specification document.
    static std::span<const std::uint8_t> specification();

    ByteArray getWavSampleBytes(const std::string& name) const override;
    std::span<const std::uint8_t> carriedBytes(const std::string& name) const override;
    // The carried recordings are decoded by the tests: a zone is decoded when first played.
    bool decodeOnFirstUse() const override { return true; }
};

} // namespace halcyra
