/*
 * Binds the lesson options to a command line, then turns the parsed values into transport
 * settings. CLI11 writes into the fields that add() hands it by reference, so the object must stay
 * alive and in place until parsing is over. The loop stays as text, and loopBars() parses it
 * afresh for each caller. A render calls start() once and then polls renderFinished(), while
 * renderSeconds() works out the same run's length from the score alone.
 */
#include "halcyra/PracticeOptions.h"

#include "halcyra/SharedOptions.h"
#include "halcyra/UsageError.h"
#include "halcyra3/transport/ScoreTransport.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace halcyra {

namespace {

// The whole text must be a number: from_chars skips no leading space, and the end check refuses
// "5x". Overflow gives nullopt too, but "-3" parses, so the caller checks the range.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

void PracticeOptions::add(CLI::App& command, bool withPasses) {
    command.add_option("--tempo", tempo, "Tempo factor, 0.1 to 4: 0.7 plays at 70 % of the score's tempo")
        ->check(SharedOptions::numberWhere(
            [](double x) { return x >= ScoreTransport::MIN_TEMPO_FACTOR && x <= ScoreTransport::MAX_TEMPO_FACTOR; },
            "a factor from 0.1 to 4"))
        ->type_name("X");
    command.add_flag("--metronome", metronome, "Click the beats of the score's meter (the downbeat accented)");
    command.add_option("--count-in", countIn, "Bars of clicks before the first note (and before each loop pass)")
        ->check(CLI::Range(0, ScoreTransport::MAX_COUNT_IN))
        ->type_name("N");
    command.add_option("--loop", loop, "Play bars A to B (both included) over and over, from bar A")->type_name("A:B");
    if (withPasses) {
        command.add_option("--passes", passes, "Times the loop plays before the piece goes on to its end (default: 2)")
            ->check(CLI::Range(1, 1000))
            ->type_name("N");
    }
    command.add_option("--hand", hand, "The hand to sound: left, right or both")
        ->check(CLI::IsMember({"left", "right", "both"}))
        ->type_name("HAND");
    command.add_option("--mute", mutedTracks, "Silence a track of the MIDI file (0 is the first); may repeat")
        ->check(CLI::Range(0, 65535))
        ->type_name("TRACK");
}

bool PracticeOptions::any() const {
    return tempo != 1 || metronome || countIn > 0 || !loop.empty() || hand != "both" || !mutedTracks.empty();
}

// Splits at the first colon, so "5:8:9" leaves "8:9" as the last bar and is refused. The score's
// length is not checked here.
std::pair<long, long> PracticeOptions::loopBars() const {
    const std::size_t colon = loop.find(':');
    const auto first = colon == std::string::npos ? std::nullopt : wholeNumber(std::string_view(loop).substr(0, colon));
    const auto last = colon == std::string::npos ? std::nullopt : wholeNumber(std::string_view(loop).substr(colon + 1));
    if (!first || !last || *first < 1 || *last < *first) {
        throw UsageError("--loop " + loop + ": give the first and last bar, as 5:8 (from 1, the first not after the last)");
    }
    return {*first, *last};
}

void PracticeOptions::start(ScoreTransport& transport) const {
    transport.setTempoFactor(tempo);
    transport.setMetronome(metronome);
    transport.setCountIn(countIn, true);
    // The option names the hand that sounds, so the opposite one is muted.
    if (hand != "both") transport.setHandMuted(hand == "left" ? Hand::Right : Hand::Left, true);
    for (int track : mutedTracks) transport.setTrackMuted(track, true);
    if (!loop.empty()) {
        const auto [first, last] = loopBars();
        transport.setLoopBars(first, last);
        transport.seekBar(first);
    }
    transport.play();
}

bool PracticeOptions::renderFinished(ScoreTransport& transport) const {
    const TransportStatus status = transport.status();
    // Clears the loop while its last pass is still to finish, so playback runs on past the loop's
    // end: with 2 passes, once the count reaches 1.
    if (!loop.empty() && status.looping && status.passes + 1 >= static_cast<std::uint64_t>(passes)) transport.clearLoop();
    return transport.finished();
}

double PracticeOptions::renderSeconds(const MusicalScore& score) const {
    double seconds = score.endSeconds;
    double countInAt = 0;
    int countIns = 1;
    if (!loop.empty()) {
        const auto [first, last] = loopBars();
        const double from = score.tempo.seconds(score.meter.barStart(first));
        const double to = score.tempo.seconds(score.meter.barStart(last + 1));
        // A 60 s piece looping 10 s to 18 s twice gives 60 + 8 - 10 = 58: two passes of 8, then
        // the remaining 42.
        seconds += (passes - 1) * (to - from) - from;
        countInAt = from;
        countIns = passes;
    }
    const ScoreTransport::CountInBeat beat = ScoreTransport::countInBeat(score, countInAt);
    // Two passes with one count-in bar of four 0.5 s beats add 2 * 1 * 4 * 0.5 = 4 s.
    return seconds + countIns * countIn * beat.perBar * beat.seconds;
}

} // namespace halcyra
