/*
 * Keeps one tuned delay loop per string frequency and lets a mix ring them, with the sustain
 * pedal's depth setting how fast they die away. Each block enters through resonate, which rebuilds
 * the loops if the shared tuning has a new version, cuts the block where the pedal changes and
 * hands each stretch to ring at a single depth. The delay lines carry sound from one stretch to
 * the next, so blocks must come in playing order, with reset before a jump.
 */
#include "instruments/SympatheticStrings.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace halcyra {
namespace {

// The loop gain that leaves 60 dB less of a string's sound after `seconds` of rounds.
double loopGain(double frequency, double seconds) { return std::pow(10.0, -3 / (frequency * seconds)); }

} // namespace

// Wraps the frequencies in a tuning that no caller holds, so these strings keep their pitches for
// life.
SympatheticStrings::SympatheticStrings(const std::vector<double>& frequencies, double rate, double gainDecibels,
                                       std::shared_ptr<const SustainPedal> pedal)
    : SympatheticStrings(std::make_shared<const StringTuning>(StringTuning{frequencies}), rate, gainDecibels,
                         std::move(pedal)) {}

SympatheticStrings::SympatheticStrings(std::shared_ptr<const StringTuning> tuning, double rate, double gainDecibels,
                                       std::shared_ptr<const SustainPedal> pedal)
    : _tuning(std::move(tuning)), _rate(rate), _gainDecibels(gainDecibels),
      _gain(AudioUtils::decibelsToFactor(gainDecibels)), _pedal(std::move(pedal)) {
    if (!_pedal) throw Error("SympatheticStrings needs the sustain pedal it follows.");
    if (!_tuning) throw Error("SympatheticStrings needs the tuning it follows.");
    _output.pole = static_cast<float>(1 - 2 * std::numbers::pi * LOWEST_PARTIAL / rate);
    restring();
}

// Builds the new strings in locals first: a bad frequency throws while the old lines, strings and
// version are still in place.
void SympatheticStrings::restring() {
    std::vector<StringState> strings;
    std::vector<double> fractions;
    std::uint32_t offset = 0;
    for (const double frequency : _tuning->frequencies) {
        const double loop = _rate / frequency; // frames of one round
        // Written as negations so that NaN fails too. At 44,100 frames per second the highest
        // frequency accepted is 14,700 Hz.
        if (!(frequency > 0) || !(loop >= 3)) {
            throw Error("A sympathetic string must lie below a third of the rate, not at " + std::to_string(frequency) +
                        " Hz.");
        }
        StringState string;
        // A round is rarely a whole number of frames: 440 Hz at 44,100 gives 100.227, so delay is
        // 100 and the fraction 0.227 is left for tuneFor to spread over two taps.
        string.delay = static_cast<std::uint32_t>(std::floor(loop));
        string.capacity = string.delay + 1 + static_cast<std::uint32_t>(LINE_FRAMES);
        string.head = string.delay + 1;
        // Fed (1 - its free loop gain), a string answers a partial of its own at that partial's level.
        string.feed = static_cast<float>(1 - loopGain(frequency, RING_SECONDS));
        fractions.push_back(loop - string.delay);
        string.line = offset; // made an address once the lines exist
        offset += string.capacity;
        strings.push_back(string);
    }
    if (_lines) _lines->destroy();
    _lines.reset();
    if (offset > 0) {
        _lines = std::make_unique<Sample>(AudioDescriptor(static_cast<std::uint32_t>(_rate), 1), offset, true);
        for (StringState& string : strings) {
            string.line = _lines->getSamplePointer(string.line);
        }
    }
    _strings = std::move(strings);
    _fractions = std::move(fractions);
    _version = _tuning->version;
    // No pedal depth matches -1, so the next tuneFor must compute a and b, which the new strings
    // lack.
    _tunedDepth = -1;
    _output.lastIn = _output.lastOut = 0;
    _quiet = true;
}

SympatheticStrings::~SympatheticStrings() {
    if (_lines) _lines->destroy();
    if (_scratch) _scratch->destroy();
}

void SympatheticStrings::tuneFor(double depth) {
    if (depth == _tunedDepth) return;
    _tunedDepth = depth;
    // Linear in depth: 0 gives DAMPED_SECONDS, 1 gives RING_SECONDS.
    const double seconds = DAMPED_SECONDS + (RING_SECONDS - DAMPED_SECONDS) * depth;
    for (std::size_t i = 0; i < _strings.size(); ++i) {
        const double gain = loopGain(_tuning->frequencies[i], seconds);
        // The two taps sum to the loop gain, so the fraction shifts the pitch without altering the
        // decay time.
        _strings[i].a = static_cast<float>(gain * (1 - _fractions[i]));
        _strings[i].b = static_cast<float>(gain * _fractions[i]);
    }
}

void SympatheticStrings::resonate(Sample& block, double firstFrame) {
    if (_tuning->version != _version) restring();
    const double frames = std::floor(block.frameCount());
    // With no strings there is no _lines buffer, which ring dereferences.
    if (_strings.empty() || !(frames > 0)) return;
    _pedal->changesBetween(firstFrame, firstFrame + frames, _splits);
    // The block's end closes the last stretch: a change 200 frames into a 512-frame block gives
    // stretches of 200 and 312.
    _splits.push_back(firstFrame + frames);
    double at = firstFrame;
    for (const double until : _splits) {
        ring(block, at - firstFrame, until - at, _pedal->depthAt(at));
        at = until;
    }
}

void SympatheticStrings::ring(Sample& block, double offset, double frames, double depth) {
    if (_quiet && depth == 0) return; // damped and silent: nothing to ring
    if (!_scratch || _scratch->frameCount() < 2 * frames) {
        if (_scratch) _scratch->destroy();
        _scratch = std::make_unique<Sample>(AudioDescriptor(static_cast<std::uint32_t>(_rate), 1), 2 * frames);
    }
    tuneFor(depth);
    const double peak = block.ringStrings(*_lines, *_scratch, _strings, _output, depth, _gain, offset, frames);
    // Only a fully damped stretch may go quiet; at any other depth silent strings must keep taking
    // in the mix.
    if (depth == 0 && peak < QUIET) {
        reset(); // died away under the dampers: silent from here until the pedal is pressed
    } else {
        _quiet = false;
    }
}

std::unique_ptr<SympatheticStrings> SympatheticStrings::fresh() const {
    return std::make_unique<SympatheticStrings>(_tuning, _rate, _gainDecibels, _pedal);
}

void SympatheticStrings::reset() {
    if (_lines) _lines->clear();
    // The coefficients stay as they are, so _tunedDepth still holds true.
    for (StringState& string : _strings) string.head = string.delay + 1;
    _output.lastIn = _output.lastOut = 0;
    _quiet = true;
}

} // namespace halcyra
