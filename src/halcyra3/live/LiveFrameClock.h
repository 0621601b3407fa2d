#pragma once

namespace halcyra::detail {

// Ties clock time to the frames of a stream that is rendered block by block: where the block
// starting at frame F started (in clock milliseconds), so that a time maps to a frame. The engine
// starts blocks at irregular moments (woken by a poll, in bursts when the device takes several
// blocks at once); the clock follows the earliest block starts, so that a block never starts
// before the clock says it does, and it drifts slowly towards later starts, so that it keeps up
// with a device whose rate differs slightly from the clock's. A start much later than expected
// (a stall, the stream's start) puts the clock there at once.
class LiveFrameClock {
public:
    static constexpr double CATCH_UP = 1.0 / 64; // share of a late start the clock moves by per block
    static constexpr double STALL = 50;          // milliseconds late after which the clock jumps

    explicit LiveFrameClock(double rate) : _rate(rate) {}

    // A block starting at `frame` started at `milliseconds`.
    void blockStarted(double frame, double milliseconds);
    // The frame that sounds at `milliseconds` on the stream's time line (not yet delayed);
    // NaN until the first block started.
    double frameAt(double milliseconds) const;
    void reset() { _started = false; }

private:
    double _rate;
    bool _started = false;
    double _frame = 0;
    double _milliseconds = 0;
};

} // namespace halcyra::detail
