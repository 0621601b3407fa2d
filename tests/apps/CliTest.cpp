// Drives the halcyra program end to end, as a person at a terminal would.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace halcyra;

namespace {

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Cli : public testing::Test {
protected:
    Cli() : _dir(fs::temp_directory_path() / ("halcyra-cli-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
    }
    ~Cli() override { fs::remove_all(_dir); }

    fs::path path(const std::string& name) const { return _dir / name; }

    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    Outcome run(const std::string& arguments) const { return shell(program() + " " + arguments); }

    // A shell command line (bash), {dir} and {halcyra} replaced, its standard output and error
    // captured; it may run no longer than a minute.
    Outcome shell(std::string line) const {
        line = expand(line);
        std::ofstream(path("command.sh")) << line << "\n";
        const std::string command = "timeout -s KILL 60 bash " + path("command.sh").string() + " >" +
                                    path("stdout").string() + " 2>" + path("stderr").string() + " </dev/null";
        const int status = std::system(command.c_str());
        Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
        for (const char* name : {"stdout", "stderr", "command.sh"}) fs::remove(path(name));
        return result;
    }

    std::string expand(std::string text) const {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", path("").string()},
                                         std::pair<std::string, std::string>{"{halcyra}", program()}}) {
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    }

    static std::string program() { return std::string(HALCYRA_BINARY_DIR) + "/halcyra"; }

    // Every file of the test's directory with its bytes (a FIFO as "fifo"), links as "-> target".
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(_dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_symlink()) files[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_fifo()) files[name] = "fifo";
            else files[name] = slurp(entry.path());
        }
        return files;
    }

    // An instrument document of one zone over every key, its recording beside it.
    fs::path instrument(const std::string& name, const std::string& release = "0.1",
                        const std::string& uri = "tone.wav", const std::string& rootPitch = "C4") const {
        if (!fs::exists(path("tone.wav"))) fs::copy_file(fs::path(HALCYRA_SOURCE_DIR) / "assets/piano/C4.wav", path("tone.wav"));
        return write(name, "<wavInstrumentSpecification version=\"1.0\">\n  <release>" + release +
                               "</release>\n  <zones>\n    <zone><uri>" + uri + "</uri><rootPitch>" + rootPitch +
                               "</rootPitch><lowPitch>A0</lowPitch><highPitch>C8</highPitch>\n"
                               "      <loopStart>50867</loopStart><loopEnd>73483</loopEnd></zone>\n  </zones>\n"
                               "</wavInstrumentSpecification>\n");
    }

    static std::unique_ptr<Sample> readWav(const fs::path& file) {
        const std::string bytes = slurp(file);
        ByteArray data(bytes.data(), bytes.size());
        return WaveFile::createSample(data);
    }

    static double peakBetween(Sample& s, double fromSeconds, double toSeconds) {
        auto range = s.getSampleRange(fromSeconds * 44100, toSeconds * 44100);
        return range->measureLevels().peak;
    }

    // Two short notes with silence between them: C4 from 0 to 0.5 s, E4 from 2 to 2.5 s.
    static constexpr const char* TWO_NOTES = "# two notes\n0 0.5 C4 100\n2.0 0.5 E4 # a comment after the pitch\n";

private:
    fs::path _dir;
};

TEST_F(Cli, RendersANoteListWithTheBuiltInPiano) {
    const fs::path score = write("two.txt", TWO_NOTES);
    const Outcome r = run("render " + score.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("2 notes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("real time"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;

    auto wav = readWav(path("two.wav")); // the default output: the score's name with .wav
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->descriptor(), AudioDescriptor(44100, 2));
    // The last note ends at 2.5 s and its release lasts 0.25 s.
    EXPECT_EQ(wav->frameCount(), (2.0 + 0.5 + 0.25) * 44100);
    EXPECT_GT(peakBetween(*wav, 0, 0.5), 0.01);
    EXPECT_GT(peakBetween(*wav, 2.0, 2.5), 0.01);
    EXPECT_EQ(peakBetween(*wav, 0.76, 1.99), 0); // nothing sounds between the releases
}

TEST_F(Cli, HalfSpeedDoublesOnsetsAndDurations) {
    const fs::path score = write("two.txt", TWO_NOTES);
    ASSERT_EQ(run("render " + score.string() + " -o " + path("fast.wav").string()).exitCode, 0);
    const Outcome slow = run("render " + score.string() + " --speed 0.5 -o " + path("slow.wav").string());
    ASSERT_EQ(slow.exitCode, 0) << slow.err;
    const double release = 0.25 * 44100;
    const double fast = readWav(path("fast.wav"))->frameCount() - release;
    auto slowWav = readWav(path("slow.wav"));
    EXPECT_EQ(slowWav->frameCount() - release, 2 * fast);
    EXPECT_GT(peakBetween(*slowWav, 4.0, 5.0), 0.01);
    EXPECT_EQ(peakBetween(*slowWav, 1.3, 3.99), 0);
}

TEST_F(Cli, RendersTheExampleMidiFile) {
    const Outcome r = run("render " + std::string(HALCYRA_SOURCE_DIR) + "/examples/minuet_in_g.mid -o " +
                      path("minuet.wav").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto wav = readWav(path("minuet.wav"));
    ASSERT_TRUE(wav);
    EXPECT_GT(wav->duration(), 20);
    EXPECT_GT(wav->measureLevels().peak, 0.02);
    EXPECT_EQ(wav->measureLevels().beyond, 0u);
}

TEST_F(Cli, WarnsOnceAboutNotesOutsideThePiano) {
    const fs::path score = write("wide.txt", "0 0.2 C4\n0.1 0.2 G8\n0.2 0.2 0\n0.3 0.2 A0\n");
    const Outcome r = run("render " + score.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: 2 of 4 notes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning", r.err.find("warning") + 1), std::string::npos) << r.err;
}

struct FailureCase {
    const char* name;
    const char* arguments; // {score} and {dir} are replaced
    int exitCode;
    const char* message;   // part of the one line on stderr
};

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, ExitsWithItsCodeAOneLineMessageAndTouchesNoFile) {
    const FailureCase& c = GetParam();
    write("good.txt", TWO_NOTES);
    write("bad.txt", "0 0.5 C4\n1 x C4\n");
    write("broken.mid", "MThd\x00\x00\x00\x06\x00\x01");
    instrument("one.xml");
    write("text.wav", "not a recording at all\n");
    instrument("textrec.xml", "0.1", "text.wav");
    instrument("qpitch.xml", "0.1", "tone.wav", "Q");
    instrument("longrelease.xml", "1e300");
    write("nozones.xml", "<wavInstrumentSpecification version=\"1.0\"><zones/></wavInstrumentSpecification>");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    instrument("fiforec.xml", "0.1", "fifo");
    fs::create_hard_link(path("good.txt"), path("hard.wav"));
    fs::create_symlink(path("one.xml"), path("doc.wav"));
    const auto before = snapshot();

    const Outcome r = run(expand(c.arguments));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("halcyra: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(snapshot(), before) << "a file was written, changed or left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliFailure,
    testing::Values(FailureCase{"NoCommand", "", 2, "subcommand"},
                    FailureCase{"UnknownCommand", "frobnicate x", 2, "unknown command \"frobnicate\""},
                    FailureCase{"HelpOnNoCommand", "help frobnicate", 2, "\"frobnicate\""},
                    FailureCase{"UnknownOption", "render {dir}good.txt --loud", 2, "--loud"},
                    FailureCase{"SpeedZero", "render {dir}good.txt --speed 0", 2, "greater than 0"},
                    FailureCase{"SpeedNegative", "render {dir}good.txt --speed -1", 2, "greater than 0"},
                    FailureCase{"SpeedNotANumber", "render {dir}good.txt --speed fast", 2, "greater than 0"},
                    FailureCase{"MissingScore", "render {dir}missing.txt", 1, "missing.txt"},
                    FailureCase{"BadLine", "render {dir}bad.txt", 1, "line 2"},
                    FailureCase{"BrokenMidi", "render {dir}broken.mid", 1, "MIDI"},
                    FailureCase{"UnknownExtension", "render {dir}good.wav", 1, ".wav"},
                    FailureCase{"MissingInstrument", "render {dir}good.txt --instrument {dir}none.xml", 1, "none.xml"},
                    FailureCase{"UnwritableOutput", "render {dir}good.txt -o {dir}no/such/dir/out.wav", 1,
                                "Cannot write"},
                    // An output that is one of the inputs, by any name.
                    FailureCase{"OutputIsTheScore", "render {dir}good.txt -o {dir}good.txt", 2, "output format"},
                    FailureCase{"OutputIsAHardLinkToTheScore", "render {dir}good.txt -o {dir}hard.wav", 2,
                                "is the input"},
                    FailureCase{"OutputIsALinkToTheInstrument",
                                "render {dir}good.txt --instrument {dir}one.xml -o {dir}doc.wav", 2, "is the input"},
                    FailureCase{"OutputIsARecording", "render {dir}good.txt --instrument {dir}one.xml -o {dir}tone.wav",
                                2, "is the input"},
                    FailureCase{"OutputIsARecordingByAnotherPath",
                                "render {dir}good.txt --instrument {dir}one.xml -o {dir}../$(basename {dir})/tone.wav",
                                2, "is the input"},
                    // Formats and levels a file cannot have.
                    FailureCase{"UnknownOutputExtension", "render {dir}good.txt -o {dir}out.mp3", 2, ".wav, .flac"},
                    FailureCase{"FloatFlac", "render {dir}good.txt -o {dir}out.flac --float", 2, "FLAC holds integers"},
                    FailureCase{"BitsOfOgg", "render {dir}good.txt -o {dir}out.ogg --bits 24", 2, "apply to .wav"},
                    FailureCase{"BitsTwelve", "render {dir}good.txt --bits 12", 2, "--bits"},
                    FailureCase{"RateTooLow", "render {dir}good.txt --rate 100", 2, "--rate"},
                    FailureCase{"OpusAt44100", "render {dir}good.txt -o {dir}out.opus --rate 44100", 2, "Opus runs at"},
                    FailureCase{"GainAndNormalize", "render {dir}good.txt --gain 3 --normalize", 2, "--normalize"},
                    FailureCase{"NormalizeAboveFullScale", "render {dir}good.txt --normalize 3", 2, "dBFS"},
                    FailureCase{"GainNotANumber", "render {dir}good.txt --gain loud", 2, "decibels"},
                    // Instruments: never waited on, every fault named with its file and place.
                    FailureCase{"InstrumentIsAFifo", "render {dir}good.txt --instrument {dir}fifo", 1,
                                "fifo: cannot read the instrument specification (it is not a regular file)"},
                    FailureCase{"RecordingIsAFifo", "render {dir}good.txt --instrument {dir}fiforec.xml", 1,
                                "fiforec.xml:4: <uri> of zone 1: \"fifo\" is not a regular file"},
                    FailureCase{"TextAsRecording", "render {dir}good.txt --instrument {dir}textrec.xml", 1,
                                "textrec.xml:4: recording \"text.wav\" of zone 1: Invalid WAV group id"},
                    FailureCase{"PitchWithoutOctave", "render {dir}good.txt --instrument {dir}qpitch.xml", 1,
                                "qpitch.xml:4: <rootPitch> of zone 1: \"Q\" is not a pitch"},
                    FailureCase{"HugeRelease", "render {dir}good.txt --instrument {dir}longrelease.xml", 1,
                                "longrelease.xml:2: <release>: release 1e+300 s is longer than 60 s."},
                    FailureCase{"NoZones", "render {dir}good.txt --instrument {dir}nozones.xml", 1, "has no zones"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(Cli, HelpAndVersion) {
    const Outcome help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("render"), std::string::npos);
    EXPECT_NE(help.out.find("play"), std::string::npos);
    const Outcome renderHelp = run("render --help");
    EXPECT_EQ(renderHelp.exitCode, 0);
    EXPECT_NE(renderHelp.out.find("--speed"), std::string::npos);
    const Outcome version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("halcyra ", 0), 0u) << version.out;
}

TEST_F(Cli, RendersWithAnotherInstrumentFromDisk) {
    // One zone over every key, a recording beside the document.
    fs::copy_file(fs::path(HALCYRA_SOURCE_DIR) / "assets/piano/C4.wav", path("tone.wav"));
    const fs::path spec = write("one.xml", R"(<wavInstrumentSpecification version="1.0">
  <release>0.1</release>
  <zones><zone><uri>tone.wav</uri><rootPitch>C4</rootPitch><lowPitch>A0</lowPitch><highPitch>C8</highPitch>
    <loopStart>50867</loopStart><loopEnd>73483</loopEnd></zone></zones>
</wavInstrumentSpecification>)");
    const fs::path score = write("two.txt", TWO_NOTES);
    const Outcome r = run("render " + score.string() + " --instrument " + spec.string() + " -o " + path("other.wav").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readWav(path("other.wav"))->frameCount(), (2.5 + 0.1) * 44100);
}

} // namespace
