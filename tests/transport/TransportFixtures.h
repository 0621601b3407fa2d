#pragma once

// Renders a transport (or a planned performer) block by block into plain arrays, and keeps the
// events it told of, for tests that check frames exactly.

#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra/NoteListReader.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"
#include "support/SoundChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace halcyra::test {

struct Rendered {
    std::vector<float> left, right;
    std::vector<TransportEvent> events;

    std::vector<double> framesOf(TransportEvent::Type type, int key = -1) const {
        std::vector<double> frames;
        for (const TransportEvent& event : events) {
            if (event.type == type && (key < 0 || event.key == key)) frames.push_back(event.frame);
        }
        return frames;
    }
};

// `frames` frames of the source in blocks of `block`; before each block `before(blockStart)`
// may call the transport's controls.
inline Rendered render(IAudioSource& source, double frames, double block = 512,
                       const std::function<void(double)>& before = {}) {
    Rendered out;
    auto* transport = dynamic_cast<ScoreTransport*>(&source);
    for (double at = 0; at < frames; at += block) {
        if (before) before(at);
        const double count = std::min(block, frames - at);
        auto sample = source.getSample(count);
        const std::size_t size = out.left.size();
        out.left.resize(size + static_cast<std::size_t>(count));
        out.right.resize(size + static_cast<std::size_t>(count));
        float* targets[] = {out.left.data() + size, out.right.data() + size};
        sample->writePlanar(targets);
        sample->destroy();
        TransportEvent event;
        while (transport && transport->pollEvent(event)) out.events.push_back(event);
    }
    return out;
}

// The built-in piano as the program plays it: long notes through the pitch's shared rendering.
inline std::shared_ptr<SampledInstrument> piano() {
    static const std::shared_ptr<SampledInstrument> instrument = [] {
        auto built = HalcyraInstrument::builtInPiano();
        built->spliceLongNotes = true;
        return built;
    }();
    return instrument;
}

inline MusicalScore noteList(const std::string& text) { return NoteListReader::readMusical(text); }

// The largest step between neighbouring samples in [from, to).
inline float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float largest = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < samples.size(); ++i) {
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    }
    return largest;
}

} // namespace halcyra::test
