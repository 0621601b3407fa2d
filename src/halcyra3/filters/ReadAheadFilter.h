#pragma once

#include "halcyra3/filters/AbstractFilter.h"

#include <algorithm>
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

    // The next `count` frames without a copy: calls read(chunk, first, done, frames) for each run
    // of them, the run being frames first.. of the held chunk (a Sample, valid during the call)
    // and frames done.. of the request; frames past the source's end are left out. Advances the
    // position by count.
    template <class Read>
    void readRuns(double count, Read read) {
        double done = 0;
        while (done < count) {
            if (!_held || _position >= _heldStart + heldFrames()) {
                if (!pullChunk()) break; // the source has ended: the rest is silence
            }
            const double first = _position - _heldStart;
            const double frames = std::min(count - done, heldFrames() - first);
            read(static_cast<const Sample&>(*_held), first, done, frames);
            done += frames;
            _position += frames;
        }
        _position += count - done;
    }

private:
    bool pullChunk(); // false, pulling nothing, once the source has ended
    double heldFrames() const;

    double _chunk;
    double _position = 0;
    std::unique_ptr<Sample> _held; // frames _heldStart.. of the source
    double _heldStart = 0;
};

} // namespace halcyra
