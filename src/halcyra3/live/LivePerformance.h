#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/live/EventTime.h"
#include "halcyra3/live/LiveEvent.h"
#include "halcyra3/live/LiveEventQueue.h"
#include "halcyra3/live/LiveFrameClock.h"
#include "halcyra3/live/LiveLatestValues.h"
#include "halcyra3/live/LiveStatus.h"
#include "halcyra3/utils/IClock.h"
#include "music/PerformableNote.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace halcyra {

class FadeOutFilter;
class ReadAheadFilter;
class SampledInstrument;
class SustainPedal;
class SympatheticStrings;

/// Notes played as they come: keys pressed and released, and the sustain pedal, from a MIDI
/// keyboard, a computer keyboard or an on-screen one, sounded through an instrument and mixed,
/// optionally, over a planned source (a piece to play along with). It is a stereo source at the
/// instrument's rate (44,100 Hz unless the instrument was made at another) without an end: hand
/// it to AudioPlayer::play and it sounds until stopped. Its frame clock counts its own frames.
///
/// Keys are MIDI key numbers, 0 to 127 (middle C = 60, the piano's A0 = 21, C8 = 108). The
/// instrument's Pitch ordinals are the key minus 12 (KEY_TO_PITCH): key 60 sounds Pitch 48 (C4).
/// Velocities are MIDI velocities, 1 to 127; a note-on of velocity 0 is a note-off.
///
/// A pressed key sounds the instrument's uncached chain for its pitch and velocity, at the level
/// and from the zone any note of that pitch and velocity gets, held until the key comes up; then
/// its release fade starts (at the pedal's lifting, for keys the pedal holds). Striking a key that
/// still sounds releases the earlier sound at the new strike. Beyond the polyphony limit the
/// voice to go first is faded out over STEAL_FADE seconds (see steal order below).
///
/// Threads.
///   - noteOn, noteOff, sustain, control, setPolyphony, status, clock, onFrameClock: any thread, at any time,
///     also while the engine renders. Lock-free (a producer only retries when another one took
///     its slot); they never allocate, block, or take the engine lock, so a MIDI callback may
///     call them. An event goes into a bounded queue (QUEUE_CAPACITY events) that the engine
///     drains at the start of each block. What each call leaves behind (a key up or down, a
///     pedal, a controller's value, a panic) is also kept per key and controller: when the queue
///     is full the call returns false and its timing is lost (the event is counted as dropped),
///     but not its effect. At its next block the engine sets each such key or controller to the
///     value its latest call gave it, and ignores their older events still queued: whatever
///     the flood, the engine ends with the keys, pedals and controllers the callers last set.
///
/// Controllers (control(), MIDI control change numbers): 64 the sustain pedal (as sustain(); where
/// the instrument's dampers follow its depth, SampledInstrument::halfPedal, a key released under
/// it starts its release fade at once, at the pace the pedal's depth lets it, SustainPedal: held
/// while the pedal is down, slower under half pedal, caught again when the pedal goes down; and
/// the instrument's sympathetic strings ring under it),
/// 66 sostenuto (the keys down when it is pressed sound on after their key-up until it is
/// lifted), 67 the soft pedal (keys struck while it is down sound at SOFT_PEDAL_VELOCITY of
/// their velocity), 7 volume and 11 expression (each a factor (value / 127)^2 on the live notes,
/// 127 at first, from the block in which they land), 121 reset all controllers (expression 127,
/// the three pedals up; volume stays), 123 all notes off (every key comes up and every voice,
/// the pedals' too, begins its release), 120 all sound off (every voice fades out over
/// STEAL_FADE). Other controllers are ignored, as are pitch bend and program change, which a
/// piano has no use for.
///   - Everything else (getSample, resetPosition, setAccompaniment, accompaniment,
///     setEventDelay, clone): the engine side, under the engine lock (utils/EngineLock.h), as for
///     any playing source.
///
/// The frame clock. Each event lands at a frame of this performance's output. frame(f) events
/// land at f exactly. Events stamped with the clock (now() or clock(ms)) land at the frame that
/// the clock time maps to on the output, plus a fixed delay: the engine ties its clock to the
/// output by noting when it starts each block (the earliest of its recent block starts, so the
/// engine's scheduling jitter does not move notes), and the delay is one block by default
/// (setEventDelay), so that an event normally lands in the block rendered right after it
/// arrived, at the same place within the block as it arrived within the block's time: sample
/// for sample the timing it was played with, always late by the same amount. An event whose frame
/// is already rendered (late) lands at the first frame of the next block. Clock-stamped events
/// keep the order in which they were queued (a key-up never lands before its key-down).
///
/// Steal order, when a new voice would exceed the limit: first the voice whose key was released
/// longest ago (already in its release fade), then the oldest voice the pedal holds, then the
/// oldest held key.
class LivePerformance final : public IAudioSource {
public:
    static constexpr int KEY_TO_PITCH = -12;        ///< Pitch ordinal = MIDI key + KEY_TO_PITCH
    static constexpr int KEYS = 128;                ///< MIDI keys 0..127
    static constexpr std::size_t DEFAULT_POLYPHONY = 256; ///< voices that may sound at once, by default
    static constexpr std::size_t QUEUE_CAPACITY = 1024;   ///< events waiting for the next block, at most
    static constexpr double STEAL_FADE = 0.005;     ///< seconds over which a stolen voice fades out
    /// Frames a voice renders at a time below its release fade, whatever the block size: the
    /// voice's setup cost is paid per chunk, and its sound does not depend on the block size.
    static constexpr double VOICE_CHUNK = 512;
    static constexpr double LOAD_WINDOW = 250; ///< milliseconds over which status().load is measured
    static constexpr double SOFT_PEDAL_VELOCITY = PerformableNote::SOFT_PEDAL_VELOCITY; ///< share of its velocity a key struck under the soft pedal gets
    // MIDI control change numbers that control() acts on.
    static constexpr int VOLUME_CONTROLLER = 7;             ///< channel volume: the level of what sounds
    static constexpr int EXPRESSION_CONTROLLER = 11;        ///< expression: a second level, under the volume
    static constexpr int SUSTAIN_CONTROLLER = 64;           ///< the sustain pedal
    static constexpr int SOSTENUTO_CONTROLLER = 66;         ///< sostenuto: holds the notes whose keys are down as it is pressed
    static constexpr int SOFT_PEDAL_CONTROLLER = 67;        ///< the soft pedal
    static constexpr int ALL_SOUND_OFF_CONTROLLER = 120;    ///< all sound off: silence at once
    static constexpr int RESET_CONTROLLERS_CONTROLLER = 121; ///< reset all controllers to their defaults
    static constexpr int ALL_NOTES_OFF_CONTROLLER = 123;    ///< all notes off: every note released

    /// A performance of the instrument, on the real clock unless one is given. Fails with
    /// "LivePerformance needs an instrument." without one.
    explicit LivePerformance(std::shared_ptr<SampledInstrument> instrument, std::shared_ptr<IClock> clock = nullptr);
    ~LivePerformance() override;

    // ---- any thread ----
    /// Key down. Fails (Error) for a key outside 0..127 or a velocity outside 0..127; false when
    /// the queue is full.
    bool noteOn(int key, double velocity, EventTime when = EventTime::now());
    /// Key up. Fails for a key outside 0..127; false when the queue is full.
    bool noteOff(int key, EventTime when = EventTime::now());
    /// Sustain pedal down (true) or up (false); false when the queue is full.
    bool sustain(bool down, EventTime when = EventTime::now());
    /// A MIDI control change (see Controllers above). Fails for a controller or a value outside
    /// 0..127; false when the queue is full.
    bool control(int controller, int value, EventTime when = EventTime::now());
    /// The most voices that sound at once (at least 1; default DEFAULT_POLYPHONY). A lower limit
    /// takes effect at the next key that is struck.
    void setPolyphony(std::size_t voices);
    /// The most voices that sound at once.
    std::size_t polyphony() const { return _polyphony.load(std::memory_order_relaxed); }
    /// Keys down, pedal, voices and load, as of the last block rendered.
    LiveStatus status() const;
    /// The clock that stamps events (IClock::milliseconds).
    const std::shared_ptr<IClock>& clock() const { return _clock; }
    /// The frame of this performance's output at which an event stamped `when` lands, as an
    /// EventTime::frame, for a caller that hands the same key to others on the output's frames
    /// (wait mode, timing): a frame(f) stamp as it is; a now() or clock(ms) stamp where its moment
    /// falls as the clock stands tied to the output at the last block, plus the event delay,
    /// never before the frame an earlier call handed out (a key-up never lands before its
    /// key-down). Events stamped with that frame land there. Before the first block no frame is
    /// known: `when` as it is.
    EventTime onFrameClock(EventTime when);

    // ---- engine side, under the engine lock ----
    /// A planned source mixed under the live notes from the next block on, from its current
    /// position (play-along). Stereo at this performance's rate, else "LivePerformance
    /// accompaniment must be stereo at 44,100 Hz." (the rate it has); none removes it. It sounds
    /// until its frames run out. It is added over the live performance's sympathetic strings,
    /// which ring with the live keys alone: a score's mix brings strings of its own under its
    /// own pedal, and a metronome's clicks are no sound of the piano.
    void setAccompaniment(AudioSourcePtr source);
    /// The planned source mixed under the live notes, or none.
    const AudioSourcePtr& accompaniment() const { return _accompaniment; }
    bool accompanimentFinished() const; ///< none, or all its frames have been mixed
    /// The delay, in frames, between a clock-stamped event's arrival and where it lands; negative
    /// (the default) means one block, the size of the block being rendered.
    void setEventDelay(double frames) { _eventDelay = frames; }
    /// The delay set by setEventDelay (negative: one block).
    double eventDelay() const { return _eventDelay; }

    // IAudioSource.
    AudioDescriptor descriptor() const override { return _descriptor; }
    double frameCount() const override;  ///< no end: +infinity
    double position() const override { return _position; }
    /// Silence: every voice stops at once, events not yet due are dropped, the pedal is up; the
    /// frame clock starts anew at frame 0. The accompaniment is not rewound.
    void resetPosition() override;
    /// The next block: events due in it, every voice and the accompaniment, mixed.
    std::unique_ptr<Sample> getSample(double count) override;
    /// A new live performance of the same instrument, clock, polyphony and delay; nothing sounds.
    AudioSourcePtr clone() const override;

private:
    // Held: its key is down. Pedal: its key is up, the pedal holds it. Released: fading out (an
    // undamped key's: ringing on).
    enum class VoiceState { Held, Pedal, Released };

    struct Voice {
        AudioSourcePtr chain;
        FadeOutFilter* release;   // the chain's release fade; null when the instrument has none
        ReadAheadFilter* below;   // what the release fade reads (or the whole chain without one)
        double start;             // output frame of the voice's first frame
        double left, right;       // mix factors: the note's level (and, for a mono chain, the centre pan)
        bool mono;
        bool undamped;            // a key without a damper: released, it rings on until its sound ends
        std::uint64_t order;      // strike order
        double releasedAt;        // output frame where the release began (+inf while not released)
        double cutAt;             // output frame where a STEAL_FADE cut began (+inf: none)
        int key;
        VoiceState state;
    };

    void drainEvents(double blockStart, double blockFrames);
    // Where a clock-stamped event lands: `origin` is where clock millisecond 0 does.
    double landingFrame(double origin, double milliseconds) const;
    void apply(const detail::LiveEvent& event, double frame);
    void strike(int key, double velocity, double frame);
    void lift(int key, double frame);
    void pedal(int value, double frame); // the sustain pedal's controller value
    bool sustainTo(int value, EventTime when);
    // Lets the pedal forget what no fade under way, nor the strings, will ask about again.
    void forgetPedalBefore(double frame);
    void sostenuto(bool down, double frame);
    void allNotesOff(double frame);
    void allSoundOff(double frame);
    void resetControllers(double frame);
    void setLevel(double volume, double expression);
    // Sets the keys and controllers whose latest events the queue refused to their latest values.
    void settleLostValues(double frame);
    void settle(const detail::LiveLatestValues::Latest& latest, double frame);
    void markSettled(std::size_t firstSlot, std::size_t endSlot, std::uint64_t sequence);
    void releaseVoice(Voice& voice, double frame);
    void enforcePolyphony(double frame);
    Voice* soundingVoiceOf(int key);
    // Mixes the voice's frames of the block; false once the voice has ended.
    bool mixVoice(Sample& block, Voice& voice, double blockStart, double count) const;
    void mixAccompaniment(Sample& block, double count);
    void publishStatus();
    void measureLoad(double started, double finished);
    bool push(detail::LiveEvent event, EventTime when, std::size_t slot, double value);
    static std::size_t slotOf(const detail::LiveEvent& event);

    std::shared_ptr<SampledInstrument> _instrument;
    std::shared_ptr<IClock> _clock;
    AudioDescriptor _descriptor;

    // Shared between threads.
    detail::LiveEventQueue _queue;
    detail::LiveLatestValues _latest;
    std::atomic<std::size_t> _polyphony{DEFAULT_POLYPHONY};
    std::atomic<std::uint64_t> _heldLow{0}, _heldHigh{0};
    std::atomic<bool> _pedalStatus{false};
    std::atomic<int> _voiceCount{0};
    std::atomic<std::uint64_t> _stolen{0};
    std::atomic<std::uint64_t> _dropped{0};
    std::atomic<double> _renderedFrames{0};
    std::atomic<double> _load{0};
    // Where clock millisecond 0 lands on the output (delay included), as of the last block;
    // NaN before the first. And the latest frame onFrameClock handed out.
    std::atomic<double> _clockOrigin{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<double> _lastOnFrameClock{0};

    // Engine side.
    detail::LiveFrameClock _frameClock;
    struct Due {
        double frame;
        detail::LiveEvent event;
    };
    std::vector<Due> _pending; // drained, not yet applied; in frame order, then arrival order
    std::vector<Voice> _voices;
    std::bitset<KEYS> _held;
    bool _pedalDown = false;
    int _pedalValue = 0; // the sustain pedal's controller value
    // Where the sustain pedal stands over the output's frames: the fades of released voices
    // follow it where the instrument's dampers do (SampledInstrument::halfPedal), and the
    // sympathetic strings ring under it.
    std::shared_ptr<SustainPedal> _sustainPedal;
    std::unique_ptr<SympatheticStrings> _strings; // none without the instrument's pedalResonance
    bool _sostenutoDown = false;
    std::bitset<KEYS> _sostenutoKeys; // keys the sostenuto pedal holds up
    bool _softDown = false;
    double _volume = 127, _expression = 127;
    double _level = 1; // the factor volume and expression put on every voice
    // Per key and controller: the number of the latest call settled from its kept value; its
    // events numbered up to it are outdated.
    std::array<std::uint64_t, detail::LiveLatestValues::SLOTS> _settled{};
    std::uint64_t _strikes = 0;
    AudioSourcePtr _accompaniment;
    double _eventDelay = -1;
    double _lastStampedFrame = 0; // where the latest clock-stamped event landed
    double _position = 0;
    double _loadWindowStart = -1; // clock milliseconds
    double _loadBusy = 0;         // milliseconds spent rendering since then
};

} // namespace halcyra
