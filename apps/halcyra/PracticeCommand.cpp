#include "halcyra/PracticeCommand.h"

#include "halcyra/InstrumentFile.h"
#include "halcyra/ScoreReader.h"
#include "halcyra/SharedOptions.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra3/utils/Error.h"
#include "instruments/SampledInstrument.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace halcyra {

namespace {

constexpr double TEMPO_STEP = 0.05;

long barOf(const ScoreTransport& transport, double seconds) {
    const MusicalScore& score = transport.score();
    return score.meter.at(score.tempo.tick(seconds) + 1e-6).bar;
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
                    "  halcyra practice prelude.txt --midi 1\n");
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
    std::snprintf(line, sizeof line, "bar %ld:%d | %.0f bpm (x%.2f) | loop %s | hands %s%s%s", status.bar, status.beat,
                  status.quartersPerMinute, status.tempoFactor, loop.c_str(), hands,
                  status.metronome ? " | click" : "", status.playing || status.countingIn ? "" : " | paused");
    return line;
}

int PracticeCommand::run(const Options& options, const LiveCommand::Options& live, const SharedOptions& shared,
                         const std::atomic<bool>& interrupted) {
    std::shared_ptr<SampledInstrument> instrument = InstrumentFile::choose(shared.instrument).instrument;
    instrument->spliceLongNotes = true;
    auto transport = std::make_shared<ScoreTransport>(instrument, ScoreReader::readMusical(options.score));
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
    return LiveCommand::run(live, shared, interrupted, transport, instrument, playAlong);
}

} // namespace halcyra
