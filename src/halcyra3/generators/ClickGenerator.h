#pragma once

#include "halcyra3/generators/AbstractGenerator.h"

namespace halcyra {

/// A metronome's click: a sine at `frequency` Hz that starts at full level and falls
/// exponentially to silence within its duration (a woodblock-like tick), the same in every
/// channel. Generated once and read in place by the metronome for every click.
class ClickGenerator final : public AbstractGenerator {
public:
    static constexpr double DURATION = 0.03;  ///< seconds
    static constexpr double DECAY_DB = -60;   ///< the level at the end of the click

    ClickGenerator(AudioDescriptor descriptor, double frequency);
    double frequency() const { return _frequency; }

protected:
    void generateChannel(std::vector<double>& values, int channel, double count) override;

private:
    double _frequency;
};

} // namespace halcyra
