/*
 * Holds one velocity span's playback settings and builds from its recording the template sampler
 * that notes clone.
 */
#include "instruments/SampleVelocityRange.h"

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/Sample.h"
#include "instruments/SamplerSource.h"

namespace halcyra {

SampleVelocityRange::SampleVelocityRange(std::shared_ptr<Sample> recording, double minVelocity_, double maxVelocity_,
                                         std::uint32_t start_, std::uint32_t loopStart_, std::uint32_t loopEnd_,
                                         double tuning_, double loopDecay_, double gain_)
    : minVelocity(minVelocity_), maxVelocity(maxVelocity_), start(start_), loopStart(loopStart_), loopEnd(loopEnd_),
      tuning(tuning_), loopDecay(loopDecay_), gain(gain_) {
    setSample(std::move(recording));
}

void SampleVelocityRange::clearRenderings() {
    sourceCache.clear();
    highBandCache.clear();
}

void SampleVelocityRange::setSample(std::shared_ptr<Sample> recording, double rate) {
    setRecording(std::move(recording), rate);
}

// The start and loop frames are copied into the sampler here, so changing those fields later does
// not reach a template already built.
void SampleVelocityRange::setRecording(std::shared_ptr<IDirectAccessSource> recording, double rate) {
    if (!recording) {
        return;
    }
    // The channel count is read here because the next line moves the recording away.
    const AudioDescriptor output(static_cast<std::uint32_t>(rate), recording->descriptor().channels());
    auto sampler = std::make_shared<SamplerSource>(output, std::move(recording));
    sampler->firstFrame = start;
    sampler->frequencyShift = 1;
    // Both ends must be nonzero: a loop from frame 0 leaves the sampler's own loop frames as they
    // are.
    if (loopStart != 0 && loopEnd != 0) {
        sampler->startFrame = loopStart;
        sampler->endFrame = loopEnd;
    }
    source = std::move(sampler);
}

} // namespace halcyra
