// Drives the halcyra program end to end, as a person at a terminal would.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <vector>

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

    Outcome run(const std::string& arguments) const {
        const std::string command = std::string(HALCYRA_BINARY_DIR) + "/halcyra " + arguments + " >" +
                                    path("stdout").string() + " 2>" + path("stderr").string() + " </dev/null";
        const int status = std::system(command.c_str());
        Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
        fs::remove(path("stdout"));
        fs::remove(path("stderr"));
        return result;
    }

    // Files in the test's directory, inputs aside.
    std::size_t outputFiles() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(_dir)) n += entry.path().extension() == ".wav";
        for (const auto& entry : fs::directory_iterator(_dir)) n += entry.path().filename().string().find(".partial") != std::string::npos;
        return n;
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

TEST_F(Cli, EveryReadRendersTheSameNotesAndTheReadsDiffer) {
    const fs::path score = write("two.txt", TWO_NOTES);
    std::vector<std::unique_ptr<Sample>> renders;
    for (const char* read : {"sinc", "cubic", "linear"}) {
        const fs::path out = path(std::string(read) + ".wav");
        const Outcome r = run("render " + score.string() + " --interpolation " + read + " -o " + out.string());
        ASSERT_EQ(r.exitCode, 0) << read << ": " << r.err;
        renders.push_back(readWav(out));
        ASSERT_TRUE(renders.back());
        EXPECT_EQ(renders.back()->frameCount(), renders.front()->frameCount()) << read;
    }
    // The reads agree closely on a piano note but are not the same read.
    for (std::size_t i = 1; i < renders.size(); ++i) {
        double largest = 0, total = 0;
        for (double f = 0; f < renders[0]->frameCount(); ++f) {
            const double d = std::fabs(renders[0]->getChannelSample(0, f) - renders[i]->getChannelSample(0, f));
            largest = std::max(largest, d);
            total += d;
        }
        EXPECT_GT(total, 0) << i;
        EXPECT_LT(largest, 0.01) << i;
    }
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

TEST_P(CliFailure, ExitsWithItsCodeAOneLineMessageAndNoFile) {
    const FailureCase& c = GetParam();
    write("good.txt", TWO_NOTES);
    write("bad.txt", "0 0.5 C4\n1 x C4\n");
    write("broken.mid", "MThd\x00\x00\x00\x06\x00\x01");
    std::string arguments = c.arguments;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", path("").string()}}) {
        for (std::size_t at; (at = arguments.find(key)) != std::string::npos;) arguments.replace(at, key.size(), value);
    }
    const Outcome r = run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("halcyra: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(outputFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliFailure,
    testing::Values(FailureCase{"NoCommand", "", 2, "subcommand"},
                    FailureCase{"UnknownOption", "render {dir}good.txt --loud", 2, "--loud"},
                    FailureCase{"SpeedZero", "render {dir}good.txt --speed 0", 2, "greater than 0"},
                    FailureCase{"SpeedNegative", "render {dir}good.txt --speed -1", 2, "greater than 0"},
                    FailureCase{"SpeedNotANumber", "render {dir}good.txt --speed fast", 2, "greater than 0"},
                    FailureCase{"UnknownRead", "render {dir}good.txt --interpolation nearest", 2, "sinc,cubic,linear"},
                    FailureCase{"MissingScore", "render {dir}missing.txt", 1, "missing.txt"},
                    FailureCase{"BadLine", "render {dir}bad.txt", 1, "line 2"},
                    FailureCase{"BrokenMidi", "render {dir}broken.mid", 1, "MIDI"},
                    FailureCase{"UnknownExtension", "render {dir}good.wav", 1, ".wav"},
                    FailureCase{"MissingInstrument", "render {dir}good.txt --instrument {dir}none.xml", 1, "none.xml"},
                    FailureCase{"UnwritableOutput", "render {dir}good.txt -o {dir}no/such/dir/out.wav", 1,
                                "Cannot write"}),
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
