#pragma once

#include <cstddef>
#include <vector>

namespace halcyra {

/// Places where a transport's score stops and waits, and when it may go on: the pianist's wait
/// mode (WaitMode, in practice/). The transport calls it on the engine side only, with output
/// frames that never go back.
class IScoreGate {
public:
    virtual ~IScoreGate() = default;
    /// Score seconds of the first place at or after `seconds` where the score waits; +infinity
    /// for none.
    virtual double nextStop(double seconds) = 0;
    /// The score's notes (indices) that the place `stop` waits for.
    virtual const std::vector<std::size_t>& notesAt(double stop) = 0;
    /// The score stands at the place `stop` from output frame `from` on, its keys sounding
    /// `transpose` semitones from the score's: the first frame in [from, to) from which it goes
    /// on, or +infinity when it still waits at `to`.
    virtual double goesOnAt(double stop, int transpose, double from, double to) = 0;
    /// The output has been rendered up to `frame`, waiting or not.
    virtual void advanceTo(double frame) = 0;
};

} // namespace halcyra
