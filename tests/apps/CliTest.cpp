// Drives the halcyra program end to end, as a person at a terminal would.
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/InstrumentFixtures.h"
#include "support/ChildProcess.h"
#include "support/FrequencyAnalysis.h"
#include "support/ProgramUnderTest.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace halcyra;

namespace {

// What a shell command left behind. Both streams are kept whole, so a test can count lines or
// compare raw bytes, as it must when a WAV goes to standard output.
struct Outcome {
    // The exit status of the command line, or -1 when it did not end by exiting.
    int exitCode;
    std::string out;
    std::string err;
};

// Reads raw bytes, since the same function serves text and recordings. A file that cannot be
// opened reads as an empty string, so a test that needs the file to exist must check for content
// or existence itself.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a directory of its own for scores, instruments, scripts and renders, and runs
// the program through bash with that directory's path filled in. Tests judge the program from
// outside: by exit code, by the two streams and by the files left in the directory.
class Cli : public testing::Test {
protected:
    // The random number keeps tests that run at the same time in separate processes out of each
    // other's directory.
    Cli() : _dir(fs::temp_directory_path() / ("halcyra-cli-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
    }
    // Runs after a failed ASSERT too, because that only returns from the test body. Symbolic links
    // are removed as links and their targets outside the directory are left alone.
    ~Cli() override { fs::remove_all(_dir); }

    // An empty name gives the directory with a trailing separator, which expand() relies on:
    // {dir}good.txt becomes the directory, a slash, then good.txt.
    fs::path path(const std::string& name) const { return _dir / name; }

    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the path is handed to a program that reads the file.
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // The arguments become shell text, not an argument vector: bash splits them at spaces and
    // carries out substitutions such as $(basename ...), which one of the failure cases uses.
    Outcome run(const std::string& arguments) const { return shell(program() + " " + arguments); }

    // A shell command line (bash), {dir} and {halcyra} replaced, its standard output and error
    // captured; it may run no longer than a minute.
    Outcome shell(std::string line) const {
        // Text that was expanded before passes through unchanged, as no placeholder is left in it.
        line = expand(line);
        // The program's behaviour is timed by the eleven-recording piano's quarter-second
        // release; the default instrument has a test of its own.
        std::ofstream(path("command.sh")) << "export HALCYRA_INSTRUMENT=piano\n" << line << "\n";
        // The line goes into a script file so that its quotes, newlines and pipes need no second
        // quoting for std::system. A program that hangs is killed after 60 s and shows up as a
        // wrong exit code, and one that reads standard input meets the end of file at once.
        const std::string command = "timeout -s KILL 60 bash " + path("command.sh").string() + " >" +
                                    path("stdout").string() + " 2>" + path("stderr").string() + " </dev/null";
        // This is a wait status, not an exit code, and has to be taken apart with the W macros.
        const int status = std::system(command.c_str());
        Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
        // The three helper files go away before the result is returned, so that a later snapshot()
        // holds what the program left and nothing of the harness. They are read just above, which
        // has to come first.
        for (const char* name : {"stdout", "stderr", "command.sh"}) fs::remove(path(name));
        return result;
    }

    // Replaces every occurrence of both placeholders. Test tables are built before any fixture
    // exists, so they cannot name the directory themselves and write {dir} instead.
    std::string expand(std::string text) const {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", path("").string()},
                                         std::pair<std::string, std::string>{"{halcyra}", program()}}) {
            // Each search starts again from the front, so a value must not contain its own key or
            // the loop would not end.
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    }

    static std::string program() { return test::programCommandLine(); }

    // Every file of the test's directory with its bytes (a FIFO as "fifo"), links as "-> target".
    std::map<std::string, std::string> snapshot() const {
        // A map sorted by name makes two snapshots comparable with ==, whatever order the
        // directory is listed in.
        std::map<std::string, std::string> files;
        // The listing includes hidden names, so a leftover temporary that starts with a dot is
        // seen as well. It does not descend into subdirectories.
        for (const auto& entry : fs::directory_iterator(_dir)) {
            const std::string name = entry.path().filename().string();
            // Links are asked about first because the other questions follow a link to its target.
            // A FIFO must be recognised before the last branch: opening one to read would block
            // until somebody writes.
            if (entry.is_symlink()) files[name] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_fifo()) files[name] = "fifo";
            else files[name] = slurp(entry.path());
        }
        return files;
    }

    // An instrument document of one zone over every key, its recording beside it.
    fs::path instrument(const std::string& name, const std::string& release = "0.1",
                        const std::string& uri = "tone.wav", const std::string& rootPitch = "C4") const {
        // Several documents in one test share the recording. It is copied only when absent, since
        // copy_file reports an error if the target exists.
        if (!fs::exists(path("tone.wav"))) fs::copy_file(fs::path(HALCYRA_SOURCE_DIR) / "assets/piano/C4.wav", path("tone.wav"));
        // The layout matters: the release stands on the document's second line and the zone's uri
        // and rootPitch on its fourth, and the failure cases expect messages that quote those
        // places, such as "longrelease.xml:2" and "qpitch.xml:4".
        return write(name, "<wavInstrumentSpecification version=\"1.0\">\n  <release>" + release +
                               "</release>\n  <zones>\n    <zone><uri>" + uri + "</uri><rootPitch>" + rootPitch +
                               "</rootPitch><lowPitch>A0</lowPitch><highPitch>C8</highPitch>\n"
                               "      <loopStart>50867</loopStart><loopEnd>73483</loopEnd></zone>\n  </zones>\n"
                               "</wavInstrumentSpecification>\n");
    }

    // Decodes with the engine's own WAV reader. The format tests further down read through
    // libsndfile instead, so those do not depend on this reader agreeing with the program's
    // writer.
    static std::unique_ptr<Sample> readWav(const fs::path& file) {
        const std::string bytes = slurp(file);
        ByteArray data(bytes.data(), bytes.size());
        return WaveFile::createSample(data);
    }

    // Turns seconds into frames at a fixed 44,100 Hz, so it suits only files of that rate: 0.05 s
    // is frame 2205. The peak is linear, not in decibels, and a test that expects 0 asks for exact
    // digital silence.
    static double peakBetween(Sample& s, double fromSeconds, double toSeconds) {
        auto range = s.getSampleRange(fromSeconds * 44100, toSeconds * 44100);
        return range->measureLevels().peak;
    }

    // Two short notes with silence between them: C4 from 0 to 0.5 s, E4 from 2 to 2.5 s.
    static constexpr const char* TWO_NOTES = "# two notes\n0 0.5 C4 100\n2.0 0.5 E4 # a comment after the pitch\n";

private:
    fs::path _dir;
};

// A practice track: the left hand at half speed after a bar of count-in, the right hand silent.
TEST_F(Cli, RendersAPracticeTrackOfOneHandSlowerAfterACountIn) {
    // Each line of a score gives onset, duration and pitch, with an optional fourth number as in
    // "C4 100". The two pitches are far apart so that one falls to each hand.
    const fs::path score = write("hands.txt", "0 1 C3\n2 0.5 E5\n");
    const Outcome r = run("render " + score.string() + " --hand left --tempo 0.5 --count-in 1 -q -o " +
                          path("practice.wav").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto track = readWav(path("practice.wav"));
    ASSERT_TRUE(track);
    // Four beats of a second, at half speed: C3 at 8 s, released at 10 s; E5 would sound at 12 s.
    EXPECT_GT(peakBetween(*track, 0, 0.05), 0.01) << "the count-in's first click";
    // The count-in's beats are 2 s apart at half speed, so its clicks fall at 0, 2, 4 and 6 s.
    // This window lies after the last click has died away and before the note at 8 s.
    EXPECT_EQ(peakBetween(*track, 7.5, 7.99), 0);
    EXPECT_GT(peakBetween(*track, 8.0, 8.2), 0.01);
    // The window straddles 12 s, where E5 would begin. C3 was released at 10 s and has faded by
    // then, so a sound here could only come from the hand that was left out.
    EXPECT_EQ(peakBetween(*track, 11.9, 12.4), 0) << "the right hand sounds";

    // Bar 1 looped twice: the note again at 4 s (a bar of 4/4 at 60), then the piece's end.
    const Outcome looped = run("render " + score.string() + " --loop 1:1 --passes 2 -q -o " + path("loop.wav").string());
    ASSERT_EQ(looped.exitCode, 0) << looped.err;
    auto loop = readWav(path("loop.wav"));
    // No --hand is given here, so both notes play in each pass: C3 at 0 s and E5 at 2 s, then
    // again one bar later at 4 s and 6 s.
    EXPECT_GT(peakBetween(*loop, 4.0, 4.2), 0.01);
    EXPECT_GT(peakBetween(*loop, 6.0, 6.2), 0.01);
}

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
    // The first note ends at 0.5 s and its release at 0.75 s, and the second begins at 2 s. The
    // window keeps 10 ms clear of both edges.
    EXPECT_EQ(peakBetween(*wav, 0.76, 1.99), 0); // nothing sounds between the releases
}

// Without --instrument or HALCYRA_INSTRUMENT the program plays the grand piano: its C4 ends
// with the damper's release sound, past the quarter second of its release fade.
TEST_F(Cli, TheDefaultInstrumentIsTheGrandPiano) {
    const fs::path score = write("one.txt", "0 0.5 C4 100\n");
    // The empty name stands for giving no --instrument at all and writes out.wav; the others write
    // outgrand.wav and outpiano.wav.
    for (const std::string instrument : {"", "grand", "piano"}) {
        // The unset undoes the export that shell() puts at the head of every script. Without it
        // the first round would play the piano and not the default.
        const Outcome r = shell("unset HALCYRA_INSTRUMENT; {halcyra} render -q " + score.string() +
                                (instrument.empty() ? "" : " --instrument " + instrument) + " -o " +
                                path("out" + instrument + ".wav").string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const auto byDefault = readWav(path("out.wav"));
    const auto grand = readWav(path("outgrand.wav"));
    const auto piano = readWav(path("outpiano.wav"));
    ASSERT_TRUE(byDefault && grand && piano);
    // 0.75 s, or 33,075 frames: the piano stops with its release fade, which gives the longer
    // grand something to be measured against.
    EXPECT_EQ(piano->frameCount(), (0.5 + 0.25) * 44100);
    EXPECT_GT(byDefault->frameCount(), piano->frameCount());
    EXPECT_EQ(byDefault->frameCount(), grand->frameCount());
    // Equal length alone could be chance, so the samples of the two renders are compared as well.
    EXPECT_EQ(byDefault->channelData(), grand->channelData());
    EXPECT_GT(peakBetween(*byDefault, 0.55, 0.7), 1e-4); // the release sound, where the piano has faded
}

TEST_F(Cli, HalfSpeedDoublesOnsetsAndDurations) {
    const fs::path score = write("two.txt", TWO_NOTES);
    ASSERT_EQ(run("render " + score.string() + " -o " + path("fast.wav").string()).exitCode, 0);
    const Outcome slow = run("render " + score.string() + " --speed 0.5 -o " + path("slow.wav").string());
    ASSERT_EQ(slow.exitCode, 0) << slow.err;
    // The release is a property of the instrument and does not stretch with the speed, so it is
    // taken off both lengths before they are compared.
    const double release = 0.25 * 44100;
    const double fast = readWav(path("fast.wav"))->frameCount() - release;
    auto slowWav = readWav(path("slow.wav"));
    // At full speed 2.75 s less 0.25 s leaves 110,250 frames; at half speed 5.25 s less 0.25 s
    // leaves 220,500, exactly twice as many.
    EXPECT_EQ(slowWav->frameCount() - release, 2 * fast);
    EXPECT_GT(peakBetween(*slowWav, 4.0, 5.0), 0.01);
    // The first note now lasts until 1 s and fades by 1.25 s, and the second starts at 4 s.
    EXPECT_EQ(peakBetween(*slowWav, 1.3, 3.99), 0);
}

TEST_F(Cli, EveryReadRendersTheSameNotesAndTheReadsDiffer) {
    const fs::path score = write("two.txt", TWO_NOTES);
    std::vector<std::unique_ptr<Sample>> renders;
    // The sinc render comes first and is the one the other two are compared with below.
    for (const char* read : {"sinc", "cubic", "linear"}) {
        const fs::path out = path(std::string(read) + ".wav");
        const Outcome r = run("render " + score.string() + " --interpolation " + read + " -o " + out.string());
        ASSERT_EQ(r.exitCode, 0) << read << ": " << r.err;
        renders.push_back(readWav(out));
        ASSERT_TRUE(renders.back());
        // The way a recording is read between its samples may change values but not timing, so the
        // lengths must match to the frame.
        EXPECT_EQ(renders.back()->frameCount(), renders.front()->frameCount()) << read;
    }
    // The reads agree closely on a piano note but are not the same read.
    for (std::size_t i = 1; i < renders.size(); ++i) {
        // The largest difference catches a read that goes wrong at some point; the total catches
        // an option that has no effect. Only the left channel is compared.
        double largest = 0, total = 0;
        for (double f = 0; f < renders[0]->frameCount(); ++f) {
            const double d = std::fabs(renders[0]->getChannelSample(0, f) - renders[i]->getChannelSample(0, f));
            largest = std::max(largest, d);
            total += d;
        }
        // If --interpolation were accepted but ignored, the renders would be identical and this
        // sum would be 0.
        EXPECT_GT(total, 0) << i;
        EXPECT_LT(largest, 0.01) << i;
    }
}

TEST_F(Cli, StretchedTuningTakesTheBassDownAndTheTrebleUp) {
    // With one zone over the whole keyboard, each key is the same recording moved in pitch, so no
    // change of recording can disturb the comparison.
    const fs::path doc = instrument("tone.xml");
    struct Key {
        const char* name;
        // Semitones counted with C4 as 48, which puts A4, the reference at 440 Hz, at 57.
        int ordinal;
        double cents; // stretched, off equal temperament
    };
    // The expected offsets grow with the cube of the distance from A4 and reach 30 cents at either
    // end of the keyboard. C1 is 45 of the 48 semitones down to A0: -30 * (45/48)^3 = -24.7 cents.
    // A7 is 36 of the 39 semitones up to C8: 30 * (36/39)^3 = 23.6 cents. A4 itself must not move.
    for (const Key& key : {Key{"C1", 12, -30.0 * 0.823974609375}, Key{"A4", 57, 0}, Key{"A7", 93, 30.0 * 46656.0 / 59319}}) {
        write("key.txt", std::string("0 1 ") + key.name + " 100\n");
        // Index 0 holds the equal tuning and index 1 the stretched one.
        double pitch[2] = {};
        for (const char* tuning : {"equal", "stretched"}) {
            const fs::path out = path(std::string(tuning) + ".wav");
            const Outcome r = run("render {dir}key.txt --instrument " + doc.string() + " --tuning " + tuning + " -o " +
                                  out.string());
            ASSERT_EQ(r.exitCode, 0) << key.name << " " << tuning << ": " << r.err;
            // The first 0.6 s of the left channel, well inside the note's one second, so the
            // release cannot disturb the measurement.
            const std::vector<double> left = readWav(out)->getChannelSlice(0, 0, 0.6 * 44100);
            // The equal-tempered frequency, handed over as a starting estimate: for C1 this is 440
            // * 2^(-45/12), about 32.7 Hz.
            const double rough = 440 * std::pow(2.0, (key.ordinal - 57) / 12.0);
            // The comparison is false for "equal" and true for "stretched", which selects index 0
            // or 1.
            pitch[tuning[0] == 's'] = test::fundamental(left, 4410, 22050, rough, 44100);
        }
        // Taking the ratio of two renders cancels whatever mistuning the recording itself has, so
        // a tolerance of a tenth of a cent is workable.
        EXPECT_NEAR(1200 * std::log2(pitch[1] / pitch[0]), key.cents, 0.1) << key.name;
    }
}

TEST_F(Cli, RendersTheExampleMidiFile) {
    const Outcome r = run("render " + std::string(HALCYRA_SOURCE_DIR) + "/examples/minuet_in_g.mid -o " +
                      path("minuet.wav").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto wav = readWav(path("minuet.wav"));
    ASSERT_TRUE(wav);
    // The bounds are loose on purpose of a whole-file check: they show that a real MIDI file turns
    // into audible sound of a plausible length, not which notes it holds.
    EXPECT_GT(wav->duration(), 20);
    EXPECT_GT(wav->measureLevels().peak, 0.02);
    EXPECT_EQ(wav->measureLevels().beyond, 0u);
}

TEST_F(Cli, WarnsOnceAboutNotesOutsideThePiano) {
    // G8 lies above the top key C8, and the pitch given as the number 0 lies below A0. A0 itself
    // is the lowest key and counts as inside, so two of the four notes are outside.
    const fs::path score = write("wide.txt", "0 0.2 C4\n0.1 0.2 G8\n0.2 0.2 0\n0.3 0.2 A0\n");
    const Outcome r = run("render " + score.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: 2 of 4 notes"), std::string::npos) << r.err;
    // Searches on from just after the first "warning": two silent notes must share one message,
    // not get one each.
    EXPECT_EQ(r.err.find("warning", r.err.find("warning") + 1), std::string::npos) << r.err;
}

// One command line that must be refused. Exit code 2 goes with a command line refused as such, for
// example --speed 0, and 1 with input found wrong when it is read, for example a bad line in a
// score.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* arguments; // {score} and {dir} are replaced
    int exitCode;
    const char* message;   // part of the one line on stderr
};

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

// Every case sets up the same full directory, though it uses only a file or two of it. That way
// the comparison at the end also shows that files the command never named were left alone.
TEST_P(CliFailure, ExitsWithItsCodeAOneLineMessageAndTouchesNoFile) {
    const FailureCase& c = GetParam();
    write("good.txt", TWO_NOTES);
    write("bad.txt", "0 0.5 C4\n1 x C4\n");
    // Adding one second to 1e300 does not change a double, so the message reports the end as
    // 1e+300 s.
    write("forever.txt", "0 1 C4\n1e300 1 C4\n");
    // Ends at 7201 s, which at 44,100 Hz is over 317 million frames, more than the 268,434,943
    // that the AIFF case expects to be the limit. It is still far below the twelve-hour limit, so
    // that check does not come first.
    write("twohours.txt", "7200 1 C4\n");
    // Ends at 5001 s, well within twelve hours as written. Only at tempo 0.1 does it grow to
    // 50,010 s and pass the limit of 43,200 s.
    write("slow.txt", "0 1 C4\n5000 1 C4\n");
    write("broken.mid", "MThd\x00\x00\x00\x06\x00\x01");
    instrument("one.xml");
    // The first four bytes are where a WAV has its group id, so the expected message quotes the
    // word "not".
    write("text.wav", "not a recording at all\n");
    // The text file is named by the second zone.
    write("textrec.xml", "<wavInstrumentSpecification version=\"1.0\">\n  <release>0.1</release>\n  <zones>\n"
                         "    <zone><uri>tone.wav</uri><rootPitch>C4</rootPitch><lowPitch>A0</lowPitch><highPitch>B3</highPitch></zone>\n"
                         "    <zone><uri>text.wav</uri><rootPitch>C5</rootPitch><lowPitch>C4</lowPitch><highPitch>C8</highPitch></zone>\n"
                         "  </zones>\n</wavInstrumentSpecification>\n");
    instrument("qpitch.xml", "0.1", "tone.wav", "Q");
    instrument("longrelease.xml", "1e300");
    instrument("escape.xml", "0.1", "../nowhere.wav");
    write("nozones.xml", "<wavInstrumentSpecification version=\"1.0\"><zones/></wavInstrumentSpecification>");
    // Nobody writes to this FIFO, so a program that opened it to read would hang until shell()
    // kills it. The cases that name it pass only if the kind of file is examined first.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    instrument("fiforec.xml", "0.1", "fifo");
    // Naming good.txt itself as output is already refused for its extension. This second name for
    // the same file ends in .wav, so it gets past that and tests whether the program recognises
    // the file and not merely the name.
    fs::create_hard_link(path("good.txt"), path("hard.wav"));
    // The same idea through a symbolic link, this time leading to the instrument document.
    fs::create_symlink(path("one.xml"), path("doc.wav"));
    // Taken after the last fixture file is made, so any difference later is the program's doing.
    const auto before = snapshot();

    const Outcome r = run(expand(c.arguments));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A match at position 0 means the text starts with the prefix; rfind with 0 looks nowhere
    // else.
    EXPECT_EQ(r.err.rfind("halcyra: ", 0), 0u) << r.err;
    // Exactly one newline means the message is a single line and ends properly, with no usage text
    // after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(snapshot(), before) << "a file was written, changed or left behind";
}

// The figures in the messages follow from the files written above. good.txt ends at 2.5 s, so
// speed 0.00001 stretches it to 250,000 s, which is 69.4 hours, and raising the limit to 24 hours
// (86,400 s) is still not enough. The same 2.5 s fill only bar 1, so a loop to bar 9 is out of
// range.
INSTANTIATE_TEST_SUITE_P(
    Errors, CliFailure,
    testing::Values(FailureCase{"NoCommand", "", 2, "subcommand"},
                    FailureCase{"UnknownCommand", "frobnicate x", 2, "unknown command \"frobnicate\""},
                    FailureCase{"HelpOnNoCommand", "help frobnicate", 2, "\"frobnicate\""},
                    FailureCase{"UnknownOption", "render {dir}good.txt --loud", 2, "--loud"},
                    FailureCase{"SpeedZero", "render {dir}good.txt --speed 0", 2, "greater than 0"},
                    FailureCase{"SpeedNegative", "render {dir}good.txt --speed -1", 2, "greater than 0"},
                    FailureCase{"SpeedNotANumber", "render {dir}good.txt --speed fast", 2, "greater than 0"},
                    FailureCase{"LatencyZero", "live --latency 0", 2, "--latency: must be a number of milliseconds greater than 0"},
                    FailureCase{"LatencyWithATail", "live --latency 3abc", 2, "--latency: must be a number of milliseconds"},
                    FailureCase{"PolyphonyZero", "live --polyphony 0", 2, "--polyphony: Value 0 not in range 1 to 4096"},
                    FailureCase{"LiveGainTooLarge", "live --gain 200", 2, "--gain: must be a number of decibels from -100 to 100"},
                    FailureCase{"LimiterNeitherOnNorOff", "live --limiter soft", 2, "--limiter: soft not in {on,off}"},
                    FailureCase{"PlayAlongOptionWithoutLive", "play {dir}good.txt --polyphony 8", 2, "--polyphony requires --live"},
                    FailureCase{"UnknownRead", "render {dir}good.txt --interpolation nearest", 2, "sinc,cubic,linear"},
                    FailureCase{"UnknownTuning", "render {dir}good.txt --tuning just", 2, "equal,stretched"},
                    FailureCase{"MissingScore", "render {dir}missing.txt", 1, "missing.txt"},
                    FailureCase{"BadLine", "render {dir}bad.txt", 1, "line 2"},
                    FailureCase{"BrokenMidi", "render {dir}broken.mid", 1, "MIDI"},
                    // A render no longer than a score may last (12 hours unless raised), checked before
                    // anything is written.
                    FailureCase{"NoteEndingAfter1e300Seconds", "render {dir}forever.txt", 1,
                                "forever.txt: line 2: a note ends at 1e+300 s, past the longest a score may last, "
                                "43200 s (12.0 hours)"},
                    FailureCase{"SpeedStretchingPastTwelveHours", "play {dir}good.txt --speed 0.00001", 1,
                                "good.txt: at speed 1e-05 the score lasts 250000 s (69.4 hours), longer than a "
                                "score may last, 43200 s (12.0 hours)"},
                    FailureCase{"SpeedPastARaisedLimit", "render {dir}good.txt --speed 0.00001 --max-hours 24", 1,
                                "longer than a score may last, 86400 s (24.0 hours)"},
                    FailureCase{"TempoStretchingPastTwelveHours", "render {dir}slow.txt --tempo 0.1", 1,
                                "slow.txt: at tempo 0.1 the render lasts 50010 s (13.9 hours), longer than a score "
                                "may last, 43200 s (12.0 hours)"},
                    FailureCase{"MaxHoursZero", "render {dir}good.txt --max-hours 0", 2, "greater than 0"},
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
                    FailureCase{"AiffPastWhatItsHeaderDeclares", "render {dir}twohours.txt -o {dir}out.aiff --float", 1,
                                "frames (2.0 hours at 44100 Hz) are more than the 268434943 that 32-bit float AIFF "
                                "can declare; write a .wav (RF64 past 4 GiB) or a .ogg instead."},
                    FailureCase{"GainNotANumber", "render {dir}good.txt --gain loud", 2, "decibels"},
                    // The lesson player's options: each refused before anything is written.
                    FailureCase{"TempoZero", "render {dir}good.txt --tempo 0", 2, "--tempo: must be a factor from 0.1 to 4"},
                    FailureCase{"TempoNegative", "render {dir}good.txt --tempo -1", 2, "a factor from 0.1 to 4"},
                    FailureCase{"TempoNaN", "render {dir}good.txt --tempo nan", 2, "a factor from 0.1 to 4"},
                    FailureCase{"TempoHuge", "render {dir}good.txt --tempo 1e9", 2, "a factor from 0.1 to 4"},
                    FailureCase{"SpeedAndTempo", "render {dir}good.txt --speed 0.5 --tempo 0.7", 2,
                                "--speed does not go with --tempo"},
                    FailureCase{"LoopBackwards", "render {dir}good.txt --loop 2:1", 2,
                                "--loop 2:1: give the first and last bar, as 5:8"},
                    FailureCase{"LoopNotBars", "render {dir}good.txt --loop 1-2", 2, "--loop 1-2: give the first"},
                    FailureCase{"LoopPastThePiece", "render {dir}good.txt --loop 1:9", 1,
                                "Bar 9 is not in the piece (bars 1 to 1)."},
                    FailureCase{"HandOfNoOne", "render {dir}good.txt --hand middle", 2, "--hand"},
                    FailureCase{"CountInTooLong", "render {dir}good.txt --count-in 17", 2, "--count-in"},
                    FailureCase{"MuteATrackNotThere", "render {dir}good.txt --mute 3", 1,
                                "Track 3 is not in the score (tracks 0 to 0)."},
                    FailureCase{"PracticeWithoutAScore", "practice", 2, "SCORE"},
                    FailureCase{"PracticeWaitingForNoHand", "practice {dir}good.txt --wait feet", 2, "--wait"},
                    FailureCase{"PracticeWindowOfNothing", "practice {dir}good.txt --report t.json --window 0", 2,
                                "--window"},
                    FailureCase{"PracticeHintNever", "practice {dir}good.txt --wait right --hint 61", 2, "--hint"},
                    FailureCase{"MetronomeTooSlow", "metronome --bpm 5", 2, "--bpm: must be 10 to 1000 beats a minute"},
                    FailureCase{"MetronomeMeter", "metronome --meter 3/5", 2, "--meter 3/5: give beats and note value"},
                    FailureCase{"MetronomeAccents", "metronome --accents Xy --bars 1", 1,
                                "Accent pattern must hold only X, x and . (at most 64)."},
                    // Instruments: never waited on, every fault named with its file and place.
                    FailureCase{"InstrumentIsAFifo", "render {dir}good.txt --instrument {dir}fifo", 1,
                                "fifo: cannot read the instrument specification (it is not a regular file)"},
                    FailureCase{"RecordingIsAFifo", "render {dir}good.txt --instrument {dir}fiforec.xml", 1,
                                "fiforec.xml:4: <uri> of zone 1: \"fifo\" is not a regular file"},
                    FailureCase{"TextAsRecording", "render {dir}good.txt --instrument {dir}textrec.xml", 1,
                                "textrec.xml:5: <uri> of zone 2: recording \"text.wav\": Invalid WAV group id: not"},
                    FailureCase{"PitchWithoutOctave", "render {dir}good.txt --instrument {dir}qpitch.xml", 1,
                                "qpitch.xml:4: <rootPitch> of zone 1: \"Q\" is not a pitch"},
                    FailureCase{"HugeRelease", "render {dir}good.txt --instrument {dir}longrelease.xml", 1,
                                "longrelease.xml:2: <release>: release 1e+300 s is longer than 60 s."},
                    FailureCase{"RecordingNameLeavingTheFolder", "render {dir}good.txt --instrument {dir}escape.xml", 1,
                                "escape.xml:4: <uri> of zone 1: \"../nowhere.wav\" leaves the instrument's directory"},
                    FailureCase{"NoZones", "render {dir}good.txt --instrument {dir}nozones.xml", 1, "has no zones"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Help that was asked for is a success on standard output, in contrast to a bare call without a
// command, which the failure cases expect to end with 2.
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
    // The document's release of 0.1 s replaces the piano's 0.25 s, so the file has 2.6 s or
    // 114,660 frames. This also shows that --instrument wins over the HALCYRA_INSTRUMENT that
    // shell() exports.
    EXPECT_EQ(readWav(path("other.wav"))->frameCount(), (2.5 + 0.1) * 44100);
}

// ---- where the output goes ----

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    // WAV stores its sizes with the lowest byte first, so the loop starts at the fourth byte and
    // shifts each one in: 44 AC 00 00 in hexadecimal becomes 0x0000AC44, which is 44,100.
    std::uint32_t value = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended where char is signed and
    // overwrite the bits above it. A file too short for the field makes at() throw instead of
    // reading past the end.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// One way of naming the output, with the state it starts from and the state it must leave.
struct OutputCase {
    const char* name;
    const char* prepare; // shell lines run before
    const char* command; // renders good.txt (two notes, 2.75 s)
    const char* result;  // the file that must hold the WAV, in the test's directory; "" for none
    bool streaming;      // written where no header can be completed: sizes 0xFFFFFFFF
    // Runs in a shell of its own after the render, so it sees files but none of the variables or
    // background jobs of prepare and command.
    const char* check;   // a shell test that must hold afterwards
};

class CliOutput : public Cli, public testing::WithParamInterface<OutputCase> {};

TEST_P(CliOutput, WritesTheWavWhereTheNameLeadsAndKeepsWhatIsThere) {
    const OutputCase& c = GetParam();
    write("good.txt", TWO_NOTES);
    // Both parts run in one bash, so the command can wait for a job that prepare started. With
    // pipefail, a render that fails on the left of "| cat" is reported and not hidden by the
    // success of cat.
    const Outcome r = shell(std::string("set -o pipefail\n") + c.prepare + "\n" + c.command);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (*c.result != '\0') {
        const std::string wav = slurp(path(c.result));
        // Four bytes a frame, two channels of 16 bits: 121,275 frames make 485,100 bytes of sound.
        const std::uint32_t dataBytes = 2.75 * 44100 * 4;
        // The plain header takes 44 bytes, so the file must have 485,144. Any summary text mixed
        // into the stream would change this number.
        ASSERT_EQ(wav.size(), 44 + dataBytes) << "a 16-bit stereo WAV of 2.75 s";
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(36, 4), "data");
        // The size at offset 4 counts what follows its own field, 36 header bytes plus the sound,
        // or 485,136. A pipe cannot be rewound to enter it once the length is known, hence the
        // all-ones value there.
        EXPECT_EQ(le32(wav, 4), c.streaming ? 0xFFFFFFFFu : 36 + dataBytes);
        EXPECT_EQ(le32(wav, 40), c.streaming ? 0xFFFFFFFFu : dataBytes);
    }
    EXPECT_EQ(shell(c.check).exitCode, 0) << c.check;
    // The program writes under a temporary name holding ".partial" first; none may remain after a
    // success.
    for (const auto& [name, bytes] : snapshot()) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

// Standard output into a file can be rewound, so its header is completed, while the same output
// into a pipe gets the streaming sizes. In the FIFO case cat must be reading in the background
// before the render starts. The render's status is saved before wait, which lets cat finish
// captured.wav, and is then passed on as the script's own.
INSTANTIATE_TEST_SUITE_P(
    Targets, CliOutput,
    testing::Values(
        OutputCase{"ASymlinkIsFollowed", "echo old > {dir}real.wav; ln -s real.wav {dir}link.wav",
                   "{halcyra} render -q {dir}good.txt -o {dir}link.wav", "real.wav", false,
                   "test \"$(readlink {dir}link.wav)\" = real.wav"},
        OutputCase{"ADanglingSymlinkMakesItsTarget", "ln -s made.wav {dir}dangling.wav",
                   "{halcyra} render -q {dir}good.txt -o {dir}dangling.wav", "made.wav", false,
                   "test \"$(readlink {dir}dangling.wav)\" = made.wav"},
        OutputCase{"AReplacedFileKeepsItsPermissions", "echo old > {dir}out.wav; chmod 640 {dir}out.wav",
                   "{halcyra} render -q {dir}good.txt -o {dir}out.wav", "out.wav", false,
                   "test \"$(stat -c %a {dir}out.wav)\" = 640"},
        OutputCase{"DevNullStaysADevice", "", "{halcyra} render -q {dir}good.txt -o /dev/null", "", false,
                   "test -c /dev/null"},
        OutputCase{"DevStdoutIntoAFile", "", "{halcyra} render -q {dir}good.txt -o /dev/stdout > {dir}captured.wav",
                   "captured.wav", false, "test -c /dev/null"},
        OutputCase{"DashIntoAFile", "", "{halcyra} render -q {dir}good.txt -o - > {dir}captured.wav", "captured.wav",
                   false, "true"},
        OutputCase{"DashIntoAPipe", "", "{halcyra} render {dir}good.txt -o - | cat > {dir}captured.wav",
                   "captured.wav", true, "true"},
        OutputCase{"DevStdoutIntoAPipe", "", "{halcyra} render -q {dir}good.txt -o /dev/stdout | cat > {dir}captured.wav",
                   "captured.wav", true, "true"},
        OutputCase{"AFifoStaysAFifo", "mkfifo {dir}pipe; cat {dir}pipe > {dir}captured.wav &",
                   "{halcyra} render -q {dir}good.txt -o {dir}pipe; status=$?; wait; exit $status", "captured.wav", true,
                   "test -p {dir}pipe"}),
    [](const testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

TEST_F(Cli, WritesAFileOfTheLongestNameADirectoryAllows) {
    // Its hidden temporary beside it once had a longer name, which failed with "File name too long".
    write("good.txt", TWO_NOTES);
    // 251 letters and the four of ".wav" make 255, the longest name that common Linux file systems
    // accept. A temporary name formed by adding to this one would be too long.
    const std::string name = std::string(251, 'n') + ".wav";
    const Outcome r = run("render -q " + path("good.txt").string() + " -o " + path(name).string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(path(name)), 44 + 2.75 * 44100 * 4);
    EXPECT_EQ(snapshot().size(), 2u) << "the score and the file, no temporary";
}

TEST_F(Cli, TheSummaryOfAWavOnStandardOutputGoesToStandardError) {
    write("good.txt", TWO_NOTES);
    for (const char* name : {"-", "/dev/stdout"}) {
        const Outcome r = run("render " + path("good.txt").string() + " -o " + name);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 4), "RIFF") << name;
        // The exact size shows that the stream carries the WAV alone: the summary, printed here
        // because -q is not given, must not add a single byte.
        EXPECT_EQ(r.out.size(), 44 + 2.75 * 44100 * 4) << name;
        EXPECT_NE(r.err.find("2 notes"), std::string::npos) << r.err;
    }
}

TEST_F(Cli, RefusesToWriteSoundToATerminalByAnyName) {
    write("good.txt", TWO_NOTES);
    int terminal = -1, screen = -1;
    // Makes a pseudo-terminal: what a program writes to the screen end can be read back from the
    // terminal end.
    ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    // Lets the read further down return at once when nothing was written, where it would otherwise
    // wait for ever.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    // The device's own path is the third way to name the same terminal. It is copied into a string
    // because ttyname returns a buffer that later calls may overwrite.
    const std::string screenName = ttyname(screen);
    for (const std::string& name : {std::string("-"), std::string("/dev/stdout"), screenName}) {
        // The terminal is the program's standard input and output.
        std::vector<std::string> command = test::programCommand();
        // The program is started directly and not through shell(), which would redirect its output
        // to a file and leave no terminal to refuse.
        command.insert(command.end(), {"render", path("good.txt").string(), "-o", name});
        test::ChildProcess halcyra(command, {}, screen, "", path("err").string());
        ASSERT_TRUE(halcyra.started());
        EXPECT_EQ(halcyra.wait(std::chrono::seconds(60)), 2) << name;
        const std::string err = slurp(path("err"));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("Refusing to write sound to the terminal"), std::string::npos) << err;
        char shown[256];
        // The screen end is still open in this process, so an empty terminal gives -1 here; a
        // positive count would mean that sound or text got through.
        EXPECT_LE(read(terminal, shown, sizeof shown), 0) << "bytes reached the terminal for -o " << name;
    }
    close(screen);
    close(terminal);
    // good.wav is the name a render of good.txt takes by default, so the refusal must not fall
    // back on it either.
    EXPECT_FALSE(fs::exists(path("good.wav")));
}

// ---- terminating signals ----

struct SignalCase {
    // The rows combine a way of stopping a render midway with the exit code and the signal name it
    // must report.
    const char* name;
    const char* command; // renders long.txt (minutes of many voices) into out.wav or standard output
    // 128 plus the signal's number, the shell's convention for a command ended by a signal: SIGINT
    // is 2, which gives 130.
    int exitCode;
    const char* signal;
};

class CliSignal : public Cli, public testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignal, RemovesThePartialFileAndSaysSoInItsExitCode) {
    const SignalCase& c = GetParam();
    std::string score;
    for (int second = 0; second < 300; ++second) {
        // Ten keys begin each second and last five, so about fifty notes sound together through
        // most of 300 seconds. The load has to keep the render busy until the signal arrives.
        for (int key = 40; key < 50; ++key) score += std::to_string(second) + " 5 " + std::to_string(key) + "\n";
    }
    write("long.txt", score);
    const auto before = snapshot();
    const Outcome r = shell(c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(std::string("stopped by ") + c.signal), std::string::npos) << r.err;
    // The snapshot holds only long.txt, so this rules out both a leftover temporary and an
    // unfinished out.wav under its final name.
    EXPECT_EQ(snapshot(), before) << "the partial file or the output was left behind";
}

// Waits for the render to begin writing, then sends the signal.
#define HALCYRA_SIGNAL_AFTER_START(SIG)                                                                              \
    "{halcyra} render {dir}long.txt -o {dir}out.wav & pid=$!\n"                                                     \
    "until ls -a {dir} | grep -q partial; do sleep 0.02; done\n"                                                     \
    "kill -" SIG " $pid; wait $pid"

// The polling macro lists hidden files too and ends on wait, so the render's status becomes the
// script's. Bash without job control starts background commands with SIGINT ignored, so the
// Interrupt row passes only if the program sets its own handling. The file size limit is 256 KiB,
// far less than five minutes of sound. For the broken pipe, PIPESTATUS[0] picks the render's
// status and not that of head, which closes the pipe after 1000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Signals, CliSignal,
    testing::Values(SignalCase{"Interrupt", HALCYRA_SIGNAL_AFTER_START("INT"), 130, "SIGINT"},
                    SignalCase{"Terminate", HALCYRA_SIGNAL_AFTER_START("TERM"), 128 + 15, "SIGTERM"},
                    SignalCase{"HangUp", HALCYRA_SIGNAL_AFTER_START("HUP"), 128 + 1, "SIGHUP"},
                    SignalCase{"FileSizeLimit", "ulimit -f 256; {halcyra} render {dir}long.txt -o {dir}out.wav",
                               128 + 25, "SIGXFSZ"},
                    SignalCase{"BrokenPipe",
                               "{halcyra} render {dir}long.txt -o - | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}",
                               128 + 13, "SIGPIPE"}),
    [](const testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

// ---- formats ----

struct FormatCase {
    const char* name;
    // The output name must come first, because the test takes everything up to the first space as
    // the file to open.
    const char* options; // the output name and its options
    int format;          // libsndfile major format | subtype read back
    int rate;
    // Chooses the tolerances: lossy coders may change the length slightly and leave faint noise in
    // silence.
    bool lossless;
};

class CliFormat : public Cli, public testing::WithParamInterface<FormatCase> {};

TEST_P(CliFormat, WritesTheFormatOfTheExtensionAndOptions) {
    const FormatCase& c = GetParam();
    write("good.txt", TWO_NOTES);
    const Outcome r = run("render -q " + path("good.txt").string() + " -o " + expand(c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // libsndfile wants the structure zeroed before a file is opened for reading.
    SF_INFO info{};
    // Without options there is no space to find, and substr then returns the whole text.
    const std::string written = expand(c.options).substr(0, expand(c.options).find(' '));
    SNDFILE* file = sf_open(written.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.format) << std::hex << info.format;
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.channels, 2);
    // The last note ends at 2.5 s, its release 0.25 s later.
    const double frames = 2.75 * c.rate;
    // One frame of leeway covers rounding when the rate is converted. A lossy file gets one
    // percent, about 1213 frames at 44,100 Hz.
    EXPECT_NEAR(static_cast<double>(info.frames), frames, c.lossless ? 1 : 0.01 * frames);
    // libsndfile delivers the two channels interleaved, so there are two values to each frame.
    std::vector<float> values(static_cast<std::size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_float(file, values.data(), info.frames), info.frames);
    sf_close(file);
    // The peak over both channels. The time is cut to a whole frame before doubling, so the range
    // starts on a left sample: 0.05 s at 48,000 Hz is frame 2400 and index 4800.
    const auto peak = [&](double from, double to) {
        float p = 0;
        for (auto i = static_cast<std::size_t>(from * c.rate) * 2; i < static_cast<std::size_t>(to * c.rate) * 2; ++i) {
            p = std::max(p, std::fabs(values[i]));
        }
        return p;
    };
    EXPECT_GT(peak(0.05, 0.5), 0.01);
    EXPECT_GT(peak(2.05, 2.5), 0.01);
    // The release ends at 0.75 s and the next note begins at 2 s, so the window leaves room on
    // both sides for sound that a converter or coder spreads in time. Their residue is also why
    // the limit is small and not zero.
    EXPECT_LT(peak(0.9, 1.9), c.lossless ? 1e-4 : 2e-3); // silence between the notes stays silence
}

// OUT.AIF shows that the extension is matched whatever its case and that the short form is
// accepted. Opus is given no --rate and must come out at 48,000 Hz, not at the usual 44,100. The
// 16,000 and 192,000 Hz rows lie outside the range the next test calls native, so they go through
// conversion.
INSTANTIATE_TEST_SUITE_P(
    Formats, CliFormat,
    testing::Values(FormatCase{"Wav", "{dir}out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, true},
                    FormatCase{"Wav24", "{dir}out.wav --bits 24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, true},
                    FormatCase{"WavFloat", "{dir}out.wav --float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, true},
                    FormatCase{"WavAt48k", "{dir}out.wav --rate 48000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, true},
                    FormatCase{"WavAt16kConverted", "{dir}out.wav --rate 16000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, true},
                    FormatCase{"FloatAt192kConverted", "{dir}out.wav --float --rate 192000", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                               192000, true},
                    FormatCase{"Flac", "{dir}out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true},
                    FormatCase{"Flac24At96k", "{dir}out.flac --bits 24 --rate 96000", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                               96000, true},
                    FormatCase{"Aiff", "{dir}out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, true},
                    FormatCase{"AiffFloat", "{dir}OUT.AIF --float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, true},
                    FormatCase{"Vorbis", "{dir}out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false},
                    FormatCase{"Opus", "{dir}out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false}),
    [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// A rate the instrument can sound at is rendered at that rate, not converted: the file holds
// what the engine's own 48,000 Hz render of the notes holds.
TEST_F(Cli, RendersARateFrom22050To96000HzNatively) {
    write("good.txt", TWO_NOTES);
    // Float output is needed for this comparison: one step of 16-bit sound is about 3e-5, which
    // would drown the differences looked for here.
    const Outcome r = run("render -q --float --rate 48000 --instrument piano " + path("good.txt").string() + " -o " +
                          path("out.wav").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(info.samplerate, 48000);
    std::vector<float> values(static_cast<std::size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_float(file, values.data(), info.frames), info.frames);
    sf_close(file);

    const auto piano = HalcyraInstrument::builtInPiano(48000);
    piano->spliceLongNotes = true;
    auto notes = std::make_shared<ListPerformance>();
    notes->addElement(piano->realize(test::noteOf(48, 0.5, 100, 0)));   // TWO_NOTES: C4 at 0 s,
    // TWO_NOTES gives E4 no fourth number, so the match also depends on the program taking 100
    // when it is left out.
    notes->addElement(piano->realize(test::noteOf(52, 0.5, 100, 2.0))); // E4 at 2 s
    AudioPerformer performer(notes, AudioDescriptor(48000, 2));
    // Must hold before the comparison, which uses the engine's length to index the values read
    // from the file.
    ASSERT_EQ(static_cast<double>(info.frames), notes->frameCount());
    auto block = performer.getSample(notes->frameCount());
    const Sample::ChannelData& expected = block->channelData();
    // The engine's block keeps each channel apart while the file interleaves them, hence the index
    // 2 * f + c. Rounding to a 32-bit float costs at most about 3e-8 below full scale, so the
    // limit of 1e-7 leaves room for that and little else.
    double worst = 0;
    for (std::size_t f = 0; f < expected[0].size(); ++f) {
        for (std::size_t c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(values[2 * f + c] - expected[c][f]));
    }
    // expected refers into this block, so it may be given up only after the last comparison.
    block->destroy();
    // A conversion from 44,100 Hz differs by a few millionths (2.4e-6 here).
    EXPECT_LE(worst, 1e-7);
}

// ---- level ----

// The number after "key": in a one-line JSON object.
double jsonNumber(const std::string& json, const std::string& key) {
    // Including the quotes and the colon keeps a key from matching inside a longer one.
    const std::size_t at = json.find("\"" + key + "\":");
    // Comparisons with NAN are false, so a key that is absent fails the expectation that uses it.
    if (at == std::string::npos) return NAN;
    // Skips the key, its two quotes and the colon: for "gainDb" that is 6 + 3 characters. stod
    // then reads up to the comma or brace after the number.
    return std::stod(json.substr(at + key.size() + 3));
}

TEST_F(Cli, GainAndNormalizationSetTheLevelAndTheSummaryTellsIt) {
    write("good.txt", TWO_NOTES);
    // Each call writes over the same out.wav, so the file on disk belongs to the latest render.
    // EXPECT is used because ASSERT cannot return from a function that gives back a value.
    const auto render = [&](const std::string& options) {
        const Outcome r = run("render --json " + path("good.txt").string() + " -o " + path("out.wav").string() + " " + options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    const std::string plain = render("");
    const double peak = jsonNumber(plain, "peakDbfs");
    // Makes sure there is room for the 6 dB added below; a peak pushed past full scale could not
    // be measured as peak + 6.
    ASSERT_LT(peak, -6);
    EXPECT_EQ(jsonNumber(plain, "gainDb"), 0);
    EXPECT_NEAR(jsonNumber(render("--gain 6"), "peakDbfs"), peak + 6, 0.01);
    EXPECT_NEAR(jsonNumber(render("--gain=-10"), "peakDbfs"), peak - 10, 0.01);
    // A bare --normalize must mean -1 dBFS, and a negative level is accepted both after a space
    // and after an equals sign.
    for (const auto& [options, level] : {std::pair<std::string, double>{"--normalize", -1}, {"--normalize -6", -6},
                                         {"--normalize=-0.5", -0.5}}) {
        const std::string summary = render(options);
        EXPECT_NEAR(jsonNumber(summary, "peakDbfs"), level, 0.01) << options;
        // The gain reported must be the distance travelled: from a peak of -12 to a level of -1 it
        // would be 11 dB.
        EXPECT_NEAR(jsonNumber(summary, "gainDb"), level - peak, 0.01) << options;
        // Measures the file itself, so a summary that states the right level over the wrong sound
        // does not pass. The linear peak is turned into decibels below: 0.5 would be about -6.02.
        const double written = readWav(path("out.wav"))->measureLevels().peak;
        EXPECT_NEAR(20 * std::log10(written), level, 0.01) << options;
    }
}

TEST_F(Cli, TheSummaryGivesPeakAndLoudnessOrNothingWhenQuiet) {
    // G8 is above the piano's top key, so one of the two notes is silent. This gives the JSON a
    // silent note to count and the quiet render a warning to hold back.
    const fs::path score = write("wide.txt", "0 0.5 C4\n0.1 0.2 G8\n");
    const Outcome line = run("render " + score.string());
    ASSERT_EQ(line.exitCode, 0) << line.err;
    EXPECT_NE(line.out.find(" dBFS"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find(" LUFS (BS.1770 integrated)"), std::string::npos) << line.out;

    const Outcome json = run("render --json " + score.string());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
    // Together with the closing brace and newline above, one newline in all means the object is on
    // a single line, ready for a reader that works line by line.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
    EXPECT_EQ(jsonNumber(json.out, "notes"), 2);
    EXPECT_EQ(jsonNumber(json.out, "silentNotes"), 1);
    EXPECT_LT(jsonNumber(json.out, "loudnessLufs"), jsonNumber(json.out, "peakDbfs"));
    EXPECT_NE(json.out.find("\"loudnessMethod\":\"ITU-R BS.1770-4"), std::string::npos) << json.out;

    // Kept aside because the quiet render below writes to the same default name.
    const std::string summarized = slurp(path("wide.wav"));
    ASSERT_GT(summarized.size(), 44u);
    const Outcome quiet = run("render -q " + score.string());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "") << "nothing but errors, not even the warning";
    EXPECT_EQ(slurp(path("wide.wav")), summarized) << "a quiet render skips only the measuring";

    // A summary asked for as JSON is printed, quiet or not (it printed nothing, before); the
    // warning stays quiet.
    const Outcome quietJson = run("render -q --json " + score.string());
    EXPECT_EQ(quietJson.exitCode, 0);
    EXPECT_EQ(quietJson.err, "");
    EXPECT_EQ(jsonNumber(quietJson.out, "notes"), 2);
    // Equal loudness shows that with --json the measuring is done even under -q, and that it gives
    // the same result.
    EXPECT_EQ(jsonNumber(quietJson.out, "loudnessLufs"), jsonNumber(json.out, "loudnessLufs"));
}

// ---- conventions ----

struct HelpCase {
    // Like the other tables' names, it becomes the last part of the test's name.
    const char* name;
    const char* arguments;
    const char* shows; // part of standard output
};

class CliHelp : public Cli, public testing::WithParamInterface<HelpCase> {};

// Help and version texts must arrive on standard output with exit code 0, so they can be piped
// into a pager.
TEST_P(CliHelp, AnswersOnStandardOutput) {
    const Outcome r = run(GetParam().arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(GetParam().shows), std::string::npos) << r.out;
}

// Rows that are two spellings of one request, such as -V and --version, expect the same text.
INSTANTIATE_TEST_SUITE_P(Aliases, CliHelp,
                         testing::Values(HelpCase{"ShortVersion", "-V", "halcyra "},
                                         HelpCase{"Version", "--version", "halcyra "},
                                         HelpCase{"HelpCommand", "help", "Subcommands:\n  render"},
                                         HelpCase{"HelpOption", "--help", "devices"},
                                         HelpCase{"HelpOnRender", "help render", "Usage: halcyra render [OPTIONS] SCORE"},
                                         HelpCase{"RenderHelpOption", "render --help", "--speed X=1"},
                                         HelpCase{"HelpOnPlay", "help play", "--device"},
                                         HelpCase{"HelpOnDevices", "help devices", "--verbose"},
                                         HelpCase{"HelpOnLive", "help live", "--device"}),
                         [](const testing::TestParamInfo<HelpCase>& param) { return std::string(param.param.name); });

TEST_F(Cli, EveryCommandsHelpGivesItsDefaultsAndTwoExamples) {
    for (const char* command : {"render", "play", "devices", "live", "help"}) {
        const Outcome r = run(std::string("help ") + command);
        ASSERT_EQ(r.exitCode, 0) << command;
        const std::size_t examples = r.out.find("Examples:\n");
        ASSERT_NE(examples, std::string::npos) << r.out;
        std::size_t lines = 0;
        // Counts lines below the heading that begin with two spaces and the program's name.
        // Starting one past the last match keeps a line from being counted twice.
        for (std::size_t at = examples; (at = r.out.find("\n  halcyra ", at + 1)) != std::string::npos;) ++lines;
        EXPECT_GE(lines, 2u) << r.out;
    }
    EXPECT_NE(run("help render").out.find("(default: 16)"), std::string::npos);
    EXPECT_NE(run("help render").out.find("--gain DB=0"), std::string::npos);
}

TEST_F(Cli, TheManPageHoldsTheHelpOfEveryCommand) {
    // The build places the page in its binary directory. If it is absent the text is empty, and
    // the check below stops the test with a message that says so.
    const std::string page = slurp(fs::path(HALCYRA_BINARY_DIR) / "halcyra.1");
    ASSERT_NE(page.find(".TH HALCYRA \"1\""), std::string::npos) << "no man page was generated";
    EXPECT_NE(page.find(".SH COMMANDS"), std::string::npos);
    // The option texts are looked for as well as the section titles, so a page with headings but
    // no help beneath them fails.
    for (const char* text : {".SS \"halcyra render\"", ".SS \"halcyra play\"", ".SS \"halcyra devices\"", ".SS \"halcyra live\"",
                             "--normalize [DBFS]", "--device NAME|INDEX"}) {
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
}

} // namespace
