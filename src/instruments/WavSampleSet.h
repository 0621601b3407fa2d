#pragma once

#include "halcyra3/utils/ByteArray.h"

#include <cstdint>
#include <span>
#include <string>

namespace halcyra {

// Where an instrument takes its recordings from: WAV files by the names its specification
// document gives them. Each request hands out a fresh buffer with its own read position, so a
// recording can be decoded any number of times.
class WavSampleSet {
public:
    virtual ~WavSampleSet() = default;

    // The WAV file of that name (at least the chunks the WAV reader uses, in their order);
    // fails with an Error naming it when the set has none.
    virtual ByteArray getWavSampleBytes(const std::string& name) const = 0;

    // The recording's bytes where the set carries them in the program for its whole life, to be
    // read in place instead of copied; empty where it does not (getWavSampleBytes gives them).
    // Fails as getWavSampleBytes does for a name it has no recording of.
    virtual std::span<const std::uint8_t> carriedBytes(const std::string& name) const {
        (void)name;
        return {};
    }

    // Whether an instrument may leave a zone's recording undecoded until a note first needs it
    // (building then costs no decoding, and zones nobody plays take no sample memory). Only a set
    // whose recordings are known to decode says so: a fault would otherwise surface at a note.
    virtual bool decodeOnFirstUse() const { return false; }

    // Whether the recording of that name can be read now. A set whose recordings arrive while
    // the instrument already plays (downloaded one by one) says no until one has come; the
    // instrument leaves the zones naming it silent until SampledInstrument::recordingArrived.
    virtual bool hasWavSample(const std::string& name) const {
        (void)name;
        return true;
    }
};

} // namespace halcyra
