#pragma once

#include "halcyra3/kernel/StringState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace halcyra {

class Sample;
class SustainPedal;

/// The fundamentals (Hz) sympathetic strings are tuned to, shared between the instrument that
/// tunes them and the strings: the instrument changes them and counts a new version, and the
/// strings take it at their next block (both under the engine lock, or on the one thread that
/// renders).
struct StringTuning {
    std::vector<double> frequencies;
    std::uint64_t version = 0;
};

/// The strings that ring in sympathy with what sounds while the sustain pedal holds their
/// dampers off: one feedback comb per string (Kernel::strings), tuned to it, fed by the mix of
/// the sounding notes. A comb answers only at its string's partials, so a held C4 sets ringing
/// the strings whose partials meet its own (C3's second, G3's fourth over C4's third, C5, ...)
/// and those at their shared partials alone: a quiet halo at the related strings' partials,
/// not a wash. Each string is fed (1 - its loop gain) of the mix, so that at the frequency of
/// one of its partials it answers with the partial's own level; the sum is added at `gain`.
///
/// The pedal's depth drives both ends: a string is fed in proportion to it, and rings for
/// RING_SECONDS with the pedal down, DAMPED_SECONDS with it up (between, in proportion). Once
/// the pedal is up and the strings have died away below QUIET, a block costs nothing.
///
/// Strings that follow a shared StringTuning are retuned, silent, at the first block after it
/// changes.
class SympatheticStrings {
public:
    static constexpr double RING_SECONDS = 4;     ///< 60 dB decay of a string the pedal leaves free
    static constexpr double DAMPED_SECONDS = 0.2; ///< 60 dB decay of a string under its damper
    static constexpr double QUIET = 1e-6;         ///< below it (-120 dB) a silent bank is not run
    static constexpr double LINE_FRAMES = 2048;   ///< frames a string's line holds beyond its loop
    /// Hz: below the lowest string's fundamental the bank's sum is cut (a comb also answers at 0 Hz).
    static constexpr double LOWEST_PARTIAL = 20;

    /// Strings of those fundamentals (Hz, each below a third of the rate) at `rate` frames a
    /// second, following the pedal, added at `gainDecibels`.
    SympatheticStrings(const std::vector<double>& frequencies, double rate, double gainDecibels,
                       std::shared_ptr<const SustainPedal> pedal);
    /// The same, tuned as `tuning` stands at each block.
    SympatheticStrings(std::shared_ptr<const StringTuning> tuning, double rate, double gainDecibels,
                       std::shared_ptr<const SustainPedal> pedal);
    ~SympatheticStrings();
    SympatheticStrings(const SympatheticStrings&) = delete;
    SympatheticStrings& operator=(const SympatheticStrings&) = delete;

    /// Adds the strings' sound to a stereo block whose first frame is the pedal's frame
    /// `firstFrame`, and rings them with it. Blocks follow one another.
    void resonate(Sample& block, double firstFrame);
    /// Every string silent again.
    void reset();
    /// Strings of the same tuning and level, silent, following the same pedal.
    std::unique_ptr<SympatheticStrings> fresh() const;
    /// The fundamentals the strings are tuned to now (Hz).
    const std::vector<double>& frequencies() const { return _tuning->frequencies; }

private:
    // Strings and their lines for the tuning as it stands, silent.
    void restring();
    // The loop gains for a depth, set only when the depth changes.
    void tuneFor(double depth);
    void ring(Sample& block, double offset, double frames, double depth);

    std::shared_ptr<const StringTuning> _tuning;
    std::uint64_t _version = 0; // of the tuning the strings were strung for
    double _rate;
    double _gainDecibels;
    double _gain; // factor
    std::shared_ptr<const SustainPedal> _pedal;
    std::vector<double> _fractions; // of each string's loop: its share of a frame past the delay
    std::vector<StringState> _strings;
    StringBankOutput _output;
    std::unique_ptr<Sample> _lines;
    std::unique_ptr<Sample> _scratch;
    double _tunedDepth = -1;
    bool _quiet = true;
    std::vector<double> _splits;
};

} // namespace halcyra
