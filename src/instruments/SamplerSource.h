#pragma once

#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/modulation/IPerformableModulation.h"
#include "halcyra3/modulation/LineData.h"
#include "halcyra3/sources/AbstractSource.h"

#include <memory>
#include <vector>

namespace halcyra {

class StreamingRecording;

/// Plays one recording as a wavetable at any speed: the phase moves through the recording by a
/// fixed step per output frame (frequencyShift, corrected for the recording's own rate), jumps
/// back from endFrame to startFrame while a loop is set, and is bent by pitch modulations.
///
/// The step, table length, phase increment and loop-reset phase are derived from the fields on
/// every read, so changing a field takes effect from the next block. Clones share the
/// recording (it is never copied) and start from frame 0 with no modulations.
class SamplerSource final : public AbstractSource {
public:
    /// Pitch modulations of a note.
    using ModulationList = std::vector<std::shared_ptr<IPerformableModulation>>;

    /// Length reported by any looping source, in seconds: the loop plays until a filter ends it.
    static constexpr double LOOP_MAX = 30;

    /// A sampler of this format reading the recording `generator` in place.
    SamplerSource(AudioDescriptor descriptor, std::shared_ptr<IDirectAccessSource> generator);

    double frequencyShift = 1; ///< playback speed relative to the recording's own pitch
    double firstFrame = 0;     ///< where reading begins, in recording frames
    double startFrame = 0;     ///< loop start
    double endFrame = 0;       ///< loop end and the end of the table; 0: no loop
    /// Modulations not yet written into the line; the next block realizes and empties them.
    ModulationList pitchModulations;

    double duration() const override;
    double frameCount() const override;
    void resetPosition() override;
    std::unique_ptr<Sample> getSample(double count) override;
    std::shared_ptr<IAudioSource> clone() const override;

    /// The recording it reads.
    const std::shared_ptr<IDirectAccessSource>& generator() const { return _generator; }
    /// Recording frames per output frame.
    double step() const;
    /// Where the next frame is read, in recording frames.
    double phase() const { return _phase; }
    /// The pitch line the realized modulations wrote.
    const LineData& pitchModulationData() const { return _pitchModulationData; }
    /// The modulations already written into the line.
    const ModulationList& realizedModulations() const { return _realizedModulations; }

private:
    // Frames of the recording that form the table.
    double tableLength() const;

    // Asks a recording that decodes as it is read for the frames the next count frames read.
    void decodeAhead(double count, double length);

    LineData _pitchModulationData;
    ModulationList _realizedModulations;
    double _phase = 0;
    std::shared_ptr<IDirectAccessSource> _generator;
    StreamingRecording* _streaming; ///< the generator, when it is one
};

} // namespace halcyra
