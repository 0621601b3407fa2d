#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/transport/IScoreGate.h"
#include "halcyra3/transport/MetronomeVoice.h"
#include "halcyra3/transport/MusicalScore.h"
#include "halcyra3/transport/ScoreClock.h"
#include "halcyra3/transport/TransportStatus.h"
#include "halcyra3/utils/BoundedQueue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halcyra {

class FadeOutFilter;
class SustainPedal;
class SympatheticStrings;
class IDirectAccessSource;
class SampledInstrument;

/// A score played as a source, block by block, on a clock that can change pace, jump and loop
/// while it plays: the lesson player. Each note's chain starts when the score clock reaches its
/// onset, with no known duration (as a held key of the live performance), and is released when
/// the clock reaches its end; nothing is placed in seconds ahead of time. Untouched (factor 1,
/// no control used) it sounds what a planned render of the same notes sounds, frame for frame.
///
/// Controls (any thread, lock-free, never blocking; a control that cannot be met fails with an
/// Error at the call and changes nothing): each takes an output frame to act at (`at`), or the
/// start of the next block (NEXT_BLOCK), and acts exactly there:
///   - play, pause (held notes are released as at key-up), stop (sounding notes fade within
///     CUT_FADE and the score returns to its start);
///   - setTempoFactor (0.1 to 4): stepped, from that frame on;
///   - seek to score seconds, quarter beats or a bar and beat: sounding notes fade within
///     CUT_FADE, notes whose onset is the target sound once, from the target;
///   - setLoop: when the clock reaches the loop's end the next frame is the loop's start (no
///     gap); notes still sounding there are released there; each pass can start with a count-in;
///   - gain and mute of a hand, a track or a channel, ramped over GAIN_RAMP;
///   - transposition, for notes that start after it; the hand of a track;
///   - the metronome (on, gain, subdivisions, accent pattern) and the count-in.
/// Commands wait in a bounded queue (QUEUE_CAPACITY); when it is full the call returns false.
///
/// status() (any thread, no lock) tells where the transport stands as of the last block;
/// pollEvent() (one thread, not the real-time one) hands out bar starts, loop wraps, the end
/// of the piece and each note's start and release, in order.
///
/// Waiting for the pianist: with a gate (setGate, e.g. WaitMode), the score clock stops at each
/// place the gate names, on the frame where the place is due, and stands there until the gate
/// lets it go on; it goes on from that very frame. While it stands, no note starts (of either
/// hand) and the metronome waits too, but the notes sounding keep sounding: they are released
/// where the clock reaches their ends once it runs again. status() tells the keys awaited; a
/// Wait event for each awaited note marks the stop, and a GoOn event the end of the wait. Pause,
/// stop and a seek end a wait too (after a pause the place is awaited again on play).
///
/// Engine side (under the engine lock, as for any playing source): getSample, resetPosition,
/// clone, finished, dueFrame, setGate.
class ScoreTransport final : public IAudioSource {
public:
    static constexpr double NEXT_BLOCK = -1;        ///< a control's frame: the start of the next block
    static constexpr double MIN_TEMPO_FACTOR = 0.1; ///< slowest tempo factor
    static constexpr double MAX_TEMPO_FACTOR = 4.0; ///< fastest tempo factor
    static constexpr double CUT_FADE = 0.01;   ///< seconds over which a seek or stop silences notes
    static constexpr double GAIN_RAMP = 0.005; ///< seconds over which a gain or mute change moves
    static constexpr int MAX_COUNT_IN = 16;    ///< bars
    static constexpr int MAX_SUBDIVISIONS = 8; ///< clicks a beat
    static constexpr double MAX_HINT_DELAY = 60; ///< seconds
    static constexpr int CHANNELS = 16;                 ///< MIDI channels with a gain of their own
    static constexpr std::size_t QUEUE_CAPACITY = 1024; ///< controls waiting for a block, at most
    static constexpr std::size_t EVENT_CAPACITY = 8192; ///< events waiting for pollEvent, at most

    /// The score played through the instrument. Fails with "ScoreTransport needs an
    /// instrument." without one.
    ScoreTransport(std::shared_ptr<SampledInstrument> instrument, MusicalScore score, AudioDescriptor descriptor = {});
    /// A metronome alone, with no score and no end: beatsPerMinute beats of the meter (10 to
    /// 1000), clicking once played.
    static std::shared_ptr<ScoreTransport> metronome(double beatsPerMinute, TimeSignature meter,
                                                     AudioDescriptor descriptor = {});
    ~ScoreTransport() override;

    // ---- any thread ----
    /// Plays from where the clock stands (from the start once the piece has ended), after the
    /// count-in if one is set.
    bool play(double at = NEXT_BLOCK);
    /// Holds the clock where it is; the sounding notes are released.
    bool pause(double at = NEXT_BLOCK);
    /// Stops: the sounding notes fade within CUT_FADE and the score returns to its start.
    bool stop(double at = NEXT_BLOCK);
    /// 0.1 to 4, else "Tempo factor must be 0.1 to 4.".
    bool setTempoFactor(double factor, double at = NEXT_BLOCK);
    /// The standalone metronome's tempo, in beats of its meter a minute (10 to 1000).
    bool setBeatsPerMinute(double beatsPerMinute, double at = NEXT_BLOCK);
    /// 0 to the piece's end, in score seconds.
    bool seekSeconds(double seconds, double at = NEXT_BLOCK);
    /// Quarter notes from the start.
    bool seekBeats(double quarters, double at = NEXT_BLOCK);
    /// A bar of the piece and a beat of that bar (from 1; fractions are parts of the beat).
    bool seekBar(long bar, double beat = 1, double at = NEXT_BLOCK);
    /// A loop over score seconds: from < to, both within the piece.
    bool setLoopSeconds(double from, double to, double at = NEXT_BLOCK);
    /// A loop over whole bars, first to last, both included.
    bool setLoopBars(long first, long last, double at = NEXT_BLOCK);
    /// No loop: the piece plays on to its end.
    bool clearLoop(double at = NEXT_BLOCK);
    /// A hand's gain, -100 to 20 dB.
    bool setHandGain(Hand hand, double decibels, double at = NEXT_BLOCK);
    /// A hand muted or sounding again, at its gain.
    bool setHandMuted(Hand hand, bool muted, double at = NEXT_BLOCK);
    /// A track of the score (0 to its last track).
    bool setTrackGain(int track, double decibels, double at = NEXT_BLOCK);
    /// A track muted or sounding again.
    bool setTrackMuted(int track, bool muted, double at = NEXT_BLOCK);
    /// A MIDI channel's gain (channel 0 to 15, -100 to 20 dB).
    bool setChannelGain(int channel, double decibels, double at = NEXT_BLOCK);
    /// A MIDI channel muted or sounding again.
    bool setChannelMuted(int channel, bool muted, double at = NEXT_BLOCK);
    /// The hand that plays a track's notes, for notes that start after it.
    bool setTrackHand(int track, Hand hand, double at = NEXT_BLOCK);
    /// -48 to 48 semitones, for notes that start after it.
    bool setTranspose(int semitones, double at = NEXT_BLOCK);
    /// The metronome's clicks on the score's beats, on or off.
    bool setMetronome(bool on, double at = NEXT_BLOCK);
    /// -100 to 20 dB.
    bool setMetronomeGain(double decibels, double at = NEXT_BLOCK);
    /// Clicks a beat, 1 (beats only) to MAX_SUBDIVISIONS; in 6/8, 3 clicks the eighths.
    bool setSubdivisions(int clicks, double at = NEXT_BLOCK);
    /// Bars of clicks (0 to MAX_COUNT_IN) before playback starts, and before each loop pass.
    bool setCountIn(int bars, bool everyPass = false, double at = NEXT_BLOCK);
    /// A count-in's beat into a score at some place (countInBeat).
    struct CountInBeat {
        int perBar;     ///< the meter's beats a bar there
        double seconds; ///< score seconds of one beat (at tempo factor 1) at the tempo there
    };
    /// The count-in's beat into the score at `seconds`.
    static CountInBeat countInBeat(const MusicalScore& score, double seconds);
    /// While the score waits (see setGate), after `delaySeconds` of output (0 to 60) the awaited
    /// notes sound at `decibels` (-60 to 0), whatever the hands' gains, until the wait ends: a
    /// quiet hint, from the next wait on. Off by default; fails with "Hint delay must be 0 to 60 s." or "Hint gain must be
    /// -60 to 0 dB.".
    bool setWaitHint(bool on, double delaySeconds = 2, double decibels = -20, double at = NEXT_BLOCK);
    /// See MetronomeVoice: 'X', 'x', '.' a beat. Takes effect at the next block.
    bool setAccentPattern(const std::string& pattern);

    /// Where the transport stands, as of the last block.
    TransportStatus status() const;
    /// The next event into `event`; false when none waits.
    bool pollEvent(TransportEvent& event);
    /// The score played (as read: untransposed, the hands as the reader gave them).
    const MusicalScore& score() const { return *_score; }
    /// Score seconds of a bar's first beat (bar 1 to the piece's last bar), checked.
    double barSeconds(long bar, double beat = 1) const;

    // ---- engine side ----
    /// The piece has played to its end (and no loop holds it) and nothing sounds any more.
    bool finished() const;
    /// The output frame at which the score's note `index` is due on the clock as it runs now;
    /// +infinity while the clock stands still or for a note already behind it.
    double dueFrame(std::size_t index) const;
    /// The places where the score waits, from the next block on; none: it waits nowhere (and a
    /// wait in progress ends there).
    void setGate(std::shared_ptr<IScoreGate> gate);
    /// The places where the score waits, or none.
    const std::shared_ptr<IScoreGate>& gate() const { return _gate; }

    // IAudioSource.
    AudioDescriptor descriptor() const override { return _descriptor; }
    double frameCount() const override; ///< no fixed end: +infinity
    double position() const override { return _position; }
    /// Silence, the score at its start, stopped; settings stay, and controls not yet applied apply
    /// from the next block.
    void resetPosition() override;
    std::unique_ptr<Sample> getSample(double count) override;
    /// A new transport of the same instrument and score, stopped, with default settings.
    AudioSourcePtr clone() const override;

private:
    struct Command {
        enum class Type : std::uint8_t {
            Play, Pause, Stop, Factor, Seek, Loop, ClearLoop, HandGain, TrackGain, ChannelGain,
            TrackHand, Transpose, Metronome, MetronomeGain, Subdivisions, CountIn, WaitHint
        };
        Type type = Type::Play;
        bool flag = false;
        int index = 0;
        double frame = NEXT_BLOCK;
        double a = 0;
        double b = 0;
    };
    struct Level { // one gain control
        double factor = 1;
        bool muted = false;
        double value() const { return muted ? 0 : factor; }
    };
    struct Voice {
        AudioSourcePtr chain;
        FadeOutFilter* release;      // the chain's release fade; null without one
        IDirectAccessSource* direct; // the chain, where it offers direct access
        std::size_t note;            // index in the score
        int key;
        Hand hand;
        double start;                // output frame of its first frame
        double releaseFrame;         // where the clock reaches its end
        bool released;
        double cutAt;                // where a CUT_FADE began (+inf: none)
        double left, right;          // the note's level (and the centre pan of a mono chain)
        bool mono;
        double gainFrom, gainTo, rampStart; // the controls' gain, ramped over GAIN_RAMP
        bool hint;                   // a wait's hint: at the hint's gain, until the wait ends
    };
    struct CountIn {
        bool active = false;
        double target = 0;        // score seconds where it leads
        double beats = 0;         // beats in all
        int beatsPerBar = 4;
        double beatSeconds = 0.5; // score seconds a beat, at the target's tempo
        double anchorFrame = 0;   // its own clock: beat `anchorBeat` at `anchorFrame`
        double anchorBeat = 0;
        double nextBeat = 0;
    };
    struct Settings {
        int subdivisions = 1;
        int countInBars = 0;
        bool countInEveryPass = false;
        bool metronome = false;
        bool hint = false;
        double hintDelay = 2;   // seconds
        double hintFactor = 0.1;
    };

    bool push(Command command);
    void checkTrack(int track) const;
    void drainCommands();
    void apply(const Command& command, double frame);
    void renderSpan(Sample& block, double blockStart, double from, double to);
    void releaseDue(double from, double to);
    void startNote(std::size_t index, double frame, bool hint = false);
    void releaseVoice(Voice& voice, double frame);
    void cutVoices(double frame);
    void jumpTo(double frame, double seconds);
    // The pedal from the frame on: the score's at the clock's place while it plays, else up.
    void placePedal(double frame);
    // Lets the pedal forget what no fade under way, nor the strings, will ask about again.
    void forgetPedalBefore(double frame);
    void beginWait(double frame, double stop);
    void endWait(double frame); // nothing is awaited; the clock runs again from `frame` if playing
    void retimeReleases(double frame); // unreleased notes end where the clock as it runs now reaches their ends
    void startCountIn(double frame, double target);
    void countInSpan(double from, double to);
    void scheduleScore(double from, double to, double limitSeconds);
    void mixVoices(Sample& block, double blockStart, double from, double to);
    void mixClicks(Sample& block, double blockStart, double from, double to);
    bool mixVoice(Sample& block, Voice& voice, double blockStart, double from, double to);
    double controlGain(std::size_t note, Hand hand) const;
    void retargetGains(double frame);
    double countInFramesPerBeat() const;
    void publishStatus();
    void emit(TransportEvent event);

    std::shared_ptr<SampledInstrument> _instrument;
    std::shared_ptr<const MusicalScore> _score;
    AudioDescriptor _descriptor;
    bool _endless = false;    // a metronome alone
    double _baseBeatsPerMinute = 0;
    int _lastTrack = 0;

    // Shared between threads.
    detail::BoundedQueue<Command> _commands;
    detail::BoundedQueue<TransportEvent> _events;
    std::atomic<std::uint64_t> _droppedEvents{0};
    std::atomic<bool> _patternChanged{false};
    std::atomic<std::uint64_t> _statusSequence{0};
    static constexpr std::size_t STATUS_WORDS = (sizeof(TransportStatus) + 7) / 8;
    std::array<std::atomic<std::uint64_t>, STATUS_WORDS> _statusWords{};
    mutable std::atomic<bool> _patternBusy{false};
    std::string _patternInbox; // guarded by _patternBusy

    // Engine side.
    ScoreClock _clock;
    MetronomeVoice _metronome;
    Settings _settings;
    CountIn _countIn;
    std::vector<Command> _pending; // drained, not yet due; in frame order, then arrival order
    std::vector<Voice> _voices;
    std::vector<Level> _tracks;
    std::array<Level, CHANNELS> _channels{};
    std::array<Level, 2> _hands{};
    std::vector<int> _trackHands; // -1: the note's own hand; else a Hand
    int _transpose = 0;
    bool _looping = false;
    double _loopStart = 0, _loopEnd = 0;
    double _loopEndTick = 0;
    std::uint64_t _passes = 0;
    bool _playing = false;
    bool _ended = false;
    std::shared_ptr<IScoreGate> _gate;
    bool _waiting = false;
    double _waitStop = 0;          // score seconds of the place waited at
    double _hintFrame = 0;         // where the wait's hint sounds (+inf: not, or already)
    double _stopsFrom = 0;         // score seconds from which the gate's next place is looked for
    std::uint64_t _awaitedKeys[2] = {0, 0};
    std::size_t _cursor = 0;       // the next note to start
    std::size_t _pedalCursor = 0;  // the next change of the score's sustain pedal
    // Where the sustain pedal stands over the output's frames: the score's while it plays, up
    // while it does not. The fades of released notes follow it where the instrument's dampers
    // do (SampledInstrument::halfPedal), and the sympathetic strings ring under it.
    std::shared_ptr<SustainPedal> _sustainPedal;
    std::unique_ptr<SympatheticStrings> _strings; // none without the instrument's pedalResonance
    // With strings, the block's clicks are mixed apart and added over them: the metronome is no
    // sound of the piano's, and does not set its strings ringing. Made in a block the first time
    // a click sounds in it.
    std::unique_ptr<Sample> _clicks;
    double _nextClickTick = 0;     // the next click of the score's meter
    long _nextBar = 1;             // the next bar whose start is announced
    double _position = 0;
    double _rampFrames;
    double _cutFrames;
};

} // namespace halcyra
