// halcyra: renders and plays scores (Standard MIDI Files, note lists) with the built-in piano.
// Exit codes: 0 success, 2 usage error, 1 any other error (one line on stderr), 128 + the
// signal's number when a terminating signal stopped it (130 for Ctrl-C).
#include "halcyra/ClockTime.h"
#include "halcyra3/utils/CompactNumber.h"
#include "halcyra/InstrumentFile.h"
#include "halcyra/JsonObject.h"
#include "halcyra/LiveCommand.h"
#include "halcyra/MetronomeCommand.h"
#include "halcyra/OfflineRenderer.h"
#include "halcyra/OutputDevice.h"
#include "halcyra/OutputFormat.h"
#include "halcyra/OutputTarget.h"
#include "halcyra/PracticeCommand.h"
#include "halcyra/PracticeOptions.h"
#include "halcyra/RateConverter.h"
#include "halcyra/RealizingPerformance.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra/SharedOptions.h"
#include "halcyra/SoundFileWriter.h"
#include "halcyra/TerminalPlayer.h"
#include "halcyra/TerminationSignals.h"
#include "halcyra/UsageError.h"
#include "halcyra/version.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/output/PortAudioDevices.h"
#include "halcyra3/modulation/SustainPedal.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/filters/GainFilter.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace halcyra;

namespace {

// Printed next to loudnessLufs in the JSON summary, so that a script reading the number also
// learns how it was measured.
constexpr const char* LOUDNESS_METHOD = "ITU-R BS.1770-4 integrated (K-weighted, gated)";

// One object serves all the subcommands: the add functions hand CLI11 references to its fields,
// and parsing writes through them. It must therefore stay at one address until app.parse has
// returned; after that the run functions read it as const.
struct Options {
    SharedOptions shared; // --instrument, --interpolation, --device, --verbose, -q, --json
    std::string score;
    double speed = 1;
    // In hours, where the score's own bound is in seconds. load() multiplies it by 3600 and stores
    // it back in Score::MAX_SECONDS, so the default leaves the bound where it was.
    double maxHours = Score::MAX_SECONDS / 3600;
    // render
    std::string output;
    // 0 stands for "not given", here and in rate. The checks on --bits (16 or 24) and --rate (8000
    // to 384000) refuse a typed 0, and OutputFormat::forFile receives the 0 as it is.
    int bits = 0;
    bool isFloat = false;
    int rate = 0;
    double gain = 0;
    // Set by the render command's callback from the number of times the option was given, since an
    // empty normalizeLevel cannot tell a bare --normalize from none at all.
    bool normalize = false;
    std::vector<std::string> normalizeLevel; // none: the default level
    PracticeOptions practice; // render through the lesson player
    // play
    bool live = false;
    LiveCommand::Options liveOptions; // live, and play --live
    PracticeCommand::Options practiceCommand;
    MetronomeCommand::Options metronome;
};

// ---- the command line ----

void addScoreOptions(CLI::App& command, Options& options) {
    command.add_option("SCORE", options.score, "Score to sound: a MIDI file (.mid, .midi) or a note list (.txt)")
        ->required();
    // The speed divides times, so zero, negative and non-finite values are refused while parsing.
    // At 0.5 a note at 3 s lasting 1 s starts at 6 s and lasts 2 s.
    command.add_option("--speed", options.speed, "Playback speed: 0.5 plays at half speed (onsets and durations / X)")
        ->check(SharedOptions::numberWhere([](double x) { return std::isfinite(x) && x > 0; }, "a number greater than 0"))
        ->capture_default_str()
        ->type_name("X");
    // The bound applies to the length after the speed: a score of 90 minutes at --speed 0.5 lasts
    // 3 hours and is measured against the limit as such.
    command.add_option("--max-hours", options.maxHours, "The longest a score may last at its speed; longer is refused")
        ->check(SharedOptions::numberWhere([](double x) { return std::isfinite(x) && x > 0; }, "a number greater than 0"))
        ->capture_default_str()
        ->type_name("H");
    options.shared.addInstrument(command);
    options.shared.addInterpolation(command);
    options.shared.addQuiet(command);
    options.shared.addJson(command, "the summary");
}

// The returned pointer belongs to the app; main keeps it to ask, after parsing, whether this
// command was the one given.
CLI::App* addRenderCommand(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("render", "Render a score to a sound file (WAV, FLAC, Ogg, Opus, AIFF)");
    addScoreOptions(*command, options);
    command->add_option("-o,--output", options.output,
                        "File to write, its format by extension: .wav .flac .ogg .opus .aiff, or - for WAV on "
                        "standard output (default: SCORE with .wav)")
        ->type_name("OUT");
    command->add_option("--bits", options.bits, "Bits per value of .wav, .aiff and .flac: 16 or 24 (default: 16)")
        ->check(CLI::IsMember({16, 24}))
        ->type_name("N");
    command->add_flag("--float", options.isFloat, "Write 32-bit float values (.wav, .aiff)");
    command->add_option("--rate", options.rate,
                        "Frames per second of the file: rendered at that rate from 22050 to 96000, converted with "
                        "libsoxr at the end otherwise (default: 44100; Opus: 48000)")
        ->check(CLI::Range(8000, 384000))
        ->type_name("HZ");
    SharedOptions::addGain(*command, options.gain, "Level change in decibels, applied in the mix");
    // expected(0, 1) lets the option stand alone, which is why its value goes into a vector.
    // excludes() looks --gain up by name, so addGain has to come before it. The two exclude each
    // other because normalizing works out its own gain.
    CLI::Option* normalize = command->add_option("--normalize", options.normalizeLevel,
                        "Render, then scale so that the peak is DBFS (default when given alone: -1)")
        ->expected(0, 1)
        ->check(SharedOptions::numberWhere([](double x) { return std::isfinite(x) && x <= 0 && x >= -100; },
                            "a level in dBFS from -100 to 0"))
        ->excludes("--gain")
        ->type_name("[DBFS]");
    options.practice.add(*command, true);
    // CLI11 runs this within app.parse, once the values are in, so a UsageError thrown here
    // reaches main's first handler and ends with exit code 2 before a score is read. The test
    // looks at the value, not at whether the option was typed: --speed 1 goes with the practice
    // options.
    command->callback([normalize, &options] {
        options.normalize = normalize->count() > 0;
        if (options.practice.any() && options.speed != 1) {
            throw UsageError("--speed does not go with --tempo, --metronome, --count-in, --loop, --hand or --mute: "
                             "use --tempo");
        }
        // The result is dropped. The call is made here so that a UsageError over the loop's text
        // comes up during parsing and not after the score and instrument have been loaded.
        if (!options.practice.loop.empty()) options.practice.loopBars();
    });
    command->footer("Examples:\n"
                    "  halcyra render prelude.txt                      writes prelude.wav (16-bit, 44,100 Hz)\n"
                    "  halcyra render minuet.mid --hand left --tempo 0.7 --metronome --count-in 1 --loop 5:8 --passes 3\n"
                    "  halcyra render minuet.mid -o minuet.flac --bits 24 --rate 48000 --normalize\n"
                    "  halcyra render minuet.mid -o - | aplay          streams a WAV to another program\n");
    return command;
}

CLI::App* addPlayCommand(CLI::App& app, Options& options) {
    CLI::App* command =
        app.add_subcommand("play", "Play a score on an audio device (space pauses and resumes, q stops)");
    addScoreOptions(*command, options);
    options.shared.addDevice(*command);
    options.shared.addVerbose(*command);
    CLI::Option* live =
        command->add_flag("--live", options.live, "Take the keyboard while the score plays (see halcyra help live)");
    LiveCommand::addPlayAlongOptions(*command, options.liveOptions);
    // get_option throws for a name that is not registered, so this must follow
    // addPlayAlongOptions, and the names must match those it adds. With needs(live), giving one of
    // them without --live is a parse error.
    for (const char* name : {"--midi", "--latency", "--record", "--polyphony", "--gain", "--limiter"}) {
        command->get_option(name)->needs(live);
    }
    command->footer("Examples:\n"
                    "  halcyra play minuet.mid\n"
                    "  halcyra play prelude.txt --speed 0.5 --device pulse\n");
    return command;
}

CLI::App* addDevicesCommand(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("devices", "List the audio output devices (index, name, rate, latency)");
    options.shared.addJson(*command, "the list");
    options.shared.addVerbose(*command);
    command->footer("Examples:\n"
                    "  halcyra devices\n"
                    "  halcyra devices --verbose       also shows why a sound system offers no device\n");
    return command;
}

// COMMAND is not marked as required: the topic then stays empty, and runHelp shows the help of the
// whole program.
CLI::App* addHelpCommand(CLI::App& app, std::string& topic) {
    CLI::App* command = app.add_subcommand("help", "Show the help of the program or of one command");
    command->add_option("COMMAND", topic, "The command to explain");
    command->footer("Examples:\n"
                    "  halcyra help\n"
                    "  halcyra help render\n");
    return command;
}

// The first word, when it is meant as a command but names none.
void refuseUnknownCommand(CLI::App& app, int argc, char** argv) {
    // Looks at the first argument alone. One that begins with a dash, such as --version, and a
    // missing one are left to CLI11; an empty string counts as an unknown command.
    if (argc < 2 || argv[1][0] == '-') return;
    std::string names;
    // Given a filter, get_subcommands goes through the registered commands; without one it would
    // return those already parsed, and at this point nothing has been parsed.
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->get_name() == argv[1]) return;
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    throw UsageError(std::string("unknown command \"") + argv[1] + "\" (commands: " + names + ")");
}

// ---- the work ----

// Messages a person reads: on standard error when standard output carries the sound itself
// ("-", /dev/stdout, or any other name of the same file).
std::ostream& summaryStream(const Options& options) {
    // With -o /dev/stdout and standard output redirected to x.wav, stat follows the name to x.wav
    // and fstat finds the same file behind the descriptor, so the text moves to standard error and
    // does not end up among the sound's bytes. An output that cannot be examined counts as a
    // different file.
    struct stat output {};
    struct stat standardOutput {};
    // A device and inode number together identify a file; inode numbers alone repeat across file
    // systems.
    const bool same = options.output == "-" ||
                      (!options.output.empty() && stat(options.output.c_str(), &output) == 0 &&
                       fstat(STDOUT_FILENO, &standardOutput) == 0 && output.st_dev == standardOutput.st_dev &&
                       output.st_ino == standardOutput.st_ino);
    return same ? std::cerr : std::cout;
}

struct Piece {
    Score score;
    // Shared, because the sources a rendering makes and the lambdas that make them hold on to the
    // instrument too.
    std::shared_ptr<SampledInstrument> instrument;
    std::vector<std::filesystem::path> files; // every file read: the score, the instrument's
};

// The instrument sounds at `rate` frames per second.
Piece load(const Options& options, double rate = AudioDescriptor::RATE_44100) {
    Piece piece;
    // This bound is a static of Score, so the order counts: it is set before the score is read and
    // its length checked, and practiceRendering compares against it later. --max-hours 2 makes it
    // 7200 seconds.
    Score::MAX_SECONDS = options.maxHours * 3600;
    piece.score = ScoreReader::read(options.score);
    try {
        piece.score.checkLength(options.speed);
    } catch (const Error& e) {
        // Puts the file's name before the message. What is thrown is a plain Error whatever type
        // was caught, so a score that is too long ends with exit code 1, not 2.
        throw Error(options.score + ": " + e.what());
    }
    piece.files.push_back(options.score);
    // The rate is fixed when the instrument is loaded, so callers must have settled on one first:
    // runPlay asks the device, runRender works it out from the output format.
    InstrumentFile loaded = InstrumentFile::choose(options.shared.instrument, rate, options.shared.tuningMode());
    piece.instrument = loaded.instrument;
    piece.files.insert(piece.files.end(), loaded.files.begin(), loaded.files.end());
    piece.instrument->spliceLongNotes = true; // the program only plays the chains
    return piece;
}

// Goes to standard error, so that neither a JSON summary nor a WAV on standard output is mixed
// with it. --quiet silences it.
void warnOfSilentNotes(std::size_t silent, std::size_t notes, const Options& options) {
    if (silent > 0 && !options.shared.quiet) {
        std::cerr << "halcyra: warning: " << silent << " of " << notes
                  << " notes have no zone in the instrument (their pitch or velocity lies outside its zones) and "
                     "are silent\n";
    }
}

ScorePerformance perform(const Piece& piece, const Options& options, bool warn) {
    ScorePerformance prepared = ScorePerformance::build(piece.score, *piece.instrument, options.speed);
    if (warn) warnOfSilentNotes(prepared.silent, prepared.notes, options);
    return prepared;
}

// A render's time line: notes realized as the mix reaches them, so that a long, dense score
// never holds the chains of all its notes at once.
std::shared_ptr<RealizingPerformance> performAsRendered(const Piece& piece, const Options& options) {
    auto performance = std::make_shared<RealizingPerformance>(
        piece.instrument, ScorePerformance::notesOf(piece.score, options.speed, *piece.instrument));
    // Reads the length of the score's note list, so this function has to run before runRender
    // empties that list.
    warnOfSilentNotes(performance->silentNotes(), piece.score.notes.size(), options);
    return performance;
}

// What a render pulls: the planned performer, or the lesson player set up by the options.
struct Rendering {
    std::function<std::shared_ptr<IAudioSource>(double gain)> make; // a new source for each pass, at a gain in dB
    // Must be given a source that make returned: the practice version casts it to the concrete
    // types it built.
    std::function<bool(IAudioSource&)> done;                         // asked after each block
    // An estimate used for the progress bar and for choosing the container; when the render ends
    // is up to done.
    double frames = 0;                                               // expected
};

// At the rate of the instrument the notes were realized by; the strings the score's sustain
// pedal frees ring under the mix, where the instrument has them.
Rendering plannedRendering(const std::shared_ptr<RealizingPerformance>& prepared, const Piece& piece,
                           const Options& options, double rate) {
    Rendering rendering;
    rendering.frames = prepared->frameCount();
    // runRender has already emptied the score's note list when this runs, so it can draw only on
    // what else the score holds.
    const std::shared_ptr<const SustainPedal> pedal = ScorePerformance::pedalOf(piece.score, options.speed, rate, -1);
    // The first call plays the prepared performance itself and later calls a clone, so that the
    // second pass of a normalized render does not start from one that has already been played
    // through. The flag sits behind a shared pointer because a lambda that is not mutable cannot
    // change its own captures, and because copies of the std::function must agree on it.
    rendering.make = [prepared, rate, pedal, instrument = piece.instrument,
                      first = std::make_shared<bool>(true)](double gain) {
        auto performer = std::make_shared<AudioPerformer>(*first ? prepared : prepared->clone(),
                                                          AudioDescriptor(static_cast<std::uint32_t>(rate), 2));
        *first = false;
        performer->mixGain = gain;
        return instrument->addPedalResonance(performer, pedal);
    };
    // A negated less-than rather than a greater-or-equal: were either side NaN, the comparison
    // would be false and the render would end instead of running on.
    rendering.done = [](IAudioSource& source) { return !(source.position() < source.frameCount()); };
    return rendering;
}

// The piece through the transport: its loop's passes, then on to the end, until nothing sounds;
// its count-ins too.
Rendering practiceRendering(const Piece& piece, const Options& options) {
    // The score file is read a second time, in the musical form the transport takes; load() has
    // read it as a plain Score for the length check and the note counts.
    auto score = std::make_shared<const MusicalScore>(ScoreReader::readMusical(options.score));
    const PracticeOptions& practice = options.practice;
    Rendering rendering;
    // Length at the score's own tempo. The tempo divides it afterwards: 120 s at tempo 0.5 become
    // 240 s.
    const double seconds = practice.renderSeconds(*score);
    // Slowed down and looped, a piece may last far longer than the score: the same bound holds.
    if (seconds / practice.tempo > Score::MAX_SECONDS) {
        throw Error(options.score + ": at tempo " + compactNumber(practice.tempo) + " the render lasts " +
                    Score::describeLength(seconds / practice.tempo) + ", longer than a score may last, " +
                    Score::describeLength(Score::MAX_SECONDS));
    }
    // One second of margin, rounded up to whole frames: 120 s at tempo 0.5 give (240 + 1) * 44100
    // = 10,628,100 frames. The rate can be a constant because runRender renders at 44,100 Hz
    // whenever a practice option is set.
    rendering.frames = std::ceil((seconds / practice.tempo + 1) * 44100);
    // A fresh transport for each pass, so a second pass starts from the beginning again. The gain
    // is a filter around the transport here, not the performer's mix gain as in plannedRendering.
    // The lambda's captures keep score and instrument alive as long as the Rendering.
    rendering.make = [score, instrument = piece.instrument, practice](double gain) -> std::shared_ptr<IAudioSource> {
        auto transport = std::make_shared<ScoreTransport>(instrument, *score);
        practice.start(*transport);
        return std::make_shared<GainFilter>(transport, gain);
    };
    // Unwraps the two layers that make built, filter then transport. The casts are unchecked, so
    // changing what make returns means changing this as well.
    rendering.done = [practice](IAudioSource& source) {
        return practice.renderFinished(static_cast<ScoreTransport&>(*static_cast<GainFilter&>(source).source()));
    };
    return rendering;
}

// Takes a share from 0 to 1 and rounds down: 0.336 fills 13 of the 40 places and shows 33%, so
// 100% appears only at the very end. The carriage return puts each drawing over the one before.
void drawProgress(double share) {
    const int width = 40;
    const int filled = static_cast<int>(share * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), static_cast<int>(share * 100));
    std::fflush(stderr);
}

// Silence has no finite level, so a peak of 0 gives minus infinity without taking a logarithm of
// zero. A peak of 1 is 0 dB, one of 0.5 about -6 dB.
double decibels(double peak) { return peak > 0 ? AudioUtils::factorToDecibels(peak) : -INFINITY; }

// What a render did, for its summary.
struct RenderReport {
    std::size_t notes;
    std::size_t silent;
    // This and format refer to runRender's own variables. The report is built within the call to
    // printRenderSummary and must not be kept beyond it.
    const OfflineRenderer::Result& result;
    const OutputFormat& format;
    std::string output; // as shown
    double gain = 0;    // decibels applied in the mix
    bool normalized = false;
};

void printRenderSummary(const Options& options, const RenderReport& report) {
    const OfflineRenderer::Result& result = report.result;
    // 60 s of audio rendered in 2 s make a factor of 30; a time too short to measure gives
    // infinity instead of a division by zero. For a normalized render the time covers both passes.
    const double realTime = result.renderSeconds > 0 ? result.seconds / result.renderSeconds : INFINITY;
    if (options.shared.json) {
        JsonObject summary;
        summary.add("notes", static_cast<long long>(report.notes))
            .add("silentNotes", static_cast<long long>(report.silent))
            .add("seconds", result.seconds)
            .add("renderSeconds", result.renderSeconds)
            .add("realTimeFactor", realTime)
            .add("peakDbfs", decibels(result.peak))
            .add("loudnessLufs", result.loudness)
            .add("loudnessMethod", LOUDNESS_METHOD)
            .add("clippedSamples", static_cast<long long>(result.clipped))
            .add("gainDb", report.gain)
            .add("normalized", report.normalized)
            .add("output", report.output)
            .add("format", report.format.label)
            .add("rate", static_cast<long long>(report.format.rate));
        summaryStream(options) << summary.text() << std::endl;
        return;
    }
    // The plus sign is added by hand, as a negative number brings its own. Rounding goes through
    // tenths: 3.14 becomes 31.4, then 31, then 3.1.
    const std::string normalized =
        report.normalized ? ", normalized by " + std::string(report.gain >= 0 ? "+" : "") +
                                compactNumber(std::round(report.gain * 10) / 10) + " dB"
                          : "";
    char line[1024];
    // snprintf stops at the size of the buffer, so a very long output path shortens the end of
    // this line; the JSON form has no such bound.
    std::snprintf(line, sizeof line,
                  "%zu notes, %s of audio rendered in %.2f s (%.1fx real time), peak %.1f dBFS, loudness %.1f LUFS "
                  "(BS.1770 integrated), %llu clipped samples%s -> %s (%s, %d Hz)",
                  report.notes, clockTime(result.seconds).c_str(), result.renderSeconds, realTime,
                  decibels(result.peak), result.loudness, static_cast<unsigned long long>(result.clipped),
                  normalized.c_str(), report.output.c_str(), report.format.label.c_str(), report.format.rate);
    summaryStream(options) << line << std::endl;
}

int runRender(const Options& options) {
    // Without --output the file lands beside the score, not in the current directory:
    // songs/prelude.txt gives songs/prelude.wav.
    const std::string out = !options.output.empty()
                                ? options.output
                                : std::filesystem::path(options.score).replace_extension(".wav").string();
    // Comes before the score is read, since the rate to load the instrument at depends on the
    // file's format.
    const OutputFormat requested = OutputFormat::forFile(out, options.bits, options.isFloat, options.rate);
    // A planned piece is rendered at the file's rate where the instrument can sound at it; other
    // rates, and the lesson player's renders, are converted from 44,100 Hz at the end.
    const bool native = !options.practice.any() && requested.rate >= SampledInstrument::MIN_RATE &&
                        requested.rate <= SampledInstrument::MAX_RATE;
    // From here on rate is the render's and requested.rate the file's; a converter is made only
    // where the two differ.
    const double rate = native ? requested.rate : AudioDescriptor::RATE_44100;
    Piece piece = load(options, rate);
    // Built after load(), which collects the names of the files read, and before the long work of
    // rendering.
    OutputTarget target(out, piece.files);
    // Once the notes are placed, the score's own list of them is let go: a long score's notes
    // take megabytes.
    const std::size_t notes = piece.score.notes.size();
    // Made for a practice render as well, which does not play it: the warning and the summary's
    // count of silent notes come from here.
    const auto prepared = performAsRendered(piece, options);
    // Swapping with an empty temporary hands the memory back when the temporary dies at the end of
    // the statement; clear() would keep the capacity.
    std::vector<ScoreNote>().swap(piece.score.notes);
    const Rendering rendering =
        options.practice.any() ? practiceRendering(piece, options) : plannedRendering(prepared, piece, options, rate);
    // The container the file's length needs (RF64 past 4 GiB), chosen before a byte is written;
    // a converted rate may yield a few frames more than its share.
    const double fileFrames = std::ceil(rendering.frames * requested.rate / rate) +
                              (requested.rate != rate ? requested.rate : 0);
    // For 10 s rendered at 44,100 Hz into a 192,000 Hz file, fileFrames is 441,000 * 192,000 /
    // 44,100 = 1,920,000, plus one second's 192,000 as slack. Whether the target can seek is
    // passed on because a header in a stream cannot be filled in afterwards.
    const OutputFormat format = requested.sizedFor(fileFrames, 2, !target.seekable(), out);
    // No bar when standard error is a file or pipe, where the carriage returns would only pile up.
    const bool showProgress = !options.shared.quiet && isatty(STDERR_FILENO) != 0;
    // Maps one pass onto its part of the bar: with from 0.5 and span 0.5, a second pass that is
    // half done shows 75%. The inner lambda copies both values, because they are parameters that
    // are gone by the time it is called. A total of 0 counts as done.
    const auto progress = [&](double from, double span) {
        return [=](double done, double total) {
            if (showProgress) drawProgress(from + span * (total > 0 ? done / total : 1));
            // Asked between blocks, with or without a bar: once a terminating signal has raised
            // the flag, this returns false to stop the render.
            return !TerminationSignals::flag().load();
        };
    };

    // Normalizing renders twice: the first pass finds the peak, the second applies the gain
    // that moves it to the level asked for.
    double gain = options.gain;
    double measuringSeconds = 0;
    if (options.normalize) {
        // A bare --normalize may leave the vector empty or holding one empty string; both mean the
        // default, and std::stod would throw on the empty string.
        const bool given = !options.normalizeLevel.empty() && !options.normalizeLevel.front().empty();
        const double level = given ? std::stod(options.normalizeLevel.front()) : -1; // given alone: empty
        const auto measured = rendering.make(0);
        // The measuring pass: the empty sink discards the sound and loudness is skipped, since
        // only the peak is needed.
        const OfflineRenderer::Result first =
            OfflineRenderer::renderUntil(*measured, [&] { return rendering.done(*measured); }, rendering.frames,
                                         format.fullScale(), {}, progress(0, 0.5), OfflineRenderer::Loudness::Skipped);
        // With a peak of 0.5 (about -6.02 dBFS) and a level of -1, the gain is about +5.02 dB. A
        // silent piece keeps 0, as its level of minus infinity would make the gain infinite.
        gain = first.peak > 0 ? level - decibels(first.peak) : 0;
        measuringSeconds = first.renderSeconds;
    }

    const auto source = rendering.make(gain);
    SoundFileWriter writer(target, format, 2);
    std::optional<RateConverter> converter;
    if (format.rate != rate) converter.emplace(rate, format.rate, 2);
    // The converter may return another number of frames than it was given. Its vector holds
    // interleaved stereo values, hence the division by 2, and is written out at once, before the
    // next call to process.
    const auto sink = [&](const float* values, std::size_t frames) {
        if (!converter) return writer.write(values, frames);
        const std::vector<float>& converted = converter->process(values, frames);
        writer.write(converted.data(), converted.size() / 2);
    };
    // Quiet renders print no summary, so they do not measure its loudness; a summary asked for as
    // JSON is printed all the same.
    const bool summarized = !options.shared.quiet || options.shared.json;
    OfflineRenderer::Result result = OfflineRenderer::renderUntil(
        *source, [&] { return rendering.done(*source); }, rendering.frames, format.fullScale(), sink,
        options.normalize ? progress(0.5, 0.5) : progress(0, 1),
        summarized ? OfflineRenderer::Loudness::Measured : OfflineRenderer::Loudness::Skipped);
    // A resampler holds back some frames until it sees what follows. They have to be drained
    // before finish(), or the file would lack its end.
    if (converter) {
        const std::vector<float>& rest = converter->flush();
        writer.write(rest.data(), rest.size() / 2);
    }
    writer.finish();
    // Comes last, after the writer has completed the file. An exception from any step above skips
    // it, so a cancelled or failed render is not committed.
    target.commit();
    result.renderSeconds += measuringSeconds;
    // Wipes the bar with 60 spaces, enough for its 47 characters, so the summary starts on an
    // empty line.
    if (showProgress) std::fprintf(stderr, "\r%60s\r", "");
    if (summarized) {
        printRenderSummary(options, {notes, prepared->silentNotes(), result, format, out == "-" ? "standard output" : out, gain,
                                     options.normalize});
    }
    return 0;
}

int runPlay(const Options& options) {
    // The device comes first because the instrument must be loaded at its rate.
    const OutputDevice device(options.shared);
    // The piece sounds at the device's own rate, also played with the keyboards (the live
    // performance's instrument is the piece's).
    const double rate = device.rate();
    const Piece piece = load(options, rate);
    ScorePerformance prepared = perform(piece, options, true);
    auto performer = std::make_shared<AudioPerformer>(prepared.performance,
                                                      AudioDescriptor(static_cast<std::uint32_t>(rate), 2));
    // The score's pedal rings the strings under its notes, played alone or under the keys.
    const AudioSourcePtr mix = piece.instrument->addPedalResonance(performer, prepared.sustainPedal);
    // The live command takes over from here with the piece as its backing, so neither the note
    // count nor the JSON summary below is printed.
    if (options.live) {
        return LiveCommand::run(options.liveOptions, options.shared, TerminationSignals::flag(), mix, piece.instrument);
    }
    if (!options.shared.quiet && !options.shared.json) {
        std::cout << prepared.notes << " notes, " << clockTime(performer->duration()) << " of audio" << std::endl;
    }
    device.run([&] {
        TerminalPlayer::play(mix, TerminationSignals::flag(), device.open({.rate = rate}));
        return 0;
    });
    // Checked before the summary, so a playback stopped by a signal prints no JSON and returns 128
    // plus the signal's number.
    if (TerminationSignals::received() != 0) return TerminationSignals::exitCode();
    if (options.shared.json) {
        std::cout << JsonObject()
                         .add("notes", static_cast<long long>(prepared.notes))
                         .add("silentNotes", static_cast<long long>(prepared.silent))
                         .add("seconds", performer->duration())
                         .text()
                  << std::endl;
    }
    return 0;
}

int runDevices(const Options& options) {
    const std::vector<PortAudioDevices::Device> devices = PortAudioDevices::list();
    OutputDevice(options.shared).showReports();
    // An empty list is an answer, not a failure; the person reading it learns why.
    if (devices.empty()) {
        // Goes to standard error, so that --json still prints a valid object with an empty list;
        // the exit code stays 0.
        std::cerr << "halcyra: no audio output device: try halcyra devices --verbose to see why the sound systems "
                     "offer none\n";
    }
    if (options.shared.json) {
        std::string list;
        for (const auto& device : devices) {
            // Each object but the first gets a comma before it. The finished array is passed to
            // addRaw, as it is JSON already and not a string to be quoted.
            list += (list.empty() ? "" : ",") + JsonObject()
                                                    .add("index", static_cast<long long>(device.index))
                                                    .add("name", device.name)
                                                    .add("hostApi", device.hostApi)
                                                    .add("defaultRate", device.defaultRate)
                                                    .add("latencySeconds", device.latency)
                                                    .add("default", device.isDefault)
                                                    .text();
        }
        std::cout << JsonObject().addRaw("devices", "[" + list + "]").text() << std::endl;
        return 0;
    }
    for (const auto& device : devices) {
        char line[512];
        // Latency is held in seconds and shown in milliseconds: 0.0087 appears as 8.7. The widths
        // pad short names but do not cut long ones.
        std::snprintf(line, sizeof line, "%3d  %-32s %-10s %6s Hz  %5.1f ms latency%s", device.index,
                      device.name.c_str(), device.hostApi.c_str(), compactNumber(device.defaultRate).c_str(),
                      device.latency * 1000, device.isDefault ? "  (default)" : "");
        std::cout << line << "\n";
    }
    return 0;
}

// The formatter itself: App::help() would show the help of the command just parsed, `help`.
int runHelp(CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return 0;
    }
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->get_name() == topic) {
            std::cout << app.get_formatter()->make_help(command, app.get_name() + " " + topic, CLI::AppFormatMode::Normal);
            return 0;
        }
    }
    // Thrown within main's second try block, so it ends with exit code 2 like an unknown command
    // on the command line.
    throw UsageError("no help on \"" + topic + "\": it is not a command (see halcyra --help)");
}

} // namespace

// Works in two stages with their own handlers: parsing, where errors also point to --help, and
// then running the one command given.
int main(int argc, char** argv) {
    CLI::App app{"halcyra renders and plays scores with the built-in piano.", "halcyra"};
    app.set_version_flag("-V,--version", std::string("halcyra ") + HALCYRA_VERSION);
    // Exactly one command: with none, parsing fails, and the chain of parsed() tests below can
    // match only one.
    app.require_subcommand(1);
    app.footer("Run halcyra help COMMAND for a command's options and examples.\n\n"
               "Examples:\n"
               "  halcyra render examples/prelude_c_major.txt -o prelude.flac\n"
               "  halcyra play examples/minuet_in_g.mid\n"
               "  halcyra practice examples/minuet_in_g.mid --hand left --wait right --report take.json\n"
               "  halcyra metronome --bpm 96 --meter 3/4\n");
    Options options;
    std::string helpTopic;
    CLI::App* renderCommand = addRenderCommand(app, options);
    CLI::App* playCommand = addPlayCommand(app, options);
    CLI::App* devicesCommand = addDevicesCommand(app, options);
    CLI::App* liveCommand = LiveCommand::add(app, options.liveOptions, options.shared);
    CLI::App* practiceCommand = PracticeCommand::add(app, options.practiceCommand, options.liveOptions, options.shared);
    CLI::App* metronomeCommand = MetronomeCommand::add(app, options.metronome, options.shared);
    CLI::App* helpCommand = addHelpCommand(app, helpTopic);

    try {
        // Before app.parse, so that a mistyped command gets the message listing the commands
        // instead of CLI11's own.
        refuseUnknownCommand(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with the code for success;
        // app.exit prints their text. Real parse errors carry CLI11's own codes, which are
        // replaced by 2 below.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::cerr << "halcyra: " << e.what() << " (see halcyra --help)\n";
        return 2;
    } catch (const UsageError& e) {
        std::cerr << "halcyra: " << e.what() << " (see halcyra --help)\n";
        return 2;
    }

    // Ahead of the commands, because rendering and playback watch the flag that these handlers
    // raise.
    TerminationSignals::install();
    try {
        // Set on the one shared kernel before a command runs, so it holds for whatever that
        // command sounds.
        Kernel::instance().setInterpolation(options.shared.interpolationMode());
        if (renderCommand->parsed()) return runRender(options);
        if (playCommand->parsed()) return runPlay(options);
        if (devicesCommand->parsed()) return runDevices(options);
        if (liveCommand->parsed()) return LiveCommand::run(options.liveOptions, options.shared, TerminationSignals::flag());
        if (practiceCommand->parsed()) {
            return PracticeCommand::run(options.practiceCommand, options.liveOptions, options.shared,
                                        TerminationSignals::flag());
        }
        if (metronomeCommand->parsed()) return MetronomeCommand::run(options.metronome, options.shared, TerminationSignals::flag());
        if (helpCommand->parsed()) return runHelp(app, helpTopic);
        // Not reached as long as each registered command has its line above; a new one added
        // without a line would end here.
        return 2;
    } catch (const UsageError& e) {
        // Stands before the std::exception handler because the first match wins: the general one
        // would turn a usage error into exit code 1.
        std::cerr << "halcyra: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // Carriage return, then the terminal's code for erasing to the end of the line; left out
        // when standard error is not a terminal, where it would show up as stray characters.
        if (isatty(STDERR_FILENO)) std::cerr << "\r\033[K"; // clear a progress bar
        // A received signal takes precedence over the exception's own text, since stopping a
        // command midway can surface as an ordinary error.
        if (const int signal = TerminationSignals::received()) {
            std::cerr << "halcyra: stopped by " << TerminationSignals::name(signal) << " before the end\n";
            return TerminationSignals::exitCode();
        }
        std::cerr << "halcyra: " << e.what() << "\n";
        return 1;
    }
}
