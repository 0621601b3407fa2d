#pragma once

#include "halcyra3/utils/IClock.h"

namespace halcyra {

// A clock that shows what it is told, for runs that must not depend on real time.
class ManualClock : public IClock {
public:
    explicit ManualClock(double milliseconds = 0) : _milliseconds(milliseconds) {}

    double milliseconds() const override { return _milliseconds; }
    void setMilliseconds(double milliseconds) { _milliseconds = milliseconds; }
    void advance(double milliseconds) { _milliseconds += milliseconds; }

private:
    double _milliseconds;
};

} // namespace halcyra
