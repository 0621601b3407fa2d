#pragma once

#include "halcyra3/filters/AbstractFilter.h"

#include <memory>

namespace halcyra {

// Pulls its source in chunks of a fixed size, whatever sizes its reader asks for, and hands the
// frames out from the chunk it holds. A chain that costs much per request (a sampler's setup, a
// decay's envelope) then costs that once per chunk even when read in blocks of 64 frames, and it
// yields the same frames for every block size, since its source always sees the same requests.
// The frames are the source's, unchanged; the source runs up to a chunk ahead of this filter's
// position, so nothing may steer the source below it once it has been read from.
class ReadAheadFilter : public AbstractFilter {
public:
    // chunk: frames per pull of the source, at least 1.
    ReadAheadFilter(AudioSourcePtr source, double chunk);
    ~ReadAheadFilter() override;

    double chunk() const { return _chunk; }

    double position() const override { return _position; }
    void resetPosition() override;
    std::unique_ptr<Sample> getSample(double count) override;
    AudioSourcePtr clone() const override;

private:
    bool pullChunk(); // false, pulling nothing, once the source has ended

    double _chunk;
    double _position = 0;
    std::unique_ptr<Sample> _held; // frames _heldStart.. of the source
    double _heldStart = 0;
};

} // namespace halcyra
