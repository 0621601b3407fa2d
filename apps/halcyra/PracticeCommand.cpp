#include "halcyra/PracticeCommand.h"

#include "halcyra/InstrumentFile.h"
#include "halcyra/KeyName.h"
#include "halcyra/OutputDevice.h"
#include "halcyra/ScoreReader.h"
#include "halcyra/SharedOptions.h"
#include "halcyra/TimingReport.h"
#include "halcyra3/practice/PracticeListener.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SampledInstrument.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>

namespace halcyra {

namespace {

constexpr double TEMPO_STEP = 0.05;

long barOf(const ScoreTransport& transport, double seconds) {
    const MusicalScore& score = transport.score();
    return score.meter.at(score.tempo.tick(seconds) + 1e-6).bar;
}

PracticeHands handsOf(const std::string& hand) {
    return hand == "left" ? PracticeHands::Left : hand == "right" ? PracticeHands::Right : PracticeHands::Both;
}

// The hands whose keys the report judges: those the score waits for, else those that do not sound.
PracticeHands judgedHands(const PracticeCommand::Options& options) {
    if (!options.wait.empty()) return handsOf(options.wait);
    const std::string& sounding = options.practice.hand;
    return sounding == "left" ? PracticeHands::Right : sounding == "right" ? PracticeHands::Left : PracticeHands::Both;
}

bool judges(PracticeHands hands, Hand hand) {
    return hands == PracticeHands::Both || (hands == PracticeHands::Right) == (hand == Hand::Right);
}

void writeReport(const std::string& path, const std::string& json) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << json << "\n";
    out.close();
    if (!out) throw Error("Cannot write the timing report to " + path);
}

} // namespace

const char* PracticeCommand::help() {
    return "Practice keys: - = tempo down/up 5 %, m metronome, [ ] loop from the marked bar to this one, \\ no "
           "loop, , . a bar back/on, Enter pause\n";
}

CLI::App* PracticeCommand::add(CLI::App& app, Options& options, LiveCommand::Options& live, SharedOptions& shared) {
    CLI::App* command = app.add_subcommand(
        "practice", "Practise a score on the audio device: slower, looped, one hand, with clicks, playing along");
    command->add_option("SCORE", options.score, "Score to practise: a MIDI file (.mid, .midi) or a note list (.txt)")
        ->required();
    options.practice.add(*command, false);
    command->add_option("--wait", options.wait, "Stop at each chord of this hand until its keys are held: left, right or both")
        ->check(CLI::IsMember({"left", "right", "both"}))
        ->type_name("HAND");
    command->add_option("--hint", options.hint, "While waiting, sound the awaited notes quietly after this many seconds")
        ->check(CLI::Range(0.0, ScoreTransport::MAX_HINT_DELAY))
        ->type_name("S");
    command->add_option("--report", options.report, "Judge the timing of every key and write the take's report as JSON")
        ->type_name("TAKE.json");
    command->add_option("--window", options.window, "Largest offset in ms of a key from its note (default: 200)")
        ->check(CLI::Range(1.0, TimingMatcher::MAX_WINDOW_MS))
        ->type_name("MS");
    LiveCommand::addPlayAlongOptions(*command, live);
    shared.addInstrument(*command);
    shared.addInterpolation(*command);
    shared.addDevice(*command);
    shared.addVerbose(*command);
    shared.addQuiet(*command);
    shared.addJson(*command, "the session's summary");
    command->footer(std::string(help()) +
                    "Examples:\n"
                    "  halcyra practice minuet.mid --tempo 0.7 --loop 5:8 --hand left --metronome --count-in 1\n"
                    "  halcyra practice prelude.txt --midi 1\n"
                    "  halcyra practice minuet.mid --hand left --wait right --report take.json\n");
    command->callback([&options] {
        if (!options.practice.loop.empty()) options.practice.loopBars();
    });
    return command;
}

bool PracticeCommand::key(ScoreTransport& transport, char typed, long& loopMark) {
    const TransportStatus status = transport.status();
    const long last = transport.score().lastBar();
    switch (typed) {
    case '-':
    case '=':
    case '+': {
        const double step = typed == '-' ? -TEMPO_STEP : TEMPO_STEP;
        const double factor = std::clamp(std::round((status.tempoFactor + step) * 100) / 100,
                                         ScoreTransport::MIN_TEMPO_FACTOR, ScoreTransport::MAX_TEMPO_FACTOR);
        transport.setTempoFactor(factor);
        return true;
    }
    case 'm': transport.setMetronome(!status.metronome); return true;
    case '[': loopMark = std::max(1L, status.bar); return true;
    case ']': {
        const long here = std::clamp(status.bar, 1L, last);
        const long first = loopMark > 0 ? std::min(loopMark, here) : here;
        transport.setLoopBars(first, std::max(loopMark, here));
        loopMark = 0;
        return true;
    }
    case '\\': transport.clearLoop(); return true;
    case ',':
    case '.': {
        const long bar = std::clamp(status.bar + (typed == ',' ? -1 : 1), 1L, last);
        transport.seekBar(bar);
        return true;
    }
    case '\r':
    case '\n':
        status.playing || status.countingIn ? transport.pause() : transport.play();
        return true;
    default: return false;
    }
}

std::string PracticeCommand::statusLine(const ScoreTransport& transport, const TransportStatus& status) {
    char line[200];
    const std::string loop = status.looping ? std::to_string(barOf(transport, status.loopStart)) + "-" +
                                                  std::to_string(barOf(transport, status.loopEnd - 1e-9))
                                            : "off";
    const char* hands = status.rightMuted && status.leftMuted ? "none"
                        : status.rightMuted                   ? "left"
                        : status.leftMuted                    ? "right"
                                                              : "both";
    std::string awaited;
    for (int key = 0; key < 128; ++key) {
        if (status.awaits(key)) awaited += " " + keyName(key);
    }
    std::snprintf(line, sizeof line, "bar %ld:%d | %.0f bpm (x%.2f) | loop %s | hands %s%s%s%s%s", status.bar,
                  status.beat, status.quartersPerMinute, status.tempoFactor, loop.c_str(), hands,
                  status.metronome ? " | click" : "", status.playing || status.countingIn ? "" : " | paused",
                  status.waiting ? " | waiting for" : "", awaited.c_str());
    return line;
}

int PracticeCommand::run(const Options& options, const LiveCommand::Options& live, const SharedOptions& shared,
                         const std::atomic<bool>& interrupted) {
    // At the device's own rate: the live session opens it at the instrument's.
    const double deviceRate = OutputDevice(shared).rate();
    std::shared_ptr<SampledInstrument> instrument =
        InstrumentFile::choose(shared.instrument, deviceRate, shared.tuningMode()).instrument;
    instrument->spliceLongNotes = true;
    auto transport = std::make_shared<ScoreTransport>(instrument, ScoreReader::readMusical(options.score),
                                                      AudioDescriptor(static_cast<std::uint32_t>(deviceRate), 2));
    std::shared_ptr<WaitMode> wait;
    if (!options.wait.empty()) {
        wait = std::make_shared<WaitMode>(transport->score(), handsOf(options.wait));
        transport->setGate(wait);
        if (options.hint > 0) transport->setWaitHint(true, options.hint);
    }
    // The report's judgements; the latency is the device's, known once it plays.
    const double rate = transport->descriptor().rate();
    std::optional<TimingReport> report;
    std::shared_ptr<TimingFeedback> timing;
    // The frames whose notes the program has handed to the timing: no key lands before the frames
    // rendered (the transport's are the live performance's), and no note is due there that the
    // timing does not have. Judged up to the frames rendered instead, a key whose note this thread
    // had not yet handed in (held up, or behind a device that takes blocks faster than it plays
    // them) would be called wrong and its note missed.
    std::atomic<double> notesUpTo{0};
    if (!options.report.empty()) {
        report.emplace(rate, 0, options.window);
        timing = std::make_shared<TimingFeedback>(
            rate, 0, [&notesUpTo] { return notesUpTo.load(std::memory_order_acquire); },
            [&report](const TimingEvent& event) { report->add(event); }, options.window);
    }
    options.practice.start(*transport);
    long loopMark = 0;
    LiveCommand::PlayAlong playAlong;
    playAlong.key = [&](char typed) {
        try {
            return key(*transport, typed, loopMark);
        } catch (const Error&) {
            return true; // a key that asks for what the piece does not have (a bar past its end) does nothing
        }
    };
    playAlong.status = [&] { return statusLine(*transport, transport->status()); };
    playAlong.finished = [&] { return transport->finished(); };
    playAlong.help = help();
    if (wait || timing) playAlong.keys = std::make_shared<PracticeListener>(nullptr, timing, wait);
    playAlong.started = [&](double latencyFrames) {
        if (!timing) return;
        timing->setLatencyFrames(latencyFrames);
        report->setLatencyFrames(latencyFrames);
    };
    const PracticeHands judged = judgedHands(options);
    // The score's notes of the judged hands, as the transport starts them.
    const auto takeNotes = [&] {
        const double rendered = transport->status().frame; // its blocks' events are queued by now
        for (TransportEvent event; transport->pollEvent(event);) {
            const bool starts = event.type == TransportEvent::Type::NoteOn;
            if (!timing || !(starts || event.type == TransportEvent::Type::Wait) || event.note < 0) continue;
            const auto index = static_cast<std::size_t>(event.note);
            if (!judges(judged, transport->score().notes[index].hand)) continue;
            // A chord the score waits for is due where it stopped (TimingMatcher::awaitNote).
            const PracticeNote note = PracticeNote::of(transport->score(), index, event.frame, event.key);
            if (starts) timing->addNote(note);
            else timing->awaitNote(note);
        }
        notesUpTo.store(rendered, std::memory_order_release);
    };
    std::size_t shown = 0;
    const auto showJudged = [&](std::ostream* screen) {
        if (!report) return;
        for (const TimingEvent& judgement : report->since(shown)) {
            if (screen) *screen << "\r\033[K" << TimingReport::line(judgement) << "\n";
        }
    };
    playAlong.tick = [&](std::ostream* screen) {
        takeNotes();
        showJudged(screen);
    };
    bool judgedAll = false;
    const auto judgeAll = [&] {
        if (!timing || judgedAll) return;
        judgedAll = true;
        takeNotes(); // those the last blocks started, after the last tick
        timing->finish();
    };
    // The take's last judgements (keys that claimed a note after the last tick, notes missed at
    // its end) are shown too.
    playAlong.ended = [&](std::ostream* screen) {
        judgeAll();
        showJudged(screen);
    };
    const int code = LiveCommand::run(live, shared, interrupted, transport, instrument, playAlong);
    if (timing) {
        judgeAll(); // when the command ended before its device played
        writeReport(options.report, report->json(timing->summary()));
    }
    return code;
}

} // namespace halcyra
