#pragma once

#include "instruments/WavSampleSet.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace halcyra {

// The built-in piano's eleven recordings, carried inside the library binary: reading them
// touches no file. Each field holds one recording's WAV file, named in getWavSampleBytes by
// its file name ("C1.wav" ... "C7.wav", "Fs1.wav" ... "Fs4.wav").
class Piano final : public WavSampleSet {
public:
    static const std::span<const std::uint8_t> C1;
    static const std::span<const std::uint8_t> Fs1;
    static const std::span<const std::uint8_t> C2;
    static const std::span<const std::uint8_t> Fs2;
    static const std::span<const std::uint8_t> C3;
    static const std::span<const std::uint8_t> Fs3;
    static const std::span<const std::uint8_t> C4;
    static const std::span<const std::uint8_t> Fs4;
    static const std::span<const std::uint8_t> C5;
    static const std::span<const std::uint8_t> C6;
    static const std::span<const std::uint8_t> C7;

    // The piano's specification document, carried beside its recordings.
    static std::span<const std::uint8_t> specification();

    ByteArray getWavSampleBytes(const std::string& name) const override;
    // Once an instrument has decoded the recordings, their carried bytes need not stay in
    // memory (see detail::releaseResidentPages); they can still be read.
    static void releaseRecordingPages();

private:
    static const std::map<std::string, std::span<const std::uint8_t>> _wavs;
};

} // namespace halcyra
