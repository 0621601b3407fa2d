/*
 * Schedules metronome clicks at output frames and mixes them into blocks. schedule() picks one of
 * two prepared sounds and fixes its gain; mix() adds the part of each click that lies in the span
 * and keeps those that run on. Successive spans must follow one another, since a click that ends
 * by the span's end is dropped.
 */
#include "halcyra3/transport/MetronomeVoice.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>

namespace halcyra {

MetronomeVoice::MetronomeVoice(AudioDescriptor descriptor)
    : _accent(descriptor, ACCENT_FREQUENCY), _beat(descriptor, BEAT_FREQUENCY),
      _gain(AudioUtils::decibelsToFactor(DEFAULT_GAIN_DB)) {
    _accent.fill();
    _beat.fill();
}

void MetronomeVoice::checkPattern(const std::string& pattern) {
    if (pattern.size() > MAX_PATTERN || pattern.find_first_not_of("Xx.") != std::string::npos) {
        throw Error("Accent pattern must hold only X, x and . (at most 64).");
    }
}

void MetronomeVoice::setGain(double decibels) { _gain = AudioUtils::decibelsToFactor(decibels); }

void MetronomeVoice::schedule(double frame, MeterMap::Click kind, int beat) {
    if (_count == MAX_SOUNDING) return; // clicks closer than a click's length: the rest are left out
    double decibels = 0;
    const ClickGenerator* sound = &_accent;
    if (kind == MeterMap::Click::Subdivision) {
        sound = &_beat;
        decibels = SUBDIVISION_DB;
    } else {
        // With the pattern "Xx." beat 3 of a 4/4 bar takes letter 3 % 3 = 0, an accent again.
        const char letter = _pattern.empty() ? (kind == MeterMap::Click::Downbeat ? 'X' : 'x')
                                             : _pattern[static_cast<std::size_t>(beat) % _pattern.size()];
        if (letter == '.') return;
        if (letter == 'x') {
            sound = &_beat;
            decibels = BEAT_DB;
        }
    }
    // The gain is fixed here, so a later setGain() leaves clicks already scheduled as they are.
    _clicks[_count++] = {frame, sound, _gain * AudioUtils::decibelsToFactor(decibels)};
}

void MetronomeVoice::mix(Sample& block, double blockStart, double from, double to) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < _count; ++i) {
        const Scheduled& click = _clicks[i];
        const double end = click.frame + click.sound->frameCount();
        const double first = std::max(from, click.frame);
        const double last = std::min(to, end);
        if (last > first) {
            block.mixInDirectAccessSource(*click.sound, first - click.frame, click.factor, first - blockStart,
                                          last - first);
        }
        // Kept clicks move to the front in place; kept never passes i, so no unread entry is
        // overwritten.
        if (end > to) _clicks[kept++] = click;
    }
    _count = kept;
}

} // namespace halcyra
