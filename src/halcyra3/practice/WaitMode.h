#pragma once

#include "halcyra3/live/EventTime.h"
#include "halcyra3/transport/IScoreGate.h"
#include "halcyra3/transport/MusicalScore.h"
#include "halcyra3/utils/BoundedQueue.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace halcyra {

/// Which hands the pianist practises.
enum class PracticeHands { Right, Left, Both };

/// The transport waits for the pianist: at each next chord of the hands practised (the notes of
/// those hands that start together, within CHORD_SECONDS of score time of the chord's first) the
/// score stops until every key of the chord is held down, and goes on from the frame on which the
/// last of them came down. Hand it to ScoreTransport::setGate and give it the pianist's keys as
/// they are played (PracticeListener does that for a MIDI input).
///
/// Keys are on the transport's output frame clock: a key stamped with EventTime::frame counts at
/// that frame (the live performance's frames are the transport's when the transport is its
/// accompaniment from its first block); a key stamped with the clock (now(), clock(ms)) counts at
/// the start of the next block the transport renders. A key that is no key of the chord sounds
/// (through the live performance) but does not let the score go on. Notes whose keys lie outside
/// the piano (A0 to C8, keys 21 to 108) are not waited for: a keyboard may not have them.
///
/// Threads: keyDown and keyUp from any thread, lock-free (a bounded queue of QUEUE_CAPACITY keys:
/// false when full, and counted in dropped()); the rest is the transport's, on the engine side.
class WaitMode final : public IScoreGate {
public:
    static constexpr double CHORD_SECONDS = 0.03;       ///< score seconds within which notes make one chord
    static constexpr std::size_t QUEUE_CAPACITY = 1024; ///< keys waiting for the engine side, at most
    static constexpr int LOWEST_KEY = 21;  ///< A0
    static constexpr int HIGHEST_KEY = 108; ///< C8

    /// Waits for the chords of `hands` in the score, with their hands as the score gives them.
    WaitMode(const MusicalScore& score, PracticeHands hands);
    /// Waits for the chords of other hands from the next place on (engine side).
    void setHands(PracticeHands hands);

    /// A key pressed (velocity above 0) or, with velocity 0, released. Fails with "Key must be 0
    /// to 127." for any other key.
    bool keyDown(int key, double velocity, EventTime when = EventTime::now());
    /// A key released (as keyDown with velocity 0).
    bool keyUp(int key, EventTime when = EventTime::now());
    /// Keys not taken because the queue was full.
    std::uint64_t dropped() const { return _dropped.load(std::memory_order_relaxed); }

    /// The chords, as the score seconds they start at, in order.
    std::vector<double> chordStarts() const;

    // IScoreGate: the engine side.
    double nextStop(double seconds) override;
    const std::vector<std::size_t>& notesAt(double stop) override;
    double goesOnAt(double stop, int transpose, double from, double to) override;
    void advanceTo(double frame) override;

private:
    struct Chord {
        double onset;                   // score seconds of its first note
        std::vector<std::size_t> notes; // indices in the score
        std::vector<int> keys;          // the score's keys, each once
    };
    struct KeyChange {
        double frame = 0; // -infinity: as soon as it is taken
        int key = 0;
        bool down = false;
    };

    bool push(KeyChange change);
    void take();                         // the queue into _pending, in frame order
    bool holds(const Chord& chord, int transpose) const;
    const Chord* chordAt(double stop) const;

    std::shared_ptr<const MusicalScore> _score;
    std::vector<Chord> _chords;
    detail::BoundedQueue<KeyChange> _queue;
    std::atomic<std::uint64_t> _dropped{0};
    std::vector<KeyChange> _pending; // taken, not yet applied; in frame order, then arrival order
    std::bitset<128> _held;
};

} // namespace halcyra
