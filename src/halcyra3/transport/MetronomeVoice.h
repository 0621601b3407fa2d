#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/generators/ClickGenerator.h"
#include "halcyra3/transport/MeterMap.h"

#include <array>
#include <cstddef>
#include <string>

namespace halcyra {

class Sample;

/// The metronome's sound: an accented click for downbeats, a plainer one for the other beats
/// and a soft one for subdivisions, generated once, each click read in place from its
/// generator. Clicks are scheduled at output frames and mixed into the blocks that hold them;
/// a click that runs past a block goes on in the next.
///
/// The accent pattern names each beat of a bar: 'X' accented, 'x' plain, '.' silent; beat i of
/// the bar takes the pattern's letter i (the pattern repeats when the bar is longer). Empty:
/// the downbeat accented, the other beats plain.
class MetronomeVoice {
public:
    static constexpr double ACCENT_FREQUENCY = 1760; ///< Hz
    static constexpr double BEAT_FREQUENCY = 1320;
    static constexpr double BEAT_DB = -4;            ///< a plain beat, below the accent
    static constexpr double SUBDIVISION_DB = -12;
    static constexpr double DEFAULT_GAIN_DB = -10;   ///< the whole metronome, by default
    static constexpr std::size_t MAX_PATTERN = 64;

    explicit MetronomeVoice(AudioDescriptor descriptor);

    /// Fails with "Accent pattern must hold only X, x and . (at most 64)." otherwise.
    static void checkPattern(const std::string& pattern);
    void setPattern(const std::string& pattern) { _pattern = pattern; }
    void setGain(double decibels);

    /// A click at `frame` marking `kind` at beat `beat` (0-based) of its bar.
    void schedule(double frame, MeterMap::Click kind, int beat);
    /// Mixes the clicks' frames that fall in [from, to) into the block that starts at blockStart.
    void mix(Sample& block, double blockStart, double from, double to);
    /// Silences every click at once.
    void clear() { _count = 0; }
    bool sounding() const { return _count > 0; }

private:
    struct Scheduled {
        double frame;
        const ClickGenerator* sound;
        double factor;
    };
    static constexpr std::size_t MAX_SOUNDING = 64;

    ClickGenerator _accent;
    ClickGenerator _beat;
    std::string _pattern;
    double _gain;
    std::array<Scheduled, MAX_SOUNDING> _clicks{};
    std::size_t _count = 0;
};

} // namespace halcyra
