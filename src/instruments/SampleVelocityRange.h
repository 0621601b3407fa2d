#pragma once

#include "halcyra3/elements/AudioDescriptor.h"

#include <cstdint>
#include <map>
#include <memory>

namespace halcyra {

class CacheFilter;
class IDirectAccessSource;
class Sample;
class SamplerSource;

/// One velocity span of a pitch range: the recording's playback settings, the template sampler
/// over it, and the renderings of short notes that the instrument keeps per pitch.
class SampleVelocityRange {
public:
    /// A span over `recording` with these playback settings (fields of the same names).
    explicit SampleVelocityRange(std::shared_ptr<Sample> recording, double minVelocity = 0, double maxVelocity = 127,
                                 std::uint32_t start = 0, std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0,
                                 double tuning = 0, double loopDecay = 0, double gain = 0);

    /// Whether the velocity lies in minVelocity..maxVelocity.
    bool matchesVelocity(double velocity) const { return minVelocity <= velocity && velocity <= maxVelocity; }
    /// Lets go of the shared renderings of every pitch (and their high bands): later notes make them anew.
    void clearRenderings();
    /// Builds a new template source over the recording, sounding at `rate` frames per second;
    /// no recording leaves the source as it is.
    void setSample(std::shared_ptr<Sample> recording, double rate = AudioDescriptor::RATE_44100);
    /// The same over any recording read in place (a StreamingRecording, decoded as it is read).
    void setRecording(std::shared_ptr<IDirectAccessSource> recording, double rate = AudioDescriptor::RATE_44100);

    double minVelocity;      ///< the lowest MIDI velocity served
    double maxVelocity;      ///< the highest MIDI velocity served
    std::uint32_t start;     ///< recording frames
    std::uint32_t loopStart; ///< recording frames; 0: no loop
    std::uint32_t loopEnd;   ///< recording frames; 0: no loop
    double tuning;           ///< cents
    double loopDecay;        ///< seconds from the loop start to silence; 0: no decay
    double gain;             ///< decibels
    std::shared_ptr<SamplerSource> source; ///< the template sampler that notes clone
    /// The shared rendering of each pitch (by ordinal) that cacheable notes read.
    std::map<std::int32_t, std::shared_ptr<CacheFilter>> sourceCache;
    /// The high band of each pitch's shared rendering (its opening), made on first use, from
    /// which notes of that pitch take their velocity's brightness.
    std::map<std::int32_t, std::shared_ptr<CacheFilter>> highBandCache;
};

} // namespace halcyra
