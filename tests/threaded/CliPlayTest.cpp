// `halcyra play` through the real PortAudio path, on an ALSA device that writes what reaches it
// to a file (a `file` PCM over `null`): the machine needs no sound card.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace halcyra;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliPlay : public testing::Test {
protected:
    CliPlay() : _dir(fs::temp_directory_path() / ("halcyra-play-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
        std::ofstream(_dir / "asound.conf") << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                                             << (_dir / "device.raw").string() << "\"\n  format \"raw\"\n}\n";
    }
    ~CliPlay() override { fs::remove_all(_dir); }

    int halcyra(const std::string& arguments, const std::string& keys = "", bool fileDevice = true) const {
        std::ofstream(_dir / "keys") << keys;
        const std::string config = fileDevice ? (_dir / "asound.conf").string() : SYSTEM_ALSA_CONFIG;
        const std::string command = "ALSA_CONFIG_PATH=" + config +
                                    " JACK_NO_START_SERVER=1 " + HALCYRA_BINARY_DIR + "/halcyra " + arguments +
                                    " >" + (_dir / "out").string() + " 2>" + (_dir / "err").string() + " <" +
                                    (_dir / "keys").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() const { return slurp(_dir / "err"); }
    std::string out() const { return slurp(_dir / "out"); }

    // The machine's own ALSA configuration: on a machine without a sound card, no device at all.
    static constexpr const char* SYSTEM_ALSA_CONFIG = "/usr/share/alsa/alsa.conf";

    fs::path _dir;
};

TEST_F(CliPlay, PlaysTheScoreToTheDeviceAsItRendersOffline) {
    const std::string score = std::string(HALCYRA_SOURCE_DIR) + "/examples/minuet_in_g.mid";
    ASSERT_EQ(halcyra("play " + score), 0) << err();
    ASSERT_EQ(halcyra("render --float " + score + " -o " + (_dir / "offline.wav").string()), 0) << err();

    const std::string raw = slurp(_dir / "device.raw");
    std::vector<float> device(raw.size() / sizeof(float));
    std::memcpy(device.data(), raw.data(), device.size() * sizeof(float));
    const std::string wavBytes = slurp(_dir / "offline.wav");
    ByteArray wavData(wavBytes.data(), wavBytes.size());
    auto offline = WaveFile::createSample(wavData);
    ASSERT_TRUE(offline);
    const std::vector<double> left = offline->getChannelSlice(0, 0, offline->frameCount());
    const std::vector<double> right = offline->getChannelSlice(1, 0, offline->frameCount());
    const std::size_t frames = left.size();
    ASSERT_GE(device.size() / 2, frames) << "the device got fewer frames than the piece holds";

    // The device adds silence of its own: its priming before the piece, and underruns (this
    // device consumes as fast as it can, so the ring runs dry between blocks). Find where the
    // piece begins by its first clearly audible frame, then every frame of the piece must arrive
    // in order and unchanged, with nothing but silent frames between. Both hold the same floats,
    // so frames compare exactly: a tolerance would let the silence of an underrun pass for the
    // faint frames of a release tail and lose the piece's place.
    const auto same = [&](std::size_t deviceFrame, std::size_t frame) {
        return device[2 * deviceFrame] == static_cast<float>(left[frame]) &&
               device[2 * deviceFrame + 1] == static_cast<float>(right[frame]);
    };
    std::size_t audible = 0;
    while (audible < frames && std::fabs(left[audible]) < 0.01) ++audible;
    ASSERT_LT(audible, 4096u) << "the piece should sound within its first block";
    std::size_t start = 0; // device frame of the piece's frame 0
    const auto startsAt = [&](std::size_t at) {
        for (std::size_t f = 0; f < audible + 256; ++f) {
            if (!same(at + f, f)) return false;
        }
        return true;
    };
    const std::size_t deviceFrames = device.size() / 2;
    while (start + audible + 256 < deviceFrames && !startsAt(start)) ++start;
    ASSERT_LT(start + audible + 256, deviceFrames) << "the piece's beginning never reached the device";

    std::size_t next = audible + 256;
    for (std::size_t d = start + next; d < deviceFrames && next < frames; ++d) {
        if (same(d, next)) {
            ++next;
        } else {
            ASSERT_TRUE(device[2 * d] == 0 && device[2 * d + 1] == 0)
                << "device frame " << d << " is " << device[2 * d] << ", " << device[2 * d + 1]
                << " where the piece's frame " << next << " is " << left[next] << ", " << right[next];
        }
    }
    EXPECT_EQ(next, frames) << "not every frame of the piece reached the device";
}

TEST_F(CliPlay, QStopsThePlayback) {
    const std::string score = std::string(HALCYRA_SOURCE_DIR) + "/examples/prelude_c_major.txt";
    ASSERT_EQ(halcyra("play " + score, "q"), 0) << err();
    EXPECT_LT(fs::file_size(_dir / "device.raw"), 44100u * 8 * 60) << "two minutes of music played to the end";
}

// What reached the device, left channel: the sum of the squares of its values (the silence the
// device adds between blocks changes nothing of it).
double deviceEnergy(const std::string& raw) {
    std::vector<float> values(raw.size() / sizeof(float));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(float));
    double energy = 0;
    for (std::size_t i = 0; i < values.size(); i += 2) energy += double(values[i]) * values[i];
    return energy;
}

// The metronome alone: two bars of 3/4 are six clicks, two of them accented (4 dB above the rest).
TEST_F(CliPlay, MetronomeClicksItsBarsOnTheDevice) {
    ASSERT_EQ(halcyra("metronome --bpm 240 --meter 3/4 --bars 2"), 0) << err();
    const double all = deviceEnergy(slurp(_dir / "device.raw"));
    ASSERT_EQ(halcyra("metronome --bpm 240 --meter 3/4 --bars 2 --accents X.."), 0) << err();
    const double accents = deviceEnergy(slurp(_dir / "device.raw"));
    ASSERT_GT(accents, 0);
    const double plain = std::pow(10.0, -4.0 / 10); // energy of a plain click next to an accented one
    EXPECT_NEAR(all / accents, (2 + 4 * plain) / 2, 0.02);
}

// Practising one hand: a score of the left hand alone is heard with --hand left and not with
// --hand right; the session ends when the piece has played out.
TEST_F(CliPlay, PracticeSoundsTheHandAsked) {
    const fs::path score = _dir / "left.txt";
    std::ofstream(score) << "0 0.3 C3\n0.5 0.3 E3\n";
    ASSERT_EQ(halcyra("practice " + score.string() + " --hand left --tempo 2"), 0) << err();
    EXPECT_GT(deviceEnergy(slurp(_dir / "device.raw")), 0);
    ASSERT_EQ(halcyra("practice " + score.string() + " --hand right --tempo 2"), 0) << err();
    EXPECT_EQ(deviceEnergy(slurp(_dir / "device.raw")), 0);
}

// Waiting for the right hand: its chord waits for C4 until the computer keyboard's `a` plays it,
// typed once the score stands there, and the session ends once the piece has played out. The
// report judges the right hand's notes: the key, put on the frame where it sounds, is the C4
// played, due where the score stopped for it (were it due where the score went on, a key the
// score waited for would read early by the latency the report corrects for).
TEST_F(CliPlay, PracticeWaitsForTheHandsKeysAndWritesTheTakesReport) {
    const fs::path score = _dir / "hands.txt";
    std::ofstream(score) << "0.3 0.3 C4\n0.3 0.5 C3\n";
    const fs::path report = _dir / "take.json";
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    test::ChildProcess halcyra({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "practice", score.string(), "--wait",
                                "right", "--report", report.string(), "--tempo", "2"},
                               {"ALSA_CONFIG_PATH=" + (_dir / "asound.conf").string(), "JACK_NO_START_SERVER=1"},
                               keys[0], (_dir / "out").string(), (_dir / "err").string());
    ::close(keys[0]);
    ASSERT_TRUE(halcyra.started());
    // Once the device plays (its file grows), the chord, due at 0.15 s, waits.
    const auto played = [&] {
        std::error_code error;
        const auto size = fs::file_size(_dir / "device.raw", error);
        return !error && size > 44100 * 2 * sizeof(float);
    };
    for (int i = 0; i < 400 && !played(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(played()) << err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // mostly, past the chord as played
    ASSERT_EQ(::write(keys[1], "a", 1), 1);
    EXPECT_EQ(halcyra.wait(std::chrono::seconds(20)), 0) << err();
    ::close(keys[1]);
    const std::string json = slurp(report);
    EXPECT_NE(json.find("\"take\":{\"notes\":1,\"played\":1,\"missed\":0,\"wrong\":0,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"type\":\"played\",\"bar\":1,\"beat\":1.3,\"key\":60,\"hand\":\"right\""),
              std::string::npos)
        << json;
    const auto number = [&](const std::string& name) {
        const std::size_t at = json.find("\"" + name + "\":");
        return at == std::string::npos ? NAN : std::stod(json.substr(at + name.size() + 3));
    };
    const double latency = number("latencyFrames"), due = number("dueFrame"), landed = number("playedFrame");
    EXPECT_GT(latency, 0) << "the device's latency was not taken: " << json;
    EXPECT_EQ(number("heardFrame"), landed - latency) << json;
    // To the ten digits the report keeps: at an offset of seconds, to a hundred-thousandth of a ms.
    EXPECT_NEAR(number("offsetMs"), (landed - latency - due) / 44.1, 1e-4) << json;
    // The device may take blocks faster than it plays them: the key, typed once it has taken a
    // second, may land before the chord is due (which then sounds on time, the key held, and the
    // key reads early) or after it, when the score waited for it. Either way the chord is due
    // where the tempo puts it, 0.15 s in, not where the score went on.
    EXPECT_EQ(due, 0.15 * 44100) << json;
    const double offset = number("offsetMs");
    EXPECT_NE(out().find(std::string("bar 1 beat 1.3  C4  ") + (offset < 0 ? "-" : "+")), std::string::npos) << out();
}

// A signal ends `live` as it ends every command, with 128 + its number (130 for Ctrl-C), and what
// was played is still written.
TEST_F(CliPlay, LiveStoppedByASignalKeepsTheTakeAndSaysSoInItsExitCode) {
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 128 + SIGTERM}}) {
        const fs::path take = _dir / "take.mid";
        fs::remove(take);
        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        test::ChildProcess halcyra({std::string(HALCYRA_BINARY_DIR) + "/halcyra", "live", "--record", take.string()},
                                   {"ALSA_CONFIG_PATH=" + (_dir / "asound.conf").string(), "JACK_NO_START_SERVER=1"},
                                   keys[0], (_dir / "out").string(), (_dir / "err").string());
        ::close(keys[0]); // the keyboard stays open: only the signal ends the session
        ASSERT_TRUE(halcyra.started());
        ASSERT_EQ(::write(keys[1], "a", 1), 1);
        for (int i = 0; i < 400 && out().find("computer keyboard") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_NE(out().find("computer keyboard"), std::string::npos) << err();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the key has been read
        ::kill(halcyra.pid(), signal);
        EXPECT_EQ(halcyra.wait(std::chrono::seconds(20)), code) << err();
        ::close(keys[1]);
        EXPECT_TRUE(fs::exists(take)) << err();
        EXPECT_NE(out().find("Take written to"), std::string::npos) << out();
    }
}

struct DeviceCase {
    const char* name;
    bool fileDevice;     // the file device of the fixture, or the machine's own configuration
    const char* arguments;
    int exitCode;
    const char* out;     // part of standard output
    int errLines;        // lines on standard error; -1: any
    const char* err;     // part of standard error
    const char* keys = ""; // typed on standard input
    bool quiet = false;  // nothing at all on standard output
};

class CliDevices : public CliPlay, public testing::WithParamInterface<DeviceCase> {};

TEST_P(CliDevices, ChoosesListsAndKeepsTheSoundSystemsQuiet) {
    const DeviceCase& c = GetParam();
    if (!c.fileDevice && (halcyra("devices --json", "", false), out()) != "{\"devices\":[]}\n")
        GTEST_SKIP() << "this machine has an audio device";
    const auto expand = [&](std::string text) {
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{score}", std::string(HALCYRA_SOURCE_DIR) + "/examples/minuet_in_g.mid"},
              std::pair<std::string, std::string>{"{dir}", _dir.string()}}) {
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    };
    EXPECT_EQ(halcyra(expand(c.arguments), c.keys, c.fileDevice), c.exitCode) << err();
    EXPECT_NE(out().find(expand(c.out)), std::string::npos) << out();
    if (c.quiet) {
        EXPECT_EQ(out(), "");
    }
    if (std::string(c.arguments).find("--record {dir}/take.mid") != std::string::npos) {
        EXPECT_TRUE(fs::exists(_dir / "take.mid")) << "the take was not written";
    }
    const std::string e = err();
    if (c.errLines >= 0) {
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), c.errLines) << e;
    }
    EXPECT_NE(e.find(c.err), std::string::npos) << e;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, CliDevices,
    testing::Values(DeviceCase{"ListsTheDevice", true, "devices", 0, "default", 0, ""},
                    DeviceCase{"ListsAsJson", true, "devices --json", 0, "{\"devices\":[{\"index\":", 0, ""},
                    DeviceCase{"PlaysOnTheNamedDevice", true, "play {score} --speed 8 --device default", 0, "notes", 0, ""},
                    DeviceCase{"PlaysOnAPartOfTheName", true, "play {score} --speed 8 --device DEF", 0, "notes", 0, ""},
                    DeviceCase{"NamesAnUnknownDevice", true, "play {score} --device nope", 1, "", 1,
                               "no output device matches \"nope\" (devices: "},
                    DeviceCase{"NoDeviceIsOneLineSayingWhatToTry", false, "play {score} --speed 8", 1, "", 1,
                               "no audio output device: try halcyra devices --verbose"},
                    DeviceCase{"VerboseShowsWhatTheSoundSystemsSaid", false, "play {score} --speed 8 --verbose", 1, "", -1,
                               "ALSA lib"},
                    // No device is an empty list, not a failure; stderr says so.
                    DeviceCase{"DevicesSaysWhenThereIsNone", false, "devices", 0, "", 1, "no audio output device"},
                    DeviceCase{"DevicesAsJsonWhenThereIsNone", false, "devices --json", 0, "{\"devices\":[]}\n", 1,
                               "no audio output device"},
                    // live takes the same options; a key typed, then the end of its input ends it.
                    DeviceCase{"LivePlaysOnTheNamedDevice", true, "live --device DEF --interpolation cubic", 0,
                               "0 underruns while playing", 0, "", "a"},
                    DeviceCase{"LiveSummaryAsJson", true, "live --device 0 --json", 0,
                               "{\"notes\":2,\"seconds\":", 0, "", "as"},
                    DeviceCase{"LiveJsonNamesTheTake", true, "live --json --record {dir}/take.mid", 0,
                               "\"take\":\"{dir}/take.mid\"}", 0, "", "a"},
                    DeviceCase{"LiveQuietPrintsNothing", true, "live -q --record {dir}/take.mid", 0, "", 0, "", "a",
                               true},
                    DeviceCase{"LiveNamesAnUnknownDevice", true, "live --device nope", 1, "", 1,
                               "no output device matches \"nope\" (devices: "},
                    DeviceCase{"LiveWithNoDeviceIsOneLineSayingWhatToTry", false, "live", 1, "", 1,
                               "no audio output device: try halcyra devices --verbose"},
                    DeviceCase{"LiveVerboseShowsWhatTheSoundSystemsSaid", false, "live --verbose", 1, "", -1,
                               "ALSA lib"},
                    // Playing along with a score: the key typed is in the take, q ends it.
                    DeviceCase{"PlayAlongTakesTheKeys", true, "play {score} --live --record {dir}/take.mid", 0,
                               "Take written to {dir}/take.mid", 0, "", "aq"}),
    [](const testing::TestParamInfo<DeviceCase>& param) { return std::string(param.param.name); });

} // namespace
