// `halcyra live --midi PORT` end to end on a real JACK server (the dummy backend: no sound
// card, no root): a JACK client of the test's own is the keyboard, with a MIDI output port the
// program connects to, and the listener, recording the program's audio output ports. Both run
// in the server's cycles, so note-ons and the sound they cause are on one frame clock.
#include "support/ChildProcess.h"
#include "support/JackKeyboard.h"
#include "support/JackServer.h"
#include "support/Sanitized.h"
#include "support/SoundChecks.h"
#include "halcyra/MidiFileReader.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace halcyra::test;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 44100;
constexpr int PERIOD = 128;
// Under a sanitizer only what sounds and when it ends is checked, not the timing figures.
constexpr bool TIMING = !SANITIZED;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test's keyboard and listener, a client of the program's JACK server.
constexpr const char* KEYBOARD = "test-keyboard";

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

int nullFd() {
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

// The program on a JACK server of the test's own (support/JackServer.h), played by a keyboard
// client of the test's.
class LiveOnJack {
public:
    explicit LiveOnJack(int period, int rate = RATE) : _server(rate, period), _name(_server.name()), _dir(_server.directory()) {}

    bool started() const { return _server.started(); }
    const std::string& name() const { return _name; }
    const fs::path& dir() const { return _dir; }
    pid_t pid() const { return _server.pid(); }
    std::vector<std::string> clientEnvironment() const {
        // ALSA has no device here, so PortAudio's default output is its JACK one. The program
        // plays the eleven-recording piano, whose quarter-second release and pitches these
        // tests time and measure (the grand piano's release sounds ring on past it).
        return {"JACK_DEFAULT_SERVER=" + _name, "JACK_NO_START_SERVER=1", "HALCYRA_INSTRUMENT=piano"};
    }
    std::string log() const { return slurp(_dir / "out") + slurp(_dir / "err"); }

    // One run of `halcyra live --midi test-keyboard ARGS...` played by a keyboard of `messages`
    // that records `frames` frames; `during` runs on the test's thread while it records.
    struct Run {
        std::unique_ptr<JackKeyboard> keyboard;
        long underruns = -1;
        bool clean() const { return underruns == 0 && keyboard->skippedCycles() == 0; }
    };
    void play(const std::vector<MidiMessage>& messages, std::size_t frames, const std::vector<std::string>& arguments,
              Run& run, const std::function<void(JackKeyboard&)>& during = nullptr) const {
        ASSERT_TRUE(waitFor(
            [&] {
                run.keyboard.reset();
                run.keyboard = std::make_unique<JackKeyboard>(KEYBOARD, _name, messages, frames);
                return run.keyboard->ready();
            },
            10s))
            << "the JACK server did not come up: " << _server.errors();
        std::vector<std::string> command{std::string(HALCYRA_BINARY_DIR) + "/halcyra", "live", "--midi", "test-keyboard"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        ChildProcess halcyra(command, clientEnvironment(), input[0], (_dir / "out").string(), (_dir / "err").string());
        close(input[0]);
        ASSERT_TRUE(halcyra.started());
        JackKeyboard& keyboard = *run.keyboard;
        ASSERT_TRUE(waitFor([&] { return keyboard.midiConnected() && keyboard.listenToOthers() >= 2; }, 20s))
            << "the program did not connect to the keyboard and the server: " << log();
        std::this_thread::sleep_for(200ms); // let the connections take effect
        keyboard.start();
        if (during) during(keyboard);
        ASSERT_TRUE(waitFor([&] { return keyboard.finished(); }, 30s)) << "the server stopped running cycles";
        ASSERT_EQ(write(input[1], "q", 1), 1);
        close(input[1]);
        ASSERT_EQ(halcyra.wait(10s), 0) << log();
        const std::string out = slurp(_dir / "out");
        const std::size_t said = out.find(" underruns while playing");
        ASSERT_NE(said, std::string::npos) << out;
        const std::size_t number = out.rfind(' ', said - 1) + 1;
        run.underruns = std::stol(out.substr(number, said - number));
    }

private:
    JackServer _server;
    const std::string& _name;
    const fs::path& _dir;
};

class LiveMidiJack : public testing::Test {
protected:
    LiveOnJack _server{PERIOD};
};

TEST_F(LiveMidiJack, NotesSoundTwoPeriodsAfterTheirNoteOnsAtTheirPitchAndEndAtTheirNoteOffs) {
    ASSERT_TRUE(_server.started());
    // Each note held 0.4 s, one a second; note-ons at different places within their cycles.
    struct Note {
        int key;
        std::uint64_t on, off;
    };
    std::vector<Note> notes;
    const int keys[] = {60, 69, 48, 76, 64, 57};
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t on = static_cast<std::uint64_t>(RATE) * (i + 1) + static_cast<std::uint64_t>(i * 45 % PERIOD);
        notes.push_back({keys[i], on, on + RATE * 4 / 10});
    }
    std::vector<MidiMessage> messages;
    for (const Note& n : notes) {
        messages.push_back({n.on, {0x90, static_cast<std::uint8_t>(n.key), 100}});
        // Every other note ends by a note-on of velocity 0, as many keyboards send it.
        const bool velocityZero = (&n - notes.data()) % 2 == 1;
        messages.push_back({n.off, {static_cast<std::uint8_t>(velocityZero ? 0x90 : 0x80), static_cast<std::uint8_t>(n.key),
                                    0}});
    }
    std::sort(messages.begin(), messages.end(), [](const MidiMessage& a, const MidiMessage& b) { return a.frame < b.frame; });

    // Note-on to first sound, per note, in what the keyboard recorded.
    const auto delaysHeard = [&](const JackKeyboard& keyboard) {
        std::vector<long> delays;
        for (const Note& n : notes) {
            delays.push_back(static_cast<long>(std::min(firstSound(keyboard.left(), n.on), firstSound(keyboard.right(), n.on))) -
                             static_cast<long>(n.on));
        }
        return delays;
    };
    const auto onTime = [&](const std::vector<long>& delays) {
        const auto [fastest, slowest] = std::minmax_element(delays.begin(), delays.end());
        return *slowest <= 2 * PERIOD + RATE / 1000 && *slowest - *fastest <= PERIOD;
    };

    // The figures hold for a machine that keeps up: a run in which the program's output ran dry,
    // the server skipped the keyboard's cycles or a note came late (a loaded machine: another
    // process held the program's threads off the cores) is played again, four times at most; the last
    // run counts whatever happened in it.
    LiveOnJack::Run run;
    const std::string take = (_server.dir() / "take.mid").string();
    bool clean = false; // the last run had no dropouts
    for (int attempt = 1;; ++attempt) {
        // On the piano (clientEnvironment), whose keys' periods this test's estimator was made to
        // read 100 ms after their onset (the grand piano's A4 reads 1 % short there, though it sounds 439.9 Hz).
        ASSERT_NO_FATAL_FAILURE(_server.play(messages, static_cast<std::size_t>(RATE) * 8, {"--record", take}, run));
        ASSERT_EQ(run.keyboard->periodFrames(), static_cast<std::uint32_t>(PERIOD));
        clean = run.clean();
        const bool late = TIMING && !onTime(delaysHeard(*run.keyboard));
        if ((clean && !late) || attempt == 5) break;
        std::printf("run %d: %ld underruns, %llu skipped cycles%s: again\n", attempt, run.underruns,
                    static_cast<unsigned long long>(run.keyboard->skippedCycles()), late ? ", notes late" : "");
    }
    const JackKeyboard* keyboard = run.keyboard.get();

    // The keyboard's port, as the program lists it for --midi.
    const fs::path& dir = _server.dir();
    ChildProcess lister({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "live", "--list-midi"},
                        _server.clientEnvironment(), nullFd(), (dir / "ports").string(), (dir / "ports.err").string());
    ASSERT_TRUE(lister.started());
    EXPECT_EQ(lister.wait(10s), 0) << slurp(dir / "ports.err");
    EXPECT_NE(slurp(dir / "ports").find("test-keyboard"), std::string::npos) << slurp(dir / "ports");

    const std::vector<float>& left = keyboard->left();
    EXPECT_LT(peak(left, 0, notes[0].on), SILENCE) << "sound before the first note";
    const std::vector<long> delays = delaysHeard(*keyboard);
    std::string summary;
    for (const long delay : delays) summary += std::to_string(delay) + " ";
    std::printf("note-on to first sound, frames: %s\n", summary.c_str());
    RecordProperty("delays_frames", summary);
    for (const Note& n : notes) {
        const long delay = delays[static_cast<std::size_t>(&n - notes.data())];
        const std::size_t sound = n.on + static_cast<std::size_t>(std::max(0L, delay));
        if (TIMING) {
            EXPECT_LE(delay, 2 * PERIOD + RATE / 1000) << "key " << n.key << ": first sound " << delay << " frames late";
        }
        ASSERT_LT(delay, RATE / 5) << "key " << n.key << " never sounded";
        const double expected = periodOfKey(n.key);
        EXPECT_NEAR(period(left, sound + RATE / 10, 4096, expected) / expected, 1.0, 0.01)
            << "key " << n.key << " at the wrong pitch";
        EXPECT_GT(peak(left, n.off - RATE / 100, n.off), 10 * SILENCE) << "key " << n.key << " ended before its note-off";
        // The release fade (a quarter of a second) starts once the note-off has come through.
        // The note-off comes through as late as the note-on did (with room for a slow build).
        const std::size_t through = static_cast<std::size_t>(delay) + (TIMING ? 64 : RATE / 10);
        const std::size_t ended = n.off + RATE / 4 + through;
        EXPECT_LT(peak(left, ended, ended + RATE / 10), SILENCE) << "key " << n.key << " still sounds after its release";
        const std::size_t fading = n.off + through;
        if (TIMING) {
            EXPECT_GT(peak(left, fading, fading + RATE / 100), 0.2 * peak(left, n.off - RATE / 100, n.off))
                << "key " << n.key << " cut off rather than faded";
        }
    }
    const auto [fastest, slowest] = std::minmax_element(delays.begin(), delays.end());
    if (TIMING) {
        EXPECT_LE(*slowest - *fastest, PERIOD) << "delays from " << *fastest << " to " << *slowest << " frames";
    }

    // The take holds what was played: each note at its key and velocity, as long as it was held
    // and as far from the first as it was played (the take times keys on JACK's frame clock,
    // one tick a frame: exact, unless the server skipped cycles of the keyboard's).
    const std::string takeBytes = slurp(take);
    const halcyra::Score score = halcyra::MidiFileReader::read(
        std::span(reinterpret_cast<const std::uint8_t*>(takeBytes.data()), takeBytes.size()));
    EXPECT_EQ(score.midiFormat, 0);
    ASSERT_EQ(score.notes.size(), notes.size());
    const double tolerance = clean ? 1.5 / RATE : 0.05;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const halcyra::ScoreNote& played = score.notes[i];
        EXPECT_EQ(played.pitch, notes[i].key - 12);
        EXPECT_EQ(played.velocity, 100);
        EXPECT_NEAR(played.onset, static_cast<double>(notes[i].on - notes[0].on) / RATE, tolerance) << "note " << i;
        EXPECT_NEAR(played.duration, static_cast<double>(notes[i].off - notes[i].on) / RATE, tolerance) << "note " << i;
    }
    if (!TIMING || !clean) return; // a dropout in what was heard (an underrun's silence) is not in the take

    // The take, rendered, is what was heard: the same sound from its first frame on.
    const std::string wav = (dir / "take.wav").string();
    ChildProcess render({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "render", take, "--instrument", "piano", "-o", wav},
                        {}, nullFd(), (dir / "render.out").string(), (dir / "render.err").string());
    ASSERT_EQ(render.wait(60s), 0) << slurp(dir / "render.err");
    const std::string bytes = slurp(wav);
    halcyra::ByteArray data(bytes.data(), bytes.size());
    const auto rendered = halcyra::WaveFile::createSample(data);
    ASSERT_TRUE(rendered);
    const std::vector<double> heard = rendered->getChannelSlice(0, 0, rendered->frameCount());
    // Note by note, as the take places them after its first: each starts where it was heard (the
    // take times the keys on JACK's frame clock, one tick a frame), with the same sound. (Sample for sample across the whole take would also compare the device's
    // underruns, which insert silence into what is heard.)
    // Onsets compared where a note first reaches -60 dBFS: the file's 16-bit values lose the
    // quietest first frames.
    const float audible = 1e-3f;
    std::size_t renderedFirst = 0;
    while (renderedFirst < heard.size() && std::fabs(heard[renderedFirst]) <= audible) ++renderedFirst;
    const std::size_t heardFirst = firstSound(left, notes[0].on, audible);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::size_t heardAt = firstSound(left, notes[i].on, audible);
        std::size_t renderedAt = i == 0 ? renderedFirst : renderedFirst + (heardAt - heardFirst) - RATE / 100;
        while (renderedAt < heard.size() && std::fabs(heard[renderedAt]) <= audible) ++renderedAt;
        EXPECT_NEAR(static_cast<double>(renderedAt - renderedFirst), static_cast<double>(heardAt - heardFirst), 2)
            << "key " << notes[i].key << " in the rendered take";
        double product = 0, energyHeard = 0, energyRendered = 0;
        for (std::size_t f = 0; f < 1024 && renderedAt + f < heard.size(); ++f) {
            product += heard[renderedAt + f] * left[heardAt + f];
            energyRendered += heard[renderedAt + f] * heard[renderedAt + f];
            energyHeard += double(left[heardAt + f]) * left[heardAt + f];
        }
        EXPECT_GT(product / std::sqrt(energyHeard * energyRendered), 0.9) << "key " << notes[i].key << " sounds otherwise";
        EXPECT_NEAR(std::sqrt(energyRendered / energyHeard), 1.0, 0.1) << "key " << notes[i].key << " at another level";
    }
}

// ---- a server that stops answering ----

// The program meets a JACK server that no longer answers (stopped: every request to it waits
// for good): within seconds it says so and ends, instead of hanging before its banner.
TEST_F(LiveMidiJack, AServerThatStopsAnsweringGivesAClearErrorWithinSeconds) {
    ASSERT_TRUE(_server.started());
    ASSERT_TRUE(waitFor([&] { return JackKeyboard(KEYBOARD, _server.name(), {}, 0).ready(); }, 10s)) << "the JACK server did not come up";
    ASSERT_EQ(kill(_server.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); } // so that the server can be stopped, whatever happened
    } resume{_server.pid()};
    const fs::path& dir = _server.dir();
    ChildProcess halcyra({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "live"}, _server.clientEnvironment(), nullFd(),
                         (dir / "out").string(), (dir / "err").string());
    ASSERT_TRUE(halcyra.started());
    EXPECT_EQ(halcyra.wait(30s), 1) << "it hung (killed after 30 s)";
    const std::string err = slurp(dir / "err");
    EXPECT_NE(err.find("did not answer within 5 s"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ---- any period, and a period changed while playing ----

struct PeriodCase {
    const char* name;
    int period;         // the server's period at the start
    int changedTo = 0;  // the period from CHANGE_AT on; 0: none
    int rate = RATE;    // the server's, which the program opens its device at
};

void PrintTo(const PeriodCase& c, std::ostream* out) { *out << c.name; }

constexpr std::uint64_t CHANGE_AT = RATE; // frames into the recording

class LiveMidiJackPeriod : public testing::TestWithParam<PeriodCase> {
protected:
    LiveOnJack _server{GetParam().period, GetParam().rate};
};

// The longest run of frames inside [from, to) in which both channels are exactly 0, where the
// keyboard recorded.
std::size_t longestSilence(const JackKeyboard& keyboard, std::size_t from, std::size_t to) {
    std::size_t longest = 0, run = 0;
    for (std::size_t f = from; f < to && f < keyboard.left().size(); ++f) {
        const bool silent = keyboard.left()[f] == 0 && keyboard.right()[f] == 0 && !keyboard.unrecorded(f);
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// With the default latency the engine keeps one device buffer ready, whatever the period: no
// underrun, no gap of silence inside a note, and every note two periods after its note-on (one
// for the cycle the keyboard sent it in, one that the engine keeps ready), the same for all;
// as many frames at a phone's 48,000 Hz as at 44,100 (the notes' frames are the same too).
TEST_P(LiveMidiJackPeriod, NotesSoundWholeTwoPeriodsAfterTheirNoteOns) {
    const PeriodCase& c = GetParam();
    ASSERT_TRUE(_server.started());
    struct Note {
        std::uint64_t on, off;
        int period; // the server's period when it is played
    };
    std::vector<Note> notes;
    std::vector<MidiMessage> messages;
    // One key (keys differ in how their recordings begin), its release ended before it comes again.
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t on = RATE / 4 + static_cast<std::uint64_t>(i) * RATE * 6 / 10 + static_cast<std::uint64_t>(i * 37);
        notes.push_back({on, on + RATE / 5, c.changedTo != 0 && on > CHANGE_AT ? c.changedTo : c.period});
        messages.push_back({on, {0x90, 60, 100}});
        messages.push_back({on + RATE / 5, {0x80, 60, 0}});
    }
    const auto change = [&](JackKeyboard& keyboard) {
        if (c.changedTo == 0) return;
        ASSERT_TRUE(waitFor([&] { return keyboard.recordedFrames() >= CHANGE_AT - RATE / 10; }, 10s));
        ASSERT_TRUE(keyboard.setPeriod(static_cast<std::uint32_t>(c.changedTo)));
    };
    LiveOnJack::Run run;
    std::vector<long> delays;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1 && c.changedTo != 0) {
            JackKeyboard resetter(KEYBOARD, _server.name(), {}, 0); // the run before left the server at the changed period
            ASSERT_TRUE(resetter.ready() && resetter.setPeriod(static_cast<std::uint32_t>(c.period)));
            ASSERT_TRUE(waitFor([&] { return resetter.periodFrames() == static_cast<std::uint32_t>(c.period); }, 5s));
        }
        ASSERT_NO_FATAL_FAILURE(_server.play(messages, static_cast<std::size_t>(RATE) * 27 / 10, {}, run, change));
        delays.clear();
        for (const Note& n : notes) {
            delays.push_back(static_cast<long>(firstSound(run.keyboard->left(), n.on)) - static_cast<long>(n.on));
        }
        if (run.clean() || attempt == 5) break;
        std::printf("run %d: %ld underruns, %llu skipped cycles: again\n", attempt, run.underruns,
                    static_cast<unsigned long long>(run.keyboard->skippedCycles()));
    }
    std::string summary;
    for (const long delay : delays) summary += std::to_string(delay) + " ";
    std::printf("%d Hz, period %d%s: note-on to first sound, frames: %s\n", c.rate, c.period,
                c.changedTo ? (" then " + std::to_string(c.changedTo)).c_str() : "", summary.c_str());
    RecordProperty("delays_frames", summary);
    // Under the sanitizers the engine is too slow for small periods; elsewhere one of five runs
    // is clean at least (a machine busy with other work may cost a run or two).
    if (TIMING) {
        ASSERT_TRUE(run.clean()) << "no run without dropouts: " << run.underruns << " underruns, "
                                 << run.keyboard->skippedCycles() << " skipped cycles in the last";
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        ASSERT_LT(delays[i], RATE / 5) << "note " << i << " never sounded";
        const auto first = n.on + static_cast<std::size_t>(std::max(0L, delays[i]));
        if (TIMING) {
            EXPECT_LE(delays[i], 2 * n.period + RATE / 1000) << "note " << i;
            EXPECT_NEAR(delays[i], delays[i == 0 || notes[i - 1].period != n.period ? i : i - 1], RATE / 10000.0)
                << "note " << i << " landed elsewhere than the one before";
            EXPECT_LT(longestSilence(*run.keyboard, first, n.off), 4u) << "a gap inside note " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, LiveMidiJackPeriod,
                         testing::Values(PeriodCase{"Of64Frames", 64}, PeriodCase{"Of256Frames", 256},
                                         PeriodCase{"Of1024Frames", 1024},
                                         PeriodCase{"ChangedFrom128To256WhilePlaying", 128, 256},
                                         PeriodCase{"Of256FramesAt48000Hz", 256, 0, 48000}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- panic, pedals and controllers ----

// One case of the controllers' table: messages at frames from the start of its own second of
// the recording, and what must be heard there: silence from a frame on, or a level against the
// reference case's (the same note without controllers).
struct ControlCase {
    const char* name;
    std::vector<MidiMessage> messages; // frames within the case's second
    std::size_t silentFrom = 0;    // frame within the second from which all is silent; 0: not checked
    std::size_t soundingUntil = 0; // frame within the second up to which it still sounds; 0: not checked
    double level = 0;              // peak over the reference's, +-5 %; 0: not checked
    double atMost = 0;             // peak over the reference's at most; 0: not checked
};

constexpr std::size_t SECOND = RATE;
constexpr std::size_t THROUGH = 2 * PERIOD + RATE / 1000; // a message is heard this late, at the latest
constexpr std::size_t RELEASE = RATE / 4;                 // the piano's release fade
constexpr std::uint8_t CC = 0xB0, ON = 0x90, OFF = 0x80;

TEST_F(LiveMidiJack, PanicPedalsAndControllersActAsAPianistExpects) {
    ASSERT_TRUE(_server.started());
    const std::vector<ControlCase> cases = {
        {"Reference", {{1000, {ON, 60, 100}}, {20000, {OFF, 60, 0}}}},
        {"AllNotesOffReleasesWhatThePedalHolds",
         {{0, {CC, 64, 127}}, {1000, {ON, 60, 100}}, {2000, {OFF, 60, 0}}, {10000, {CC, 123, 0}},
          {30000, {CC, 64, 0}}},
         10000 + THROUGH + RELEASE + 64, 10000 + RATE / 20},
        {"AllSoundOffAtOnce", {{1000, {ON, 64, 100}}, {10000, {CC, 120, 0}}, {30000, {OFF, 64, 0}}},
         10000 + THROUGH + RATE * 5 / 1000 + 1, 10000},
        {"ResetControllersLiftsThePedal",
         {{0, {CC, 64, 127}}, {1000, {ON, 67, 100}}, {2000, {OFF, 67, 0}}, {10000, {CC, 121, 0}}},
         10000 + THROUGH + RELEASE + 64, 10000},
        {"SostenutoHoldsTheKeyDownWhenPressed",
         {{1000, {ON, 62, 100}}, {3000, {CC, 66, 127}}, {4000, {OFF, 62, 0}}, {20000, {CC, 66, 0}}},
         20000 + THROUGH + RELEASE + 64, 20000},
        {"Volume", {{0, {CC, 7, 90}}, {1000, {ON, 60, 100}}, {20000, {OFF, 60, 0}}, {40000, {CC, 7, 127}}}, 0, 0,
         (90.0 / 127) * (90.0 / 127)},
        {"Expression", {{0, {CC, 11, 64}}, {1000, {ON, 60, 100}}, {20000, {OFF, 60, 0}}, {40000, {CC, 11, 127}}}, 0,
         0, (64.0 / 127) * (64.0 / 127)},
        {"SoftPedal", {{0, {CC, 67, 127}}, {1000, {ON, 60, 100}}, {20000, {OFF, 60, 0}}, {40000, {CC, 67, 0}}}, 0, 0,
         0, 0.75},
    };
    std::vector<MidiMessage> messages;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (MidiMessage m : cases[i].messages) {
            m.frame += (i + 1) * SECOND;
            messages.push_back(m);
        }
    }
    LiveOnJack::Run run;
    for (int attempt = 1;; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(_server.play(messages, (cases.size() + 1) * SECOND, {}, run));
        if (run.clean() || attempt == 3) break;
    }
    const std::vector<float>& left = run.keyboard->left();
    const auto second = [](std::size_t i) { return (i + 1) * SECOND; };
    const float reference = peak(left, second(0), second(1));
    ASSERT_GT(reference, 0.01f);
    for (std::size_t i = 1; i < cases.size(); ++i) {
        const ControlCase& c = cases[i];
        const std::size_t start = second(i);
        if (c.soundingUntil) {
            EXPECT_GT(peak(left, start + c.soundingUntil - RATE / 100, start + c.soundingUntil), 10 * SILENCE)
                << c.name << ": silent too soon";
        }
        if (c.silentFrom && TIMING) {
            EXPECT_LT(peak(left, start + c.silentFrom, start + SECOND), SILENCE) << c.name << ": still sounding";
        }
        const float loudest = peak(left, start, start + SECOND);
        if (c.level) {
            EXPECT_NEAR(loudest / reference, c.level, 0.05 * c.level) << c.name;
        }
        if (c.atMost) {
            EXPECT_LT(loudest / reference, c.atMost) << c.name;
        }
    }
}

} // namespace
