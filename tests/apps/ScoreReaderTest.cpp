/*
 * Writes small score files to a temporary directory and checks that ScoreReader picks the MIDI or
 * note list reader by extension, puts the path in front of each error and refuses files over its
 * size limit. The fixture makes a fresh directory for each test and deletes it afterwards. A
 * second, parameterised suite reads the example pieces and checks properties any piano score
 * should have, without comparing single notes.
 */
#include "MidiFileBuilder.h"
#include "support/Errors.h"

#include "halcyra/ScoreReader.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace halcyra;
using namespace halcyra::test;

namespace {

namespace fs = std::filesystem;

class ScoreReaderTest : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs apart; a directory left behind under the same
    // name is removed first, so no old file can affect the result.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _dir = fs::temp_directory_path() /
               ("halcyra-scores-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override { fs::remove_all(_dir); }

    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = _dir / name;
        // The stream is a temporary, destroyed at the end of this statement, so the contents are
        // flushed and the file closed before the path is returned. Binary mode keeps the bytes
        // exactly as given.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    fs::path write(const std::string& name, const Bytes& contents) {
        return write(name, std::string(contents.begin(), contents.end()));
    }

    // This member hides the errorOf of the test namespace, so the call inside has to be qualified
    // or it would look up this function again.
    static std::string errorOf(const fs::path& path) {
        return test::errorOf([&] { ScoreReader::read(path); });
    }

    fs::path _dir;
};

// The note-off comes 960 ticks after the note-on; at 480 ticks a quarter and MIDI's default of 120
// beats a minute that is two quarters, or 1.0 s.
Bytes oneNoteMidi() {
    return midiFile(0, 480, {TrackBuilder().noteOn(0, 0, 69, 100).noteOff(960, 0, 69).endOfTrack(0)});
}

} // namespace

TEST_F(ScoreReaderTest, ChoosesTheReaderByExtensionInAnyCase) {
    for (const char* name : {"a.mid", "b.MIDI", "c.Mid"}) {
        const Score score = ScoreReader::read(write(name, oneNoteMidi()));
        EXPECT_EQ(score.sourceFormat, "midi") << name;
        ASSERT_EQ(score.notes.size(), 1u) << name;
        // MIDI key 69 less 12 is 57, the same number the note list gives for A4, so both formats
        // share one pitch scale.
        EXPECT_EQ(score.notes[0].pitch, 57);
        EXPECT_EQ(score.notes[0].duration, 1.0);
    }
    const Score list = ScoreReader::read(write("d.TXT", "0 2 A4 90\n"));
    EXPECT_EQ(list.sourceFormat, "note list");
    ASSERT_EQ(list.notes.size(), 1u);
    EXPECT_EQ(list.notes[0].pitch, 57);
}

TEST_F(ScoreReaderTest, NamesThePathInEveryError) {
    const fs::path missing = _dir / "missing.mid";
    EXPECT_EQ(errorOf(missing), missing.string() + ": cannot open score file (it does not exist)");
    const fs::path directory = _dir / "folder.txt";
    // The directory has an accepted extension, so the refusal must come from its not being a
    // regular file.
    fs::create_directory(directory);
    EXPECT_EQ(errorOf(directory), directory.string() + ": cannot read score file (it is not a regular file)");

    const fs::path wav = write("song.wav", "RIFF");
    EXPECT_EQ(errorOf(wav), wav.string() + ": unsupported score file extension '.wav' (expected .mid, .midi or .txt)");
    // The contents would be a valid note list, yet without an extension the file is refused.
    const fs::path bare = write("song", "0 1 C4");
    EXPECT_EQ(errorOf(bare), bare.string() + ": a score file needs the extension .mid, .midi or .txt");

    const fs::path badList = write("bad.txt", "0 1 C4\n0 x C4\n");
    EXPECT_EQ(errorOf(badList), badList.string() + ": line 2: bad duration 'x'");
    // The extension decides here too: a valid note list named .mid goes to the MIDI reader, whose
    // own message follows the path.
    const fs::path notMidi = write("list.mid", "0 1 C4\n");
    EXPECT_EQ(errorOf(notMidi), notMidi.string() + ": Invalid MIDI file: it does not start with an MThd header");
}

TEST_F(ScoreReaderTest, RefusesFilesLargerThanTheLimit) {
    // 2000 newlines are 2000 bytes of blank lines: too large under the lowered limit, but a valid
    // score without notes once the limit is restored.
    const fs::path path = write("big.txt", std::string(2000, '\n'));
    const auto saved = ScoreReader::MAX_FILE_SIZE;
    ScoreReader::MAX_FILE_SIZE = 1000;
    EXPECT_EQ(errorOf(path), path.string() + ": score file of 2000 bytes is larger than the limit of 1000");
    ScoreReader::MAX_FILE_SIZE = saved;
    EXPECT_TRUE(ScoreReader::read(path).notes.empty());
}

namespace {

// Loose bounds on note count and length, enough to notice lost notes or a wrong tempo.
struct Example {
    const char* file;
    std::size_t minimumNotes;
    double minimumSeconds;
    double maximumSeconds;
};

std::ostream& operator<<(std::ostream& out, const Example& example) { return out << example.file; }

class ExampleScores : public ::testing::TestWithParam<Example> {};

} // namespace

TEST_P(ExampleScores, ReadAsPlausiblePianoMusic) {
    const Example& example = GetParam();
    const Score score = ScoreReader::read(fs::path(HALCYRA_SOURCE_DIR) / "examples" / example.file);
    EXPECT_EQ(score.midiFormat, 1);
    EXPECT_GE(score.notes.size(), example.minimumNotes);
    EXPECT_GT(score.endTime(), example.minimumSeconds);
    EXPECT_LT(score.endTime(), example.maximumSeconds);
    EXPECT_LE(score.endTime(), score.lastEventTime);
    // Starting from 0 makes the first comparison also reject a negative onset.
    double previousOnset = 0;
    for (const ScoreNote& note : score.notes) {
        EXPECT_GE(note.onset, previousOnset);
        previousOnset = note.onset;
        EXPECT_GT(note.duration, 0.0);
        EXPECT_LT(note.duration, 20.0);
        EXPECT_GE(note.pitch + 12, 21);  // A0 as a MIDI key
        EXPECT_LE(note.pitch + 12, 108); // C8
        EXPECT_GT(note.velocity, 0.0);
        EXPECT_LE(note.velocity, 127.0);
    }
}

// Public-domain pieces from the Mutopia Project: a slow waltz of long notes, and a rag of
// many short ones, each a little over two minutes.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleScores,
                         ::testing::Values(Example{"gymnopedie_1.mid", 200, 100.0, 300.0},
                                           Example{"maple_leaf_rag.mid", 2000, 100.0, 300.0}),
                         [](const ::testing::TestParamInfo<Example>& example) {
                             // Test names may not contain the dot of the file name, so the first
                             // five letters serve: "gymno" and "maple". Names must be unique, so
                             // another example starting with the same five letters would clash.
                             return std::string(example.param.file).substr(0, 5);
                         });
