/*
 * Keeps one anchor pair, a frame and the clock time it started at, and extrapolates linearly from
 * it at the nominal rate.
 */
#include "halcyra3/live/LiveFrameClock.h"

#include <limits>

namespace halcyra::detail {

void LiveFrameClock::blockStarted(double frame, double milliseconds) {
    if (_started) {
        const double expected = _milliseconds + (frame - _frame) * 1000 / _rate;
        const double late = milliseconds - expected;
        _frame = frame;
        if (late <= 0) {
            _milliseconds = milliseconds; // earlier than the clock: follow at once
        } else if (late > STALL) {
            _milliseconds = milliseconds;
        } else {
            // At 44,100 Hz, a block 441 frames on is expected 10 ms later; 6.4 ms late moves the
            // anchor to 10.1.
            _milliseconds = expected + late * CATCH_UP;
        }
        return;
    }
    _started = true;
    _frame = frame;
    _milliseconds = milliseconds;
}

double LiveFrameClock::frameAt(double milliseconds) const {
    if (!_started) return std::numeric_limits<double>::quiet_NaN();
    return _frame + (milliseconds - _milliseconds) * _rate / 1000;
}

} // namespace halcyra::detail
