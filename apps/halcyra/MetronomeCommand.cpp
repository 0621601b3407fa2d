#include "halcyra/MetronomeCommand.h"

#include "halcyra/OutputDevice.h"
#include "halcyra/RawTerminal.h"
#include "halcyra/SharedOptions.h"
#include "halcyra/UsageError.h"
#include "halcyra3/output/AudioPlayer.h"
#include "halcyra3/transport/ScoreTransport.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

namespace halcyra {

namespace {

using namespace std::chrono_literals;

constexpr double BLOCK = 512; // frames: a tempo key is heard within about 12 ms

TimeSignature meterOf(const std::string& text) {
    int numerator = 0, denominator = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &numerator, &denominator, &end) != 2 || numerator < 1 || numerator > 64 ||
        denominator < 1 || denominator > 64 || (denominator & (denominator - 1)) != 0) {
        throw UsageError("--meter " + text + ": give beats and note value, as 3/4 or 6/8");
    }
    return {numerator, denominator};
}

} // namespace

CLI::App* MetronomeCommand::add(CLI::App& app, Options& options, SharedOptions& shared) {
    CLI::App* command = app.add_subcommand("metronome", "Click a tempo and meter on the audio device (- = tempo, space pauses, q stops)");
    command->add_option("--bpm", options.bpm, "Beats a minute, 10 to 1000 (default 96)")
        ->check(SharedOptions::numberWhere([](double x) { return x >= 10 && x <= 1000; }, "10 to 1000 beats a minute"))
        ->type_name("BPM");
    command->add_option("--meter", options.meter, "Time signature (default 4/4; 6/8 clicks two beats a bar)")
        ->type_name("N/D");
    command->add_option("--accents", options.accents, "A letter a beat: X accented, x plain, . silent (default X x x...)")
        ->type_name("PATTERN");
    command->add_option("--subdivisions", options.subdivisions, "Clicks a beat, 1 to 8 (3 in 6/8: its eighths)")
        ->check(CLI::Range(1, ScoreTransport::MAX_SUBDIVISIONS))
        ->type_name("N");
    command->add_option("--bars", options.bars, "Stop after this many bars (default: when q is typed)")
        ->check(CLI::Range(1L, 100000L))
        ->type_name("N");
    shared.addDevice(*command);
    shared.addVerbose(*command);
    shared.addQuiet(*command);
    command->callback([&options] { meterOf(options.meter); });
    command->footer("Examples:\n"
                    "  halcyra metronome --bpm 96 --meter 3/4\n"
                    "  halcyra metronome --bpm 60 --meter 6/8 --subdivisions 3 --accents X..x..\n");
    return command;
}

double MetronomeCommand::barFrame(const ScoreTransport& metronome, const TransportStatus& status, long bar) {
    const double frames = (metronome.barSeconds(bar) - status.seconds) * metronome.descriptor().rate() / status.tempoFactor;
    // A frame early rather than late: the clock may round the downbeat's frame down from its own
    // anchor, and a pause on the frame after it lets that click sound.
    return status.frame + std::max(0.0, std::floor(frames) - 1);
}

int MetronomeCommand::run(const Options& options, const SharedOptions& shared, const std::atomic<bool>& interrupted) {
    // Clicks at the device's own rate, so that nothing converts them on their way.
    const OutputDevice device(shared);
    const double rate = device.rate();
    const auto metronome = ScoreTransport::metronome(options.bpm, meterOf(options.meter),
                                                     AudioDescriptor(static_cast<std::uint32_t>(rate), 2));
    metronome->setAccentPattern(options.accents);
    metronome->setSubdivisions(options.subdivisions);
    metronome->play(0);
    // --bars: a pause on the downbeat after the last bar, asked for from the start. A tempo key or
    // a pause moves that downbeat: once the metronome clicks on, the pause asked for is undone (a
    // play on its frame, after it) and asked for again where the clock as it runs then puts it.
    double stopAt = -1; // the frame of the pause asked for; -1: none
    if (options.bars > 0) {
        stopAt = barFrame(*metronome, metronome->status(), options.bars + 1);
        metronome->pause(stopAt);
    }
    bool moved = false;   // the downbeat moved since the pause was asked for
    bool restop = false;  // undone: to be asked for again once the status shows the clock running
    double bpm = options.bpm;
    std::optional<AudioPlayer> player;
    device.run([&] {
        player.emplace(BLOCK, device.open({.rate = rate}));
        player->play(metronome);
        return 0;
    });
    const bool showStatus = !shared.quiet && isatty(STDOUT_FILENO) != 0;
    RawTerminal terminal;
    bool paused = false;
    while (!interrupted) {
        const TransportStatus status = metronome->status();
        const bool stopped = status.frame > 0 && !status.playing && !paused; // at the pause after its bars
        if (options.bars > 0 && (status.bar > options.bars || stopped)) break;
        if (restop && status.playing && status.tempoFactor == bpm / options.bpm) {
            stopAt = barFrame(*metronome, status, options.bars + 1);
            metronome->pause(stopAt);
            restop = false;
        }
        const char typed = terminal.next(20ms);
        if (typed == 'q' || typed == 'Q') break;
        if (typed == '-' || typed == '=' || typed == '+') {
            bpm = std::clamp(std::round(bpm * (typed == '-' ? 0.95 : 1.05)), 10.0, 1000.0);
            metronome->setBeatsPerMinute(bpm);
            moved = true;
        } else if (typed == ' ') {
            paused = !paused;
            paused ? metronome->pause() : metronome->play();
            moved = true;
        }
        if (moved && !paused && stopAt >= 0) {
            metronome->play(stopAt);
            restop = true;
            moved = false;
        }
        if (showStatus) {
            std::printf("\r\033[K%.0f bpm %s | bar %ld:%d%s", bpm, options.meter.c_str(), status.bar, status.beat,
                        paused ? " | paused" : "");
            std::fflush(stdout);
        }
    }
    // The last click still on its way to the device: let it sound.
    metronome->pause();
    std::this_thread::sleep_for(200ms);
    player->stop();
    if (showStatus) std::printf("\n");
    return 0;
}

} // namespace halcyra
