#pragma once

#include "halcyra/halcyra_c.h"
#include "halcyra3/transport/MusicalScore.h"
#include "wasm/ScoreMessage.h"
#include "wasm/WorkletPractice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halcyra {

class Sample;

// The engine as a web page's AudioWorklet runs it, on the audio thread alone, over the C
// interface: the built-in piano played live (keys and the sustain pedal, stamped with the
// audio context's time) over an optional score read from a Standard MIDI File, rendered one
// quantum at a time into two planar float channels that the worklet copies to its output.
//
// Time: the engine renders at the context's rate (44,100 Hz unless it is made at another, as a
// phone's 48,000 Hz context asks). An event stamped with context time t sounds at the context's
// frame round(t x rate) plus the event delay, in frames at any rate: frame-exact on the live performance's output, whose first frame sounds
// at the context time the engine was made for. An event whose frame has already been rendered
// lands at the start of the next quantum.
class WorkletEngine {
public:
    static constexpr double RATE = 44100; // the default rate
    static constexpr double DEFAULT_EVENT_DELAY = 128; // frames: one quantum
    // Bytes of sample memory an engine of a document's instrument makes room for when it starts,
    // before any sound, so that no quantum waits while memory grows (in WebAssembly growing
    // copies it all, 90 ms in the page): the grand piano's recordings take 53.5 MB at 48 kHz,
    // and the renderings of a piece's keys come on top (24 MB for Maple Leaf Rag).
    static constexpr std::size_t RESERVED_MEMORY = std::size_t{128} << 20;

    // An engine for quanta of up to maxFrames frames at `rate` frames per second (22050 to
    // 96000) whose first quantum sounds at context time startSeconds.
    explicit WorkletEngine(double maxFrames, double startSeconds = 0, double rate = RATE);
    // The same for the instrument of a specification document's text, whose recordings arrive
    // later through addRecording: until its recording has come, a zone is silent.
    WorkletEngine(double maxFrames, double startSeconds, std::string_view document, double rate = RATE);
    ~WorkletEngine();
    WorkletEngine(const WorkletEngine&) = delete;
    WorkletEngine& operator=(const WorkletEngine&) = delete;

    // Live events at context time seconds. Fail (Error) for keys or velocities outside
    // 0..127; false when the event queue is full.
    bool noteOn(int key, double velocity, double seconds);
    bool noteOff(int key, double seconds);
    // The sustain pedal from 0 (up) to 1 (down): between them the grand piano damps partly (half
    // pedal); a value outside 0..1 fails (Error).
    bool sustain(double depth, double seconds);
    void setEventDelay(double frames) { _eventDelay = frames; }

    // Reads a Standard MIDI File and plays it from the next quantum on, under the keys, in
    // place of any score playing, through the lesson player (so that its tempo, place, loop,
    // hands and metronome can change while it plays). Fails with the reader's Error; nothing
    // changes then. Returns the piece's length in score seconds (to its last note's end).
    double playScore(std::span<const std::uint8_t> midiFile);
    // The same for a score another engine has read, taken as its ScoreMessage in runs of a few
    // notes, so that no quantum waits for a whole file: beginScore (dropping any score still
    // being taken), takeScore as the values come, then playTakenScore once all have come. Both
    // fail with the message's Error; what plays goes on then.
    void beginScore();
    void takeScore(std::span<const double> values);
    // Once all have come, and before it plays: makes the shared renderings the taken score's
    // notes start from, for up to `count` of its keys at their velocities, and returns how many
    // are left. A key's first note otherwise makes its rendering in the quantum it starts in (a
    // first chord of 88 keys took 3.5 ms natively, more than a quantum lasts). The score sounds
    // the same either way.
    std::size_t prepareTakenScore(std::size_t count);
    double playTakenScore();
    // Stops the score playing, and drops one being taken.
    void stopScore();
    // A score is playing and has frames left.
    bool scorePlaying() const;
    // Seconds of the score played so far.
    double scorePosition() const;

    // The lesson player's controls, for the score playing (none: an Error), from the next
    // quantum on; a control the transport refuses fails with its Error and changes nothing.
    enum class Control { Play, Pause, Tempo, SeekBar, LoopBars, ClearLoop, HandMuted, Metronome, CountIn };
    void control(Control control, double a, double b);
    // Where the score stands (zeros when none plays).
    halcyra_transport_status transportStatus() const;
    // The next of the score's events, false when none waits.
    bool nextScoreEvent(halcyra_transport_event& event);

    // Practising with the pianist (see WorkletPractice): the hands practised, wait mode, its
    // hint, the timing's window, for the score playing and those after it. The keys played live
    // are the pianist's. outputLatency: seconds from the context's rendering of a frame to its
    // sound (its base and output latencies); the timing adds the event delay to it. Fails (Error)
    // with the reason, changing nothing.
    void setPractice(int hands, bool wait, double hintSeconds, double windowMs, double outputLatency);
    WorkletPractice& practice() { return _practice; }
    // The context time at which the score's transport frame `frame` sounds (before the output
    // latency), for the practice's judgements.
    double contextTimeOfScoreFrame(double frame) const { return (frame + _practice.liveStart() + _startFrame) / _rate; }
    double eventDelay() const { return _eventDelay; }

    // The context time at which the next quantum sounds, told before each render. Where it is not
    // where the engine's frames have come to (the context's first quantum for the engine came
    // later than the time it was made for, 0.5 s later on a loaded two-core machine, or the
    // context went on without it), the engine's frames are placed from it on, so that an event
    // keeps sounding at its own context time plus the delay. Events already queued keep their
    // frames.
    void keepTime(double seconds);
    // Renders the next frames frames (at most maxFrames); channel(0) and channel(1) then hold them.
    void render(double frames);
    const float* channel(int index) const { return _channels[static_cast<std::size_t>(index)].data(); }

    // A recording the document names, as a WAV file's bytes: its zones sound from the next
    // quantum on. Fails (Error) with the reader's message, or for an engine of the built-in piano.
    void addRecording(const std::string& name, std::span<const std::uint8_t> wav);
    // A recording decoded elsewhere (the page's decoding worker: its frames as interleaved floats
    // at its own rate), handed in piece by piece so that no quantum waits for all of it:
    // beginRecording, addRecordingValues in frame order until every frame is in, then
    // finishRecording, from which on its zones sound. Each fails (Error) and drops the recording
    // begun: for a name the document does not give, one or two channels only, a sound past the
    // instrument's memory budget, values past the frames begun or not whole frames, a finish
    // before every frame is in; a begin drops a recording left unfinished.
    void beginRecording(const std::string& name, double rate, int channels, double frames);
    void addRecordingValues(std::span<const float> values);
    void finishRecording();
    // Whether the key sounds at every velocity its zones serve: they have their recordings.
    bool keyReady(int key) const;
    // A recording the document names: the MIDI keys its zones serve (0 and 127 where they have
    // no bound) and whether it is a damper's release sound (a key sounds without it, only its
    // key-up lacks the damper).
    struct Recording {
        std::string name;
        int lowestKey;
        int highestKey;
        bool releaseSound;
    };
    // The recordings the document names, as halcyra_instrument_recording_info tells them (the
    // zones' recordings first), listed once as the engine starts: they never change, and listing
    // them from the instrument for each index took the audio thread 4-7 ms on the page.
    std::size_t recordingCount() const { return _recordings.size(); }
    // The one at that index (an Error past the last).
    const Recording& recording(std::size_t index) const;
    bool isReleaseSound(std::size_t index) const { return recording(index).releaseSound; }
    halcyra_instrument* instrument() const { return _piano; }

    // How the keys are tuned from now on: "equal" or "stretched" (else an Error); the notes under
    // way keep theirs, the sympathetic strings take it at the next quantum.
    void setTuning(const std::string& name);

    // Voices sounding, as of the last quantum.
    int voices() const;

private:
    void start(double maxFrames);
    double play(MusicalScore score);
    double frameAt(double seconds) const;
    void takeScoreEvents();

    halcyra_instrument* _piano = nullptr;
    halcyra_live* _live = nullptr;
    halcyra_transport* _transport = nullptr; // the score playing under the keys
    ScoreMessage::Reader _taking;            // a score coming in
    std::optional<MusicalScore> _taken;      // one that has come, until it plays
    std::vector<std::pair<int, double>> _unprepared; // its keys and velocities still to prepare
    double _rate;
    double _startFrame;           // context frame of the live performance's frame 0
    double _rendered = 0;         // frames rendered
    double _eventDelay = DEFAULT_EVENT_DELAY;
    std::vector<float> _channels[2];
    // The recording being handed in, its name and the frames in so far.
    std::shared_ptr<Sample> _arriving;
    std::string _arrivingName;
    double _arrivedFrames = 0;
    std::vector<Recording> _recordings;
    std::deque<halcyra_transport_event> _scoreEvents; // taken from the transport, not yet read
    WorkletPractice _practice;
};

} // namespace halcyra
