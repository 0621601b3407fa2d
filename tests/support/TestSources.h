#pragma once

// Small generating sources for tests of sources, filters and anything that pulls from them.

#include "halcyra3/elements/Sample.h"
#include "halcyra3/sources/AbstractSource.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace halcyra::test {

// A source of an exact number of frames (not a duration, which would be rounded through the
// rate), every value equal to `value`.
class ConstantSource : public AbstractSource {
public:
    ConstantSource(AudioDescriptor descriptor, double frames, double value = 1)
        : AbstractSource(descriptor, frames / descriptor.rate()), _frames(frames), _value(value) {}

    double frameCount() const override { return _frames; }
    AudioSourcePtr clone() const override { return std::make_shared<ConstantSource>(_descriptor, _frames, _value); }

protected:
    void generateChannel(std::vector<double>& values, int, double) override {
        for (double& v : values) v = _value;
    }

private:
    double _frames;
    double _value;
};

// Value of frame f in channel c: f + 0.5 x c. Exact in floats for every frame count used here,
// so a test sees which source frame landed where.
class FrameIndexSource : public AbstractSource {
public:
    FrameIndexSource(AudioDescriptor descriptor, double frames)
        : AbstractSource(descriptor, frames / descriptor.rate()), _frames(frames) {}

    double frameCount() const override { return _frames; }
    AudioSourcePtr clone() const override { return std::make_shared<FrameIndexSource>(_descriptor, _frames); }

    static double valueAt(double frame, int channel) { return frame + 0.5 * channel; }

protected:
    void generateChannel(std::vector<double>& values, int channel, double) override {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = valueAt(_position + static_cast<double>(i), channel);
    }

private:
    double _frames;
};

// A buffer of `frames` frames, all `value`: a complete source that also offers direct access.
inline std::shared_ptr<Sample> constantSample(AudioDescriptor descriptor, double frames, double value = 1) {
    auto sample = std::make_shared<Sample>(descriptor, frames);
    sample->setSamples(value);
    return sample;
}

} // namespace halcyra::test
