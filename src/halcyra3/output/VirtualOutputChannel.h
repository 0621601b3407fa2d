#pragma once

#include "halcyra3/output/IAudioOutput.h"

#include <optional>

namespace halcyra {

// The channel of a VirtualDynamicSound: it reports what the sound has consumed, unless the run
// has set a position of its own.
class VirtualOutputChannel : public IOutputChannel {
public:
    explicit VirtualOutputChannel(double rate = IAudioOutput::RATE) : _rate(rate) {}

    double position() const override { return _setPosition ? *_setPosition : consumedFrames * 1000.0 / _rate; }
    double leftPeak() const override { return left * _volume; }
    double rightPeak() const override { return right * _volume; }
    double volume() const override { return _volume; }
    void setVolume(double volume) override { _volume = volume; }

    // Makes position() report `milliseconds` from now on; nullopt returns to consumed frames.
    void setPosition(std::optional<double> milliseconds) { _setPosition = milliseconds; }

    // Kept up to date by the sound.
    double consumedFrames = 0;
    double left = 0;  // peaks of the latest block consumed
    double right = 0;

private:
    double _rate; // frames per second
    double _volume = 1;
    std::optional<double> _setPosition;
};

} // namespace halcyra
