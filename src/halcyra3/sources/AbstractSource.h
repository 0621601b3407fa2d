#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"

#include <memory>
#include <vector>

namespace halcyra {

/// Base of sources that produce a block by generating each of its channels in turn. It keeps
/// the format, a nominal duration and the read position; deriving classes supply
/// generateChannel() and clone(), or replace getSample() altogether.
///
/// The position grows by every block handed out and does not stop at frameCount(): consumers
/// ask for no frames beyond it.
class AbstractSource : public IAudioSource {
public:
    static constexpr double MAX_DURATION = 2147483647; ///< seconds; also the default duration

    /// A source of this format, `duration` seconds long, at position 0.
    explicit AbstractSource(AudioDescriptor descriptor, double duration = MAX_DURATION, double amplitude = 1);

    /// Seconds. frameCount() is derived from it, so redefining it redefines the length too.
    virtual double duration() const { return _duration; }
    AudioDescriptor descriptor() const override { return _descriptor; }
    double frameCount() const override; ///< floor(duration() x rate)
    double position() const override { return _position; }
    void resetPosition() override { _position = 0; }
    /// A new block of count frames, every channel generated at the same position; the position
    /// then moves by count.
    std::unique_ptr<Sample> getSample(double count) override;
    AudioSourcePtr clone() const override;

    double amplitude; ///< stored for deriving classes; the base applies it nowhere

protected:
    /// Writes the next count frames of one channel, from position() on, into values (count
    /// zeros on entry).
    virtual void generateChannel(std::vector<double>& values, int channel, double count);

    AudioDescriptor _descriptor; ///< rate and channels of the blocks it makes
    double _duration;            ///< seconds
    double _position = 0;        ///< frames handed out so far
};

} // namespace halcyra
