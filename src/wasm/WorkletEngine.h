#pragma once

#include "halcyra3/live/LiveStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace halcyra {

class AudioPerformer;
class LivePerformance;
class ManualClock;
class SampledInstrument;

// The engine as a web page's AudioWorklet runs it, on the audio thread alone: an instrument
// played live (keys and the sustain pedal, stamped with the audio context's time) over an
// optional score read from a Standard MIDI File, rendered one quantum at a time into two
// planar float channels that the worklet copies to its output.
//
// Time: the audio context's clock is the live performance's clock. Each render names the
// context time of its first frame; an event stamped with the context time t lands at the frame
// that t maps to, plus the event delay (see LivePerformance: "The frame clock").
class WorkletEngine {
public:
    static constexpr double RATE = 44100;

    // An engine for quanta of up to maxFrames frames, playing the instrument.
    WorkletEngine(std::shared_ptr<SampledInstrument> instrument, double maxFrames);
    ~WorkletEngine();

    // Live events at context time seconds. Fail (Error) for keys or velocities outside
    // 0..127; false when the event queue is full.
    bool noteOn(int key, double velocity, double seconds);
    bool noteOff(int key, double seconds);
    bool sustain(bool down, double seconds);
    void setEventDelay(double frames);
    void setPolyphony(std::size_t voices);

    // Reads a Standard MIDI File and plays it from the next quantum on, under the keys, in
    // place of any score playing. Fails with the reader's Error; nothing changes then. Returns
    // the score's length in seconds, its last note's release included.
    double playScore(std::span<const std::uint8_t> midiFile);
    void stopScore();
    // A score is playing and has frames left.
    bool scorePlaying() const;
    // Seconds of the score played so far.
    double scorePosition() const;

    // Renders frames frames (at most maxFrames) whose first frame sounds at context time
    // seconds; channel(0) and channel(1) then hold them.
    void render(double seconds, double frames);
    const float* channel(int index) const { return _channels[static_cast<std::size_t>(index)].data(); }

    LiveStatus status() const;

private:
    std::shared_ptr<SampledInstrument> _instrument;
    std::shared_ptr<ManualClock> _clock;
    std::shared_ptr<LivePerformance> _live;
    std::shared_ptr<AudioPerformer> _score;
    std::vector<float> _channels[2];
};

} // namespace halcyra
