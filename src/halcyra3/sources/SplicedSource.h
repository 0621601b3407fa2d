#pragma once

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/IDirectAccessSource.h"

namespace halcyra {

// Plays one source's frames and then another's: frames before the split come from the head,
// the rest from the tail's own frame 0 on. A long note reads its opening from the pitch's shared
// rendering (a cache) and renders only what lies past it. Direct readers may read the head's
// memory in place where the head offers it; a block that reaches past the split is pulled.
class SplicedSource final : public IAudioSource, public IDirectAccessSource {
public:
    // The split is the head's length when the source is made. frames: the whole's length,
    // where the tail's own does not tell it (a looping tail reports a fixed length); -1: the
    // head's frames and the tail's. Fails with "Cannot splice sources with incompatible
    // AudioDescriptors." when the two differ in rate or channel count, and with "Filter has no
    // source." when one is missing.
    SplicedSource(AudioSourcePtr head, AudioSourcePtr tail, double frames = -1);

    AudioDescriptor descriptor() const override;
    double frameCount() const override;
    double position() const override { return _position; }
    void resetPosition() override; // rewinds both parts
    std::unique_ptr<Sample> getSample(double count) override;
    AudioSourcePtr clone() const override; // clones of both parts, from frame 0

    double split() const { return _split; }
    const AudioSourcePtr& head() const { return _head; }
    const AudioSourcePtr& tail() const { return _tail; }

    // Direct access, passed on to a head that offers it, for frames before the split only.
    std::uint32_t getSamplePointer(double frame = 0) const override;
    void useSample(double count) override;
    void fill(double end = -1) override;

private:
    AudioSourcePtr _head, _tail;
    IDirectAccessSource* _directHead; // _head, where it offers direct access
    double _split;
    double _frames; // -1: the head's and the tail's
    double _position = 0;
};

} // namespace halcyra
