#pragma once

#include "halcyra3/performance/IPerformance.h"
#include "music/PerformableNote.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace halcyra {

class SampledInstrument;

/// A performance of notes that realizes each note's chain only when the block mixer reaches the
/// note, and lets it go once the note has played: a long, dense score never has the chains of
/// all its notes in memory at once, only those sounding. Its time line and sound are those of a
/// ListPerformance of the same notes realized up front (the same entries in the same order).
class RealizingPerformance final : public IPerformance {
public:
    /// The notes the instrument has a zone for, placed where it places them; the rest are silent
    /// and counted. Each note is realized once here, to learn where it starts and ends.
    RealizingPerformance(std::shared_ptr<SampledInstrument> instrument, const std::vector<PerformableNote>& notes);

    /// Entries realized now: new chains on every call.
    std::vector<PerformableAudioSourcePtr> getElementsInRange(double from, double to) override;
    void appendElementsInRange(double from, double to, std::vector<PerformableAudioSourcePtr>& list) override;
    double frameCount() const override { return _frameCount; }
    /// The same notes, realized anew by the same instrument.
    std::shared_ptr<IPerformance> clone() const override;

    /// How many of the notes given sound nothing: the instrument has no zone for them.
    std::size_t silentNotes() const { return _silent; }

private:
    struct Placed {
        PerformableNote note;
        double start; // frame
    };
    RealizingPerformance() = default;

    std::shared_ptr<SampledInstrument> _instrument;
    std::shared_ptr<const std::vector<Placed>> _notes; // in start order; shared with clones
    double _frameCount = 0;
    std::size_t _silent = 0;
};

} // namespace halcyra
