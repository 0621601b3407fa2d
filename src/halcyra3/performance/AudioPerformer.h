#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/performance/IPerformance.h"

#include <memory>
#include <vector>

namespace halcyra {

class IDirectAccessSource;

/// Renders a performance as one continuous source, block by block. Each request finds the
/// entries that start inside the block (resetting their sources), mixes every sounding entry at
/// its level (and, for a mono entry in a stereo mix, its pan position) and keeps the entries
/// that go on past the block for the next request. Entries whose source offers its frames in
/// memory are mixed straight from there; the others are pulled as a block and mixed from it.
///
/// Blocks: one output block per request and one temporary block per pulled entry, both from
/// the memory pool for the output path's sizes. The performer never releases entries or their
/// sources.
class AudioPerformer final : public IAudioSource {
public:
    /// Fails with "AudioPerformer needs a performance." without one.
    AudioPerformer(PerformancePtr performance, AudioDescriptor descriptor);

    /// The format it mixes into.
    AudioDescriptor descriptor() const override { return _descriptor; }
    /// The next frame it will render.
    double position() const override { return _position; }
    /// How long a player plays this performer: the performance's length when it was built,
    /// unless set; rendering never consults it.
    double frameCount() const override { return _frameCount; }
    /// Sets how long a player plays it, in frames.
    void setFrameCount(double frames) { _frameCount = frames; }
    /// frameCount() in seconds.
    double duration() const { return _frameCount / _descriptor.rate(); }
    /// Sets how long a player plays it, in seconds.
    void setDuration(double seconds);

    /// Back to frame 0 with nothing sounding; each entry's source is reset when the entry is
    /// next due.
    void resetPosition() override;
    /// The next block of count frames. Fails with "Cannot mix sources with incompatible
    /// AudioDescriptors." for an entry it cannot mix; the position then stays, and the entries
    /// that became due in this request remain on the active list.
    std::unique_ptr<Sample> getSample(double count) override;
    /// A performer on a clone of the performance, same descriptor and length, mixGain 0.
    AudioSourcePtr clone() const override;

    double mixGain = 0; ///< decibels, added to every entry's gain

private:
    /// A sounding entry, with its source's contracts looked up once when it became due.
    struct ActiveEntry {
        PerformableAudioSourcePtr element;
        IAudioSource* source;
        IDirectAccessSource* direct; ///< null when the source offers no direct access
        bool survives;
    };

    void mixEntry(Sample& block, const ActiveEntry& entry, double offset, double count) const;

    PerformancePtr _performance;
    double _position = 0;
    double _frameCount;
    std::vector<ActiveEntry> _activeElements;
    std::vector<PerformableAudioSourcePtr> _starting; // entries starting in the block; kept for its room
    AudioDescriptor _descriptor;
};

} // namespace halcyra
