#include "halcyra3/practice/PracticeListener.h"

#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"

namespace halcyra {

// A key stamped with the clock (ALSA, a computer keyboard) is moved onto the frame where the live
// performance sounds it, for the wait and the timing, which count on frames.
EventTime PracticeListener::onFrames(EventTime when) const { return _live ? _live->onFrameClock(when) : when; }

void PracticeListener::noteOn(int key, int velocity, EventTime moment, double) {
    const EventTime when = onFrames(moment);
    if (_live) _live->noteOn(key, velocity, when);
    if (_timing) _timing->keyDown(key, velocity, when);
    if (_wait) _wait->keyDown(key, velocity, when);
}

void PracticeListener::noteOff(int key, EventTime moment, double) {
    const EventTime when = onFrames(moment);
    if (_live) _live->noteOff(key, when);
    if (_wait) _wait->keyUp(key, when);
}

void PracticeListener::pedal(bool down, EventTime moment, double) {
    if (_live) _live->sustain(down, onFrames(moment));
}

} // namespace halcyra
