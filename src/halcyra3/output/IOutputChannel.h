#pragma once

namespace halcyra {

/// The playing stream of a dynamic sound, as the engine sees it. Readable from any thread.
class IOutputChannel {
public:
    virtual ~IOutputChannel() = default;
    /// Play position in milliseconds: frames of the stream the device has consumed.
    virtual double position() const = 0;
    /// Peak level of the left channel of what is sounding now, 0 to 1 (higher when the stream clips).
    virtual double leftPeak() const = 0;
    /// Peak level of the right channel of what is sounding now, as leftPeak().
    virtual double rightPeak() const = 0;
    /// The factor applied to what is played (1: unchanged).
    virtual double volume() const = 0;
    /// A factor applied to everything played from now on; 0 mutes the stream at once.
    virtual void setVolume(double volume) = 0;
    /// Seconds from a frame handed to the device to its sounding, as the device reports it for
    /// this stream; 0 where there is no device.
    virtual double deviceLatency() const { return 0; }
};

} // namespace halcyra
