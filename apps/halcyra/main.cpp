// halcyra: renders and plays scores (Standard MIDI Files, note lists) with the built-in piano.
// Exit codes: 0 success, 2 usage error, 1 any other error (one line on stderr).
#include "halcyra/ClockTime.h"
#include "halcyra/LiveCommand.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra/TerminalPlayer.h"
#include "halcyra/WavRenderer.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#ifndef HALCYRA_VERSION
#define HALCYRA_VERSION "unknown"
#endif

using namespace halcyra;

namespace {

std::atomic<bool> g_interrupted{false};

struct Options {
    std::string score;
    std::string output;
    double speed = 1;
    std::string instrument;
    bool live = false;
    LiveCommand::Options liveOptions;
};

void addCommonOptions(CLI::App& command, Options& options) {
    command.add_option("SCORE", options.score, "Score to sound: a MIDI file (.mid, .midi) or a note list (.txt)")
        ->required();
    command
        .add_option("--speed", options.speed, "Playback speed: 0.5 plays at half speed (onsets and durations / X)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                try {
                    const double x = std::stod(text);
                    return std::isfinite(x) && x > 0 ? std::string() : "must be a number greater than 0";
                } catch (...) {
                    return std::string("must be a number greater than 0");
                }
            },
            "X>0"));
    command.add_option("--instrument", options.instrument,
                       "Instrument specification document; its uris name WAV files beside it");
}

ScorePerformance prepare(const Options& options, double& endSeconds) {
    const Score score = ScoreReader::read(options.score);
    auto instrument = options.instrument.empty() ? HalcyraInstrument::builtInPiano()
                                                 : HalcyraInstrument::fromFile(options.instrument);
    ScorePerformance prepared = ScorePerformance::build(score, *instrument, options.speed);
    if (prepared.silent > 0) {
        std::cerr << "halcyra: warning: " << prepared.silent << " of " << prepared.notes
                  << " notes lie outside the instrument's range (A0..C8) and are silent\n";
    }
    endSeconds = score.endTime() / options.speed;
    return prepared;
}

void drawProgress(double done, double total) {
    const int width = 40;
    const double share = total > 0 ? done / total : 1;
    const int filled = static_cast<int>(share * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), static_cast<int>(share * 100));
    std::fflush(stderr);
}

int render(const Options& options) {
    double endSeconds = 0;
    ScorePerformance prepared = prepare(options, endSeconds);
    AudioPerformer performer(prepared.performance, AudioDescriptor(44100, 2));
    std::string out = options.output;
    if (out.empty()) out = std::filesystem::path(options.score).replace_extension(".wav").string();

    const bool showProgress = isatty(STDERR_FILENO) != 0;
    const auto result = WavRenderer::render(performer, out, [&](double done, double total) {
        if (showProgress) drawProgress(done, total);
        return !g_interrupted.load();
    });
    if (showProgress) std::fprintf(stderr, "\r%60s\r", "");

    const double peakDb = result.peak > 0 ? AudioUtils::factorToDecibels(result.peak) : -INFINITY;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%zu notes, %s of audio rendered in %.2f s (%.1fx real time), peak %.1f dBFS, %llu clipped samples -> %s",
                  prepared.notes, clockTime(result.seconds).c_str(), result.renderSeconds,
                  result.renderSeconds > 0 ? result.seconds / result.renderSeconds : INFINITY, peakDb,
                  static_cast<unsigned long long>(result.clipped), out.c_str());
    std::cout << line << std::endl;
    return 0;
}

int play(const Options& options) {
    double endSeconds = 0;
    ScorePerformance prepared = prepare(options, endSeconds);
    auto performer = std::make_shared<AudioPerformer>(prepared.performance, AudioDescriptor(44100, 2));
    std::cout << prepared.notes << " notes, " << clockTime(performer->duration()) << " of audio" << std::endl;
    if (options.live) {
        LiveCommand::Options live = options.liveOptions;
        live.instrument = options.instrument;
        return LiveCommand::run(live, g_interrupted, performer);
    }
    TerminalPlayer::play(performer, g_interrupted);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"halcyra renders and plays scores with the built-in piano."};
    app.set_version_flag("--version", std::string("halcyra ") + HALCYRA_VERSION);
    app.require_subcommand(1);
    Options options;
    CLI::App* renderCommand = app.add_subcommand("render", "Render a score to a 16-bit 44,100 Hz stereo WAV file");
    addCommonOptions(*renderCommand, options);
    renderCommand->add_option("-o,--output", options.output, "WAV file to write (default: SCORE with .wav)");
    CLI::App* playCommand =
        app.add_subcommand("play", "Play a score on the default audio device (space pauses, q stops)");
    addCommonOptions(*playCommand, options);
    playCommand->add_flag("--live", options.live, "Take the keyboard while the score plays (see halcyra live --help)");
    LiveCommand::addPlayAlongOptions(*playCommand, options.liveOptions);
    CLI::App* liveCommand = app.add_subcommand("live", "Play the piano from a MIDI keyboard or the computer keyboard");
    LiveCommand::addOptions(*liveCommand, options.liveOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::cerr << "halcyra: " << e.what() << " (see halcyra --help)\n";
        return 2;
    }

    std::signal(SIGINT, [](int) { g_interrupted = true; });
    try {
        if (liveCommand->parsed()) return LiveCommand::run(options.liveOptions, g_interrupted);
        return renderCommand->parsed() ? render(options) : play(options);
    } catch (const std::exception& e) {
        if (isatty(STDERR_FILENO)) std::cerr << "\r\033[K"; // clear a progress bar
        std::cerr << "halcyra: " << e.what() << "\n";
        return 1;
    }
}
