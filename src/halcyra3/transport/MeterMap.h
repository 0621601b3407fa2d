#pragma once

#include <vector>

namespace halcyra {

/// A time signature: numerator beats of the note value 1/denominator.
struct TimeSignature {
    int numerator = 4;   ///< written notes a bar
    int denominator = 4; ///< the written note: 4 a quarter, 8 an eighth

    /// 6/8, 9/8, 12/8...: the beat is three of the written notes (a dotted note).
    bool compound() const { return numerator > 3 && numerator % 3 == 0; }
    /// Beats of the bar: the written count, or a third of it in compound time.
    int beats() const { return compound() ? numerator / 3 : numerator; }
    /// Written notes a beat holds (3 in compound time, else 1).
    int notesPerBeat() const { return compound() ? 3 : 1; }
    bool operator==(const TimeSignature&) const = default; ///< the same numerator and denominator
};

/// Bars and beats over ticks: the time signatures of a score and where they change. Bar 1 starts
/// at tick 0; a change starts a new bar where it stands (a change inside a bar cuts that bar
/// short). A score with no time signature is in 4/4. Before tick 0 the first signature runs on
/// backwards: bars 0, -1, ... (where a count-in lies).
class MeterMap {
public:
    /// A time signature in force from a tick on.
    struct Change {
        double tick;             ///< where it starts
        TimeSignature signature; ///< the signature from there
    };

    /// Where a tick stands: its bar, the beat within the bar (1-based), the ticks since that
    /// beat began, and the signature in force.
    struct Place {
        long bar = 1;            ///< from 1 (0 and below before the piece)
        int beat = 1;            ///< within the bar, from 1
        double tickInBeat = 0;   ///< ticks since the beat began
        TimeSignature signature; ///< in force in the bar
    };

    /// What a metronome click marks.
    enum class Click { Downbeat, Beat, Subdivision };

    /// changes in any order; at equal ticks the later one wins. Signatures must be valid
    /// (checked by the readers: numerator >= 1, denominator a power of two).
    MeterMap(double ticksPerQuarter, std::vector<Change> changes);

    /// The score's ticks to a quarter note.
    double ticksPerQuarter() const { return _ticksPerQuarter; }
    /// The signatures in force and where each starts, the first at tick 0: the changes that make
    /// this map again.
    std::vector<Change> changes() const;
    /// Where a tick stands (any tick: before 0 the first signature runs on backwards).
    Place at(double tick) const;
    /// The tick where a bar begins (any bar number: before bar 1 the first signature runs on).
    double barStart(long bar) const;
    /// The bar's length in ticks (a bar cut short by a change: up to the change).
    double barTicks(long bar) const;
    /// The signature in force in a bar.
    TimeSignature signatureOf(long bar) const;
    /// The first click at or after tick: `subdivisions` clicks a beat (1: beats only), and what
    /// it marks. A bar cut short by a change ends its clicks at the change.
    double nextClick(double tick, int subdivisions, Click& kind) const;

private:
    struct Segment {
        double tick;     // where it starts
        long firstBar;   // the number of its first bar
        TimeSignature signature;
        double barTicks; // length of one of its bars
    };
    const Segment& segmentAtTick(double tick) const;
    const Segment& segmentOfBar(long bar) const;
    double beatTicks(const TimeSignature& signature) const;

    double _ticksPerQuarter;
    std::vector<Segment> _segments; // ordered by tick, the first at tick 0
};

} // namespace halcyra
