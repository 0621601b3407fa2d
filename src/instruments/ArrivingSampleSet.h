#pragma once

#include "instruments/WavSampleSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace halcyra {

// Recordings handed in as bytes, one by one, while the instrument they serve already plays: a
// web page that downloads them, or an application that fetches its content. A name has no
// recording until add() gives it one.
class ArrivingSampleSet final : public WavSampleSet {
public:
    // Keeps a copy of the WAV file's bytes under that name (in place of an earlier one).
    void add(const std::string& name, const void* bytes, std::size_t size);

    bool hasWavSample(const std::string& name) const override { return _wavs.contains(name); }
    // Fails with an Error naming the recording when it has not arrived.
    ByteArray getWavSampleBytes(const std::string& name) const override;
    // Lets go of a recording's bytes once the instrument has decoded it.
    void forget(const std::string& name) { _wavs.erase(name); }

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> _wavs;
};

} // namespace halcyra
