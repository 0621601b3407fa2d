#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/IRandomAccessSource.h"
#include "halcyra3/elements/Sample.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace halcyra {

// A precomputed block of audio of fixed length that readers take straight from sample memory.
// The buffer is generated lazily, once, up to the furthest frame any reader asked for:
// frames before position() are final, later ones still silent. Not a pull source: no
// getSample, no reset, no clone.
class AbstractGenerator : public IDirectAccessSource, public IRandomAccessSource {
public:
    // A silent buffer of floor(duration x rate) frames.
    AbstractGenerator(AudioDescriptor descriptor, double duration);

    double duration() const { return _sample.frameCount() / _sample.descriptor().rate(); }
    AudioDescriptor descriptor() const override { return _sample.descriptor(); }
    double position() const { return _position; } // frames generated so far
    double frameCount() const override { return _sample.frameCount(); }
    // Does not fill: frames from position() on read as silence until filled.
    std::uint32_t getSamplePointer(double frame = 0) const override { return _sample.getSamplePointer(frame); }
    void useSample(double count) override { fill(_position + count); }
    // A copy of frames from up to to - 1 (to is cut to frameCount()), generated first if needed.
    std::unique_ptr<Sample> getSampleRange(double from, double to) override;
    // Generates the buffer up to, not including, target; negative or beyond the end: all of it.
    void fill(double target = -1) override;
    // Releases the buffer; the generator must not be used afterwards.
    virtual void destroy();

protected:
    // Fills the whole buffer, every channel alike, with start x (end/start)^(i / (n - 2)) for
    // frames i = 0 to n - 2 and end at frame n - 1: the curve reaches end one frame early.
    static void generateExponentialTable(Sample& buffer, double start, double end);

    // Writes the values of one channel for count frames from position() on into values
    // (count zeros on entry). Used by the base's fill().
    virtual void generateChannel(std::vector<double>& values, int channel, double count);

    // target cut to the buffer: negative or beyond the end means the end.
    double clampTarget(double target) const;

    Sample _sample;
    double _position = 0;
};

} // namespace halcyra
