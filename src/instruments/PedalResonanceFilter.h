#pragma once

#include "halcyra3/filters/AbstractFilter.h"

#include <memory>

namespace halcyra {

class SympatheticStrings;

/// A mix of notes with the sympathetic strings ringing under it: each block pulled from the
/// source (a performer's stereo mix, its frame 0 the pedal's frame 0) has the strings' sound
/// added (SympatheticStrings::resonate). It ends with its source.
class PedalResonanceFilter : public AbstractFilter {
public:
    PedalResonanceFilter(AudioSourcePtr source, std::unique_ptr<SympatheticStrings> strings);
    ~PedalResonanceFilter() override;

    std::unique_ptr<Sample> getSample(double count) override;
    /// Rewinds the source and silences the strings.
    void resetPosition() override;
    /// A clone of the source under strings of its own, silent, that follow the same pedal.
    AudioSourcePtr clone() const override;

private:
    std::unique_ptr<SympatheticStrings> _strings;
};

} // namespace halcyra
