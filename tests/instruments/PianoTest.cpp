/*
 * Checks that recordings fetched by name come back byte for byte in a buffer of the caller's own,
 * first from the data built into Piano, then from files under a directory. Failures are compared
 * with the whole message through errorOf, so rewording an error in either class means changing
 * these tests too. The directory tests build a small file tree before each test, under a path that
 * the build supplies as HALCYRA_BINARY_DIR.
 */
#include "instruments/DirectorySampleSet.h"
#include "instruments/Piano.h"

#include "halcyra3/utils/Error.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using test::errorOf;

std::vector<std::uint8_t> contents(const ByteArray& bytes) {
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

TEST(Piano, HandsOutAFreshBufferOfTheSameRecordingEachCall) {
    const Piano piano;
    ByteArray first = piano.getWavSampleBytes("C4.wav");
    // Moving the position and overwriting a byte in the first buffer would show in the second if
    // the two shared any state.
    first.setPosition(12);
    first.data()[0] = 'X';
    ByteArray second = piano.getWavSampleBytes("C4.wav");
    // Checked before readUTFBytes below, which moves the position.
    EXPECT_EQ(second.position(), 0u);
    EXPECT_EQ(second.length(), Piano::C4.size());
    EXPECT_EQ(contents(second), std::vector<std::uint8_t>(Piano::C4.begin(), Piano::C4.end()));
    EXPECT_EQ(second.readUTFBytes(4), "RIFF");
}

TEST(Piano, CarriesElevenDistinctRecordings) {
    const Piano piano;
    const std::vector<std::pair<std::string, std::span<const std::uint8_t>>> fields = {
        {"C1.wav", Piano::C1}, {"Fs1.wav", Piano::Fs1}, {"C2.wav", Piano::C2}, {"Fs2.wav", Piano::Fs2},
        {"C3.wav", Piano::C3}, {"Fs3.wav", Piano::Fs3}, {"C4.wav", Piano::C4}, {"Fs4.wav", Piano::Fs4},
        {"C5.wav", Piano::C5}, {"C6.wav", Piano::C6}, {"C7.wav", Piano::C7}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].first);
        ASSERT_FALSE(fields[i].second.empty());
        EXPECT_EQ(contents(piano.getWavSampleBytes(fields[i].first)),
                  std::vector<std::uint8_t>(fields[i].second.begin(), fields[i].second.end()));
        // Compares addresses with the earlier entries only, so each pair is met once. Two fields
        // bound to one array would fail here, though their contents checks would pass.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(fields[i].second.data(), fields[j].second.data());
        }
    }
}

TEST(Piano, AnUnknownRecordingNameFailsNamingIt) {
    const Piano piano;
    // Near misses: a wrong octave, wrong case, no extension, an empty name and a folder prefix.
    // The lookup has to match the exact name.
    for (const std::string name : {"C8.wav", "c4.wav", "C4", "", "piano/C4.wav"}) {
        EXPECT_EQ(errorOf([&] { piano.getWavSampleBytes(name); }), "The piano has no recording named \"" + name + "\".");
    }
}

TEST(Piano, CarriesItsSpecificationDocument) {
    const auto document = Piano::specification();
    const std::string text(document.begin(), document.end());
    // These are plain text searches, so a number written with other trailing zeros, such as 4.5,
    // would fail although its value is equal.
    EXPECT_NE(text.find("<wavInstrumentSpecification version=\"1.0\">"), std::string::npos);
    EXPECT_NE(text.find("<gain>4.50000</gain>"), std::string::npos);
    EXPECT_NE(text.find("<release>0.250000</release>"), std::string::npos);
}

class DirectorySampleSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory named after the running test keeps tests from deleting each other's files
        // when they run in parallel processes.
        _root = std::filesystem::path(HALCYRA_BINARY_DIR) / "tests" / "directory_sample_set" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run left behind; a directory that doesn't exist yet is no error.
        std::filesystem::remove_all(_root);
        std::filesystem::create_directories(_root / "inside" / "deeper");
        write(_root / "inside" / "a.wav", "first");
        write(_root / "inside" / "deeper" / "b.wav", "second");
        // This file really exists beside the set's root, so a name leading to it must be refused
        // for its path and not because nothing is there.
        write(_root / "outside.wav", "secret");
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // test reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string text(const ByteArray& bytes) { return {bytes.bytes().begin(), bytes.bytes().end()}; }

    std::filesystem::path _root;
};

TEST_F(DirectorySampleSetTest, ReadsFilesByRelativeNameEachTimeAfresh) {
    const DirectorySampleSet set(_root / "inside");
    EXPECT_EQ(text(set.getWavSampleBytes("a.wav")), "first");
    EXPECT_EQ(text(set.getWavSampleBytes("deeper/b.wav")), "second");
    // A dot segment that stays inside the directory is accepted.
    EXPECT_EQ(text(set.getWavSampleBytes("deeper/./b.wav")), "second");
    ByteArray first = set.getWavSampleBytes("a.wav");
    first.setPosition(3);
    EXPECT_EQ(set.getWavSampleBytes("a.wav").position(), 0u);
}

TEST_F(DirectorySampleSetTest, NamesThatLeaveTheDirectoryFail) {
    const DirectorySampleSet set(_root / "inside");
    const std::string absolute = (_root / "outside.wav").string();
    // Both the parent steps and the absolute path reach the existing outside file. The last two
    // names lead to no file but to the set's own directory, and get the same message.
    for (const std::string& name : {std::string("../outside.wav"), std::string("deeper/../../outside.wav"), absolute,
                                   std::string("deeper/.."), std::string("")}) {
        EXPECT_EQ(errorOf([&] { set.getWavSampleBytes(name); }),
                  "Recording name must stay inside the instrument's directory: \"" + name + "\".");
    }
}

TEST_F(DirectorySampleSetTest, AMissingFileOrADirectoryFailsNamingIt) {
    const DirectorySampleSet set(_root / "inside");
    // The name deeper exists but is a directory, and is reported just like a missing file.
    for (const std::string name : {"missing.wav", "deeper"}) {
        EXPECT_EQ(errorOf([&] { set.getWavSampleBytes(name); }),
                  "No recording named \"" + name + "\" in " + (_root / "inside").string() + ".");
    }
}

} // namespace
} // namespace halcyra
