#include "halcyra3/practice/PracticeListener.h"

#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"

namespace halcyra {

void PracticeListener::noteOn(int key, int velocity, EventTime when, double) {
    if (_live) _live->noteOn(key, velocity, when);
    if (_timing) _timing->keyDown(key, velocity, when);
    if (_wait) _wait->keyDown(key, velocity, when);
}

void PracticeListener::noteOff(int key, EventTime when, double) {
    if (_live) _live->noteOff(key, when);
    if (_wait) _wait->keyUp(key, when);
}

void PracticeListener::pedal(bool down, EventTime when, double) {
    if (_live) _live->sustain(down, when);
}

} // namespace halcyra
