#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/BiquadCoefficients.h"

#include <memory>
#include <vector>

namespace halcyra {

// Integrated loudness of a stereo programme after ITU-R BS.1770-4, in LUFS: the signal is
// K-weighted (a high shelf of +4 dB above ~1.7 kHz, then a high pass at ~38 Hz), its mean
// square taken over 400 ms windows that advance by 100 ms, and the windows averaged that pass
// the absolute gate (-70 LUFS) and the relative gate (10 LU below the loudness of those).
// Blocks of any length are added in order; a programme shorter than one window is measured as
// one window. Channels count with weight 1 (left and right; no surround weighting).
class LoudnessMeter {
public:
    explicit LoudnessMeter(AudioDescriptor descriptor);

    void add(const Sample& block);
    // -infinity for silence.
    double integrated() const;

    static constexpr int STEPS_PER_WINDOW = 4;
    static constexpr double SECONDS_PER_STEP = 0.1;

private:
    AudioDescriptor _descriptor;
    BiquadCoefficients _shelf;
    BiquadCoefficients _highPass;
    std::unique_ptr<Sample> _shelfState;
    std::unique_ptr<Sample> _highPassState;
    double _stepLength;              // frames
    std::vector<double> _stepEnergy; // sum of squares of the weighted values of each step
    std::vector<double> _stepFrames; // of each step; the last may still be filling
};

} // namespace halcyra
