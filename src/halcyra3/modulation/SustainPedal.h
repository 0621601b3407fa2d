#pragma once

#include <cstddef>
#include <vector>

namespace halcyra {

/// Where the sustain pedal stands over a performance's output frames, and how far that lets the
/// dampers fall: the one place that knows how a pedal damps.
///
/// The depth runs from 0 (up: the dampers rest on the strings) to 1 (down: every damper is
/// lifted), held from each change to the next. A released key's release fade is read at the
/// pedal's pace: the whole fade at pace 1 (pedal up), frozen at pace 0 (pedal down), slower in
/// between (half pedal: the dampers only brush the strings). So a released note under half
/// pedal dies away slower than with the pedal up and faster than under full pedal, and pressing
/// the pedal again while the fade is under way catches the note at the level it has reached.
///
/// Changes are given in frame order (live events, a score's controller changes): one given for an
/// earlier frame than the last is taken at the last.
class SustainPedal {
public:
    /// Controller values at or below it leave the pedal up (a resting foot, a worn pedal's play).
    static constexpr int UP_UNTIL = 16;
    /// Controller values at or above it hold it fully down.
    static constexpr int DOWN_FROM = 112;

    /// The depth of a MIDI controller 64 value (0..127): 0 up to UP_UNTIL, 1 from DOWN_FROM,
    /// in proportion between (64 is 0.5).
    static double depthOf(int controllerValue);
    /// How fast a released key's fade goes at that depth, against the pedal up: (1 - depth)^2.
    /// Half pedal (0.5) lets a fade take four times as long; 0.75, sixteen times.
    static double pace(double depth);

    /// From frame on (a whole frame, at or after the last change), the pedal stands at depth
    /// (clamped to 0..1).
    void set(double frame, double depth);
    /// The depth at the frame.
    double depthAt(double frame) const;

    /// Frames of a release fade the pedal lets pass from frame `from` to frame `to`: the sum of
    /// the pace over the frames between, each frame at the depth it lies in.
    double fadeFrames(double from, double to) const;
    /// The first frame at or after `from` by which `frames` frames of fade have passed, taking the
    /// latest depth as lasting; +infinity when the pedal holds the fade there for good.
    double frameAfterFade(double from, double frames) const;
    /// The first frame at or after `from` where the fade moves at all (+infinity: never, as
    /// far as the changes given so far tell).
    double firstFadingFrame(double from) const;
    /// The frames where the depth changes after `from` and before `to`, in order, into `out`
    /// (cleared first): where a block is split so that each part has one depth.
    void changesBetween(double from, double to, std::vector<double>& out) const;

    /// Drops the changes before the one in effect at `frame`: nothing will ask about earlier
    /// frames (a live performance's oldest released voice has faded from there on).
    void forgetBefore(double frame);
    /// Back to up, with no changes.
    void clear() { _changes.clear(); }
    std::size_t changeCount() const { return _changes.size(); }

private:
    struct Change {
        double frame;
        double depth;
    };
    // The index of the change in effect at the frame; npos before the first.
    std::size_t indexAt(double frame) const;
    std::vector<Change> _changes; // frames strictly increasing
};

} // namespace halcyra
