#pragma once

// What the C interface's opaque handles hold. Each is a thin owner of engine objects; the
// functions in the *Functions.cpp files beside it do the work under the engine lock.

#include "halcyra/halcyra_c.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/output/AudioPlayer.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/ArrivingSampleSet.h"
#include "instruments/SampledInstrument.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct halcyra_instrument {
    std::shared_ptr<halcyra::SampledInstrument> instrument;
    // Where the recordings of an instrument made from a document's text arrive; none otherwise.
    std::shared_ptr<halcyra::ArrivingSampleSet> arriving;
    std::string recordingName; // the name halcyra_instrument_recording_info handed out last
};

namespace halcyra::detail {
// The audio the C interface hands out unless it is made at another rate: 44,100 Hz stereo.
inline constexpr AudioDescriptor C_AUDIO_FORMAT(44100, 2);
// The rates instruments and performances are made at, and what a rate outside them is told.
inline bool soundsAt(int rate) { return rate >= SampledInstrument::MIN_RATE && rate <= SampledInstrument::MAX_RATE; }
inline constexpr const char* RATE_RANGE = "rate must lie between 22050 and 96000 frames per second";
// The MIDI key of a pitch a recording's zones serve up to, `unbounded` (0 or 127) where they
// have no bound (halcyra_instrument_recording_info).
inline int servedKey(const std::optional<Pitch>& pitch, int unbounded) {
    return pitch ? pitch->ordinal() - LivePerformance::KEY_TO_PITCH : unbounded;
}
} // namespace halcyra::detail

struct halcyra_performance {
    std::shared_ptr<halcyra::ListPerformance> list = std::make_shared<halcyra::ListPerformance>();
    halcyra::AudioDescriptor format = halcyra::detail::C_AUDIO_FORMAT; // stereo at the performance's rate
    // A score's instrument and sustain pedal: the strings the pedal frees ring under the notes'
    // mix, where the instrument has them. None for a performance made empty.
    std::shared_ptr<const halcyra::SampledInstrument> instrument;
    std::shared_ptr<const halcyra::SustainPedal> sustainPedal;
    // The offline renderer, made at the first render; players and live performances get
    // mixes of their own.
    halcyra::AudioSourcePtr renderer;

    // A new mix of the notes, from their start.
    halcyra::AudioSourcePtr performer() const {
        auto mix = std::make_shared<halcyra::AudioPerformer>(list, format);
        return instrument ? instrument->addPedalResonance(std::move(mix), sustainPedal) : mix;
    }
    halcyra::ByteArray rendered; // one rendered block's bytes, reused from render to render
};

struct halcyra_player {
    std::unique_ptr<halcyra::AudioPlayer> player;
    halcyra_completion_callback callback = nullptr;
    void* userData = nullptr;
    // The player reports the end of a source more than once; the callback hears it once a play.
    bool completionReported = true;
};

namespace halcyra::detail {
// A transport's wait mode as the pianist's keys reach it: from halcyra_transport_wait_key and
// from the keys of a live performance the transport accompanies, any thread, lock-free. Keys
// count only while it is the transport's gate: taken while it is off, they would fill its queue
// (nothing drains it), and the key-ups refused then would leave keys held once it is on again.
struct WaitKeys {
    explicit WaitKeys(const MusicalScore& score) : wait(std::make_shared<WaitMode>(score, PracticeHands::Both)) {}
    // A key down (velocity 1 to 127) or up (0); false when the wait mode's queue is full.
    bool key(int key, int velocity, EventTime when) const {
        return !on.load(std::memory_order_acquire) || wait->keyDown(key, velocity, when);
    }

    const std::shared_ptr<WaitMode> wait; // made with the transport
    std::atomic<bool> on{false};          // it is the transport's gate
};
} // namespace halcyra::detail

struct halcyra_live {
    std::shared_ptr<halcyra::LivePerformance> live;
    halcyra::ByteArray rendered; // as for halcyra_performance
    // The wait keys of the transport it accompanies, read by the key functions without a lock;
    // each one it was given stays alive with it, as a key call on another thread may still use it.
    std::atomic<const halcyra::detail::WaitKeys*> waitKeys{nullptr};
    // The live frame at which that transport's frame 0 renders: a key's frame less it is the transport's.
    std::atomic<double> waitKeysStart{0};
    std::vector<std::shared_ptr<const halcyra::detail::WaitKeys>> keptWaitKeys;
};

struct halcyra_transport {
    std::shared_ptr<halcyra::ScoreTransport> transport;
    std::shared_ptr<halcyra::detail::WaitKeys> waitKeys; // none for a metronome alone
    halcyra::ByteArray rendered; // as for halcyra_performance
};

struct halcyra_timing {
    std::atomic<double> clock{0}; // halcyra_timing_advance's frame
    std::unique_ptr<halcyra::TimingFeedback> feedback;
};
