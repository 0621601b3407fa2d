#pragma once

#include <cmath>
#include <limits>

namespace halcyra {

/// Where the score stands at each output frame: score seconds that run at `factor` times the
/// score's own tempo from an anchor (an output frame and the score seconds there), or stand still
/// (held). Every change (a tempo factor, a seek, a loop's wrap, a pause) re-anchors it at the frame
/// it takes effect, so what lies ahead follows the new rate exactly. It is the one place that
/// turns score time into output frames: a note, a click or a loop's end is due at the frame
/// whose span holds its moment. Something that must stop the score until the pianist is ready
/// holds the clock and runs it again.
class ScoreClock {
public:
    static constexpr double NEVER = std::numeric_limits<double>::infinity();
    static constexpr double ROUNDING = 1e-6; ///< frames

    explicit ScoreClock(double rate) : _rate(rate) {}

    double rate() const { return _rate; }
    double factor() const { return _factor; }
    bool running() const { return _running; }

    /// Score seconds at an output frame (at or after the anchor).
    double secondsAt(double frame) const {
        return _running ? _seconds + (frame - _frame) * _factor / _rate : _seconds;
    }
    /// The output frame whose span holds the moment `seconds` (NEVER while held).
    double dueFrame(double seconds) const {
        return _running ? _frame + std::floor((seconds - _seconds) * _rate / _factor) : NEVER;
    }
    /// The first output frame at or after the moment `seconds` (NEVER while held). A moment a
    /// rounding error past a frame (2.4 s of 4.4 - 2.0 s is 2.4000000000000004) is that frame.
    double frameReaching(double seconds) const {
        return _running ? _frame + std::ceil((seconds - _seconds) * _rate / _factor - ROUNDING) : NEVER;
    }
    /// Output frames that `seconds` of score last at the current rate.
    double framesOf(double seconds) const { return seconds * _rate / _factor; }

    /// From `frame` on the score stands at `seconds`, running or held as before.
    void moveTo(double frame, double seconds) {
        _frame = frame;
        _seconds = seconds;
    }
    /// From `frame` on the score runs at `factor`.
    void setFactor(double frame, double factor) {
        moveTo(frame, secondsAt(frame));
        _factor = factor;
    }
    /// From `frame` on the score stands still where it is.
    void hold(double frame) {
        moveTo(frame, secondsAt(frame));
        _running = false;
    }
    /// From `frame` on the score runs again from where it stands.
    void run(double frame) {
        moveTo(frame, _seconds);
        _running = true;
    }

private:
    double _rate;
    double _factor = 1;
    double _frame = 0;
    double _seconds = 0;
    bool _running = false;
};

} // namespace halcyra
