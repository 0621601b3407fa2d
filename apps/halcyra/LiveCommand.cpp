#include "halcyra/LiveCommand.h"

#include "halcyra/InstrumentFile.h"
#include "halcyra/JsonObject.h"
#include "halcyra/KeyName.h"
#include "halcyra/LiveKeys.h"
#include "halcyra/OutputDevice.h"
#include "halcyra/RawTerminal.h"
#include "halcyra/SharedOptions.h"
#include "halcyra/TakeRecorder.h"
#include "halcyra/TerminalKeyboard.h"
#include "halcyra/TerminationSignals.h"
#include "halcyra3/input/MidiPortSelector.h"
#include "halcyra3/input/JackMidiInput.h"
#include "halcyra3/input/RtMidiInput.h"
#include "halcyra3/filters/GainFilter.h"
#include "halcyra3/filters/PeakLimiter.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/output/AudioPlayer.h"
#include "halcyra3/output/PortAudioSound.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/SteadyClock.h"
#include "instruments/HalcyraInstrument.h"
#include "music/Pitch.h"

#include <CLI/CLI.hpp>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

namespace halcyra {
namespace {

using namespace std::chrono_literals;

constexpr auto POLL = 5ms;                        // how often typed keys are read
constexpr double STATUS_INTERVAL = 100;           // milliseconds between redraws of the status line
// The engine thread's, where the system allows: the lowest real-time priority, above every
// process of normal priority and below the device's threads (a JACK server's clients run at 5
// by default), so that the device's callback, which only copies, is never held up by it.
constexpr int REALTIME_PRIORITY = 1;
constexpr int RING_BLOCKS = 2;                    // blocks the engine keeps ready ahead of the device, given a latency

std::string statusLine(const LiveStatus& status, const TerminalKeyboard& keyboard, std::uint64_t underruns,
                       double audioLoad) {
    std::string keys;
    for (int key = 0; key < LivePerformance::KEYS; ++key) {
        if (status.heldKeys.test(static_cast<std::size_t>(key))) keys += (keys.empty() ? "" : " ") + keyName(key);
    }
    char rest[200];
    std::snprintf(rest, sizeof rest,
                  " | pedal %s | %d voices | audio cpu %.1f%% | %llu underruns | %llu events dropped | octave %d, "
                  "velocity %d",
                  status.pedal ? "down" : "up", status.voices, audioLoad, static_cast<unsigned long long>(underruns),
                  static_cast<unsigned long long>(status.droppedEvents), keyboard.octave(), keyboard.velocity());
    return "keys: " + (keys.empty() ? std::string("-") : keys) + rest;
}

double seconds(const IClock& clock) { return clock.milliseconds() / 1000; }

// The ports of every MIDI system in one list: the ALSA sequencer's through RtMidi, JACK's
// through a JACK client of our own, whose events keep their frames within a cycle.
class MidiInputs {
public:
    static constexpr double EXPECT_TIMEOUT = 0.2; // seconds a period change may wait for the engine

    std::vector<MidiPort> ports() {
        std::vector<MidiPort> all = _alsa.ports();
        const std::vector<MidiPort> jack = _jack.ports();
        all.insert(all.end(), jack.begin(), jack.end());
        return all;
    }
    // Events from JACK go straight onto the output's frame clock when the output plays into JACK.
    void followOutput(const std::shared_ptr<PortAudioOutputChannel>& channel) {
        // Asked only where PortAudio has JACK: without it, it prints its failure on standard error.
        const char* client = nullptr;
        if (!channel || Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0) return;
        if (PaJack_GetClientName(&client) != paNoError || client == nullptr) return;
        PortAudioOutputChannel* playing = channel.get(); // outlives the input's connection
        _jack.followOutput(
            client, [playing] { return playing->consumedFrames(); }, [playing] { return playing->leadFrames(); },
            [playing](std::uint32_t period) { playing->expectBuffer(period, EXPECT_TIMEOUT); });
        _jackFollows = true;
    }
    // Whether a port's keys come stamped with output frames; else with the clock's moments,
    // which the live performance places one block later on the output.
    bool onOutputFrames(const std::optional<MidiPort>& port) const { return port && port->api == "JACK" && _jackFollows; }
    void open(const MidiPort& port, IMidiListener& listener) {
        _open = port.api == "JACK" ? static_cast<IMidiInput*>(&_jack) : &_alsa;
        _open->open(port, listener);
    }
    void close() {
        if (_open != nullptr) _open->close();
    }

private:
    RtMidiInput _alsa{{"ALSA"}};
    JackMidiInput _jack;
    IMidiInput* _open = nullptr;
    bool _jackFollows = false;
};


} // namespace

void LiveCommand::addPlayAlongOptions(CLI::App& command, Options& options) {
    command.add_option("--midi", options.midi,
                       "MIDI input port to play from: its number or a part of its name as --list-midi shows "
                       "(default: the first hardware port; without one, the computer keyboard)")
        ->type_name("PORT");
    command.add_option("--latency", options.latency,
                       "Milliseconds of sound the engine keeps ready ahead of the device, at least (default: "
                       "one buffer of the device's, whatever its period; the device adds its own)")
        ->check(SharedOptions::numberWhere([](double x) { return std::isfinite(x) && x > 0; },
                                            "a number of milliseconds greater than 0"))
        ->type_name("MS");
    command.add_option("--record", options.record, "Write what is played to this MIDI file (format 0)")
        ->type_name("TAKE.mid");
    command.add_option("--polyphony", options.polyphony, "Voices that sound at once, at most (1 to 4096)")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str()
        ->type_name("N");
    SharedOptions::addGain(command, options.gain, "Level change of what is played, in decibels");
    command.add_option("--limiter", options.limiter,
                       "on: a limiter keeps the output below full scale, changing nothing below it; off: none")
        ->check(CLI::IsMember({"on", "off"}))
        ->capture_default_str()
        ->type_name("on|off");
}

CLI::App* LiveCommand::add(CLI::App& app, Options& options, SharedOptions& shared) {
    CLI::App* command = app.add_subcommand("live", "Play the piano from a MIDI keyboard or the computer keyboard");
    addPlayAlongOptions(*command, options);
    command->add_flag("--list-midi", options.listMidi, "List the MIDI input ports and exit");
    shared.addInstrument(*command);
    shared.addInterpolation(*command);
    shared.addDevice(*command);
    shared.addVerbose(*command);
    shared.addQuiet(*command);
    shared.addJson(*command, "the session's summary (notes, seconds, voices stolen, underruns, block size, "
                             "frames kept ready ahead, events dropped, device latency, MIDI port, take)");
    command->footer(TerminalKeyboard::help() +
                    "Examples:\n"
                    "  halcyra live                      the first MIDI keyboard, else the computer keyboard\n"
                    "  halcyra live --list-midi\n"
                    "  halcyra live --midi 1 --record take.mid --device pulse\n"
                    "  halcyra play minuet.mid --live    play along with a score\n");
    return command;
}

int LiveCommand::blockFrames(double latencyMilliseconds, double rate) {
    if (latencyMilliseconds <= 0) return DEFAULT_BLOCK;
    int frames = 64;
    while (frames < 4096 && RING_BLOCKS * (2 * frames) <= latencyMilliseconds * rate / 1000) frames *= 2;
    return frames;
}

int LiveCommand::run(const Options& options, const SharedOptions& shared, const std::atomic<bool>& interrupted,
                     AudioSourcePtr accompaniment, std::shared_ptr<SampledInstrument> instrument,
                     const PlayAlong& playAlong) {
    MidiInputs midi;
    if (options.listMidi) {
        const std::vector<MidiPort> ports = midi.ports();
        if (ports.empty()) std::cout << "No MIDI input ports\n";
        for (std::size_t i = 0; i < ports.size(); ++i) {
            std::cout << i << ": " << ports[i].name << " (" << ports[i].api << (ports[i].hardware ? ", hardware" : "")
                      << ")\n";
        }
        return 0;
    }
    const std::optional<MidiPort> port = MidiPortSelector::choose(midi.ports(), options.midi);

    const OutputDevice device(shared);
    if (!instrument) {
        instrument = InstrumentFile::choose(shared.instrument, device.rate(), shared.tuningMode()).instrument;
    }
    // The live performance's frame clock counts the device's frames: they are the instrument's.
    const double rate = instrument->rate();
    instrument->decodeRecordings(); // before the keys play: a key must not wait for its zone
    auto live = std::make_shared<LivePerformance>(instrument);
    live->setPolyphony(static_cast<std::size_t>(options.polyphony));
    AudioSourcePtr output = live;
    if (options.gain != 0) output = std::make_shared<GainFilter>(output, options.gain);
    if (options.limiter == "on") output = std::make_shared<PeakLimiter>(output);
    if (accompaniment) {
        EngineLock lock;
        live->setAccompaniment(accompaniment);
    }
    LiveKeys keys(live);
    keys.alsoTo(playAlong.keys.get());
    TerminalKeyboard keyboard(keys);
    const IClock& clock = *SteadyClock::shared(); // the clock of the keys' moments and of the live performance

    const int frames = blockFrames(options.latency, rate);
    PortAudioOutput::Settings settings;
    // The device asks for its own buffers (a JACK period, an ALSA period), and the engine keeps
    // the largest it has asked for ready, whatever the period, also when it changes; and, with
    // a latency given, two blocks of it at least, on a device asked for that latency.
    settings.rate = rate;
    settings.followDevice = true;
    settings.framesPerBuffer = 0;
    settings.realtimePriority = REALTIME_PRIORITY;
    settings.blocksAhead = options.latency > 0 ? RING_BLOCKS : 1;
    if (options.latency > 0) settings.suggestedLatency = RING_BLOCKS * frames / rate;
    std::optional<AudioPlayer> player;
    device.run([&] {
        player.emplace(frames, device.open(settings));
        player->play(output);
        return 0;
    });
    const double started = clock.milliseconds();
    const double deviceLatency = player->outputLatency();
    const auto channel = std::dynamic_pointer_cast<PortAudioOutputChannel>(player->channel());
    midi.followOutput(channel);
    const auto lead = [&] { return channel ? static_cast<double>(channel->leadFrames()) : RING_BLOCKS * frames; };
    // A key stamped with the clock lands one block (the live performance's event delay) later
    // than the moment it was played maps to: that block is part of its latency too.
    if (playAlong.started) playAlong.started(lead() + deviceLatency * rate + (midi.onOutputFrames(port) ? 0 : frames));
    if (port) midi.open(*port, keys);

    // What a person reads while playing: on standard output, unless that carries the JSON
    // summary; then on standard error, if that is a terminal.
    std::ostream& screen = shared.json ? std::cerr : std::cout;
    const bool showScreen = !shared.quiet && (!shared.json || isatty(STDERR_FILENO) != 0);
    if (showScreen) {
        char latency[200];
        std::snprintf(latency, sizeof latency,
                      " (%d-frame blocks; %.1f ms or one of the device's buffers, whichever is more, ready ahead of "
                      "the device, which adds %.1f ms)\n",
                      frames, settings.blocksAhead * frames * 1000 / rate, deviceLatency * 1000);
        screen << (port ? "Playing from MIDI port " + port->name + " and the computer keyboard"
                        : "No MIDI keyboard found: playing from the computer keyboard")
               << latency << TerminalKeyboard::help() << playAlong.help << std::flush;
    }

    TakeRecorder take;
    const auto underruns = [&] { return channel ? channel->underruns() : 0; };
    std::uint64_t underrunsBefore = 0; // as the first key was played
    long long notes = 0;
    const auto collect = [&](const detail::LiveEvent& played) {
        if (take.empty()) underrunsBefore = underruns();
        if (played.type == detail::LiveEvent::Type::NoteOn) ++notes;
        take.add(played);
    };
    RawTerminal terminal;
    const bool showStatus = showScreen && isatty(shared.json ? STDERR_FILENO : STDOUT_FILENO) != 0;
    double nextStatus = 0;
    bool quit = false;
    while (!quit && !interrupted) {
        const char typed = terminal.next(POLL);
        const bool taken = typed != 0 && playAlong.key && playAlong.key(typed);
        if (typed != 0 && !taken && !keyboard.type(typed, seconds(clock))) quit = true;
        if (terminal.closed() && !port && !accompaniment) quit = true; // nothing left to play from
        keyboard.releaseSilentKeys(seconds(clock));
        for (detail::LiveEvent played; keys.nextPlayed(played);) collect(played);
        if (playAlong.tick) playAlong.tick(showScreen ? &screen : nullptr);

        const LiveStatus status = live->status();
        if (accompaniment) {
            EngineLock lock;
            const bool played = playAlong.finished ? playAlong.finished() : live->accompanimentFinished();
            if (played && status.voices == 0 && status.heldKeys.none()) break;
        }
        if (showStatus && clock.milliseconds() >= nextStatus) {
            nextStatus = clock.milliseconds() + STATUS_INTERVAL;
            screen << "\r\033[K" << (playAlong.status ? playAlong.status() + " | " : "")
                   << statusLine(status, keyboard, underruns(), channel ? channel->load() : 0) << std::flush;
        }
    }
    keyboard.releaseAll(seconds(clock));
    midi.close();
    for (detail::LiveEvent played; keys.nextPlayed(played);) collect(played);
    const std::uint64_t underrunsPlaying = take.empty() ? 0 : underruns() - underrunsBefore;
    player->stop();
    const double ended = clock.milliseconds();
    if (showStatus) screen << "\n";
    if (playAlong.ended) playAlong.ended(showScreen ? &screen : nullptr);
    if (!options.record.empty()) take.write(options.record, ended);
    const auto stolen = static_cast<long long>(live->status().stolenVoices);
    if (shared.json) {
        JsonObject summary;
        summary.add("notes", notes)
            .add("seconds", (ended - started) / 1000)
            .add("voicesStolen", stolen)
            .add("underruns", static_cast<long long>(underrunsPlaying))
            .add("blockFrames", static_cast<long long>(frames))
            .add("leadFrames", static_cast<long long>(lead()))
            .add("eventsDropped", static_cast<long long>(live->status().droppedEvents))
            .add("deviceLatencySeconds", deviceLatency);
        if (port) {
            summary.add("midiPort", port->name);
        } else {
            summary.addRaw("midiPort", "null");
        }
        if (!options.record.empty()) {
            summary.add("take", options.record);
        } else {
            summary.addRaw("take", "null");
        }
        std::cout << summary.text() << std::endl;
    } else if (!shared.quiet) {
        std::cout << stolen << " voices stolen, " << underrunsPlaying << " underruns while playing\n";
        if (!options.record.empty()) std::cout << "Take written to " << options.record << "\n";
    }
    // Stopped by a signal: the take is kept, and the exit code says what stopped it.
    return interrupted && TerminationSignals::received() != 0 ? TerminationSignals::exitCode() : 0;
}

} // namespace halcyra
