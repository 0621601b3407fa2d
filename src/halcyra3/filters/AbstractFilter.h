#pragma once

#include "halcyra3/elements/IAudioFilter.h"
#include "halcyra3/elements/IDirectAccessSource.h"

#include <memory>
#include <vector>

namespace halcyra {

/// Base of filters: wraps one upstream source, reports its format, length and position as its
/// own, and alters the blocks that pass through. The filter reads from its source and never
/// destroys it. The base path hands every channel of a block to transformChannel() as a vector
/// of doubles; filters that can work on the whole block in sample memory replace getSample().
class AbstractFilter : public IAudioFilter {
public:
    /// A filter over `source` (none: set one before reading).
    explicit AbstractFilter(AudioSourcePtr source = nullptr);

    AudioSourcePtr source() const override { return _source; }
    /// Installing a source resets it (and so the filter) to frame 0.
    void setSource(AudioSourcePtr source) override;

    AudioDescriptor descriptor() const override;
    double frameCount() const override;
    double position() const override;
    void resetPosition() override;
    std::unique_ptr<Sample> getSample(double count) override;
    AudioSourcePtr clone() const override;

protected:
    /// Alters one channel of a block in place; start is the position the block's first frame had
    /// in the upstream source.
    virtual void transformChannel(std::vector<double>& values, int channel, double start, double count);

    /// The upstream source; a filter without one fails instead of dereferencing nothing.
    IAudioSource& upstream() const;
    /// The upstream source where it offers direct access, else none. Asked for every voice in
    /// every block of the mix, so it is found once, when the source is set.
    IDirectAccessSource* directSource() const { return _direct; }

    AudioSourcePtr _source; ///< the upstream source, or none; set through setSource() only

private:
    IDirectAccessSource* _direct = nullptr; // _source, where it offers direct access
};

} // namespace halcyra
