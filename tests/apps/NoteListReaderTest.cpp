/*
 * Checks the text format of NoteListReader: one note a line with onset, duration, pitch and
 * optional velocity and articulation. Good lists are read from string literals and their notes
 * compared in onset order, and parsePitch is also tested by itself. Bad lists run through a
 * parameterised test that expects the whole error message with its line number. Two tests change
 * static limits, which the tests share, and restore them before they end.
 */
#include "halcyra/NoteListReader.h"
#include "halcyra3/utils/Error.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace halcyra;
using halcyra::test::errorOf;

// Covers tabs, a CRLF line end, an exponent and a number with no leading zero. A numeric pitch is
// the score's ordinal as it stands, not a MIDI key, so 60 stays 60 while C4 is 48. The last note
// starts at 2.5 and lasts 0.5, so both endTime and lastEventTime are 3.0.
TEST(NoteListReader, ReadsNotesWithCommentsBlankLinesAndDefaults) {
    const Score score = NoteListReader::read(
        "# a C major arpeggio\n"
        "\n"
        "0     0.5  C4\n"
        "0.5\t0.5  E4 80          # velocity given\n"
        "1.0   1e0  G4 64 staccato\r\n"
        "   \t  # only a comment\n"
        "0.25  .25  F#1 127 legato#1\n"   // '#' inside a word is no comment
        "2     0.5  60\n"
        "2.5   0.5  -3 0");               // the last line has no newline
    EXPECT_EQ(score.sourceFormat, "note list");
    EXPECT_EQ(score.midiFormat, -1);
    ASSERT_EQ(score.notes.size(), 6u);

    const ScoreNote& first = score.notes[0];
    EXPECT_EQ(first.onset, 0.0);
    EXPECT_EQ(first.duration, 0.5);
    EXPECT_EQ(first.pitch, 48);
    EXPECT_EQ(first.velocity, 100);
    EXPECT_EQ(first.articulation, "normal");
    EXPECT_EQ(first.channel, 0);

    // Ordered by onset: the F#1 line comes second.
    EXPECT_EQ(score.notes[1].onset, 0.25);
    // Octave 1 starts at 12 and F# is 6 above its C: 18.
    EXPECT_EQ(score.notes[1].pitch, 18);
    EXPECT_EQ(score.notes[1].velocity, 127);
    EXPECT_EQ(score.notes[1].articulation, "legato#1");
    EXPECT_EQ(score.notes[2].pitch, 52);
    EXPECT_EQ(score.notes[2].velocity, 80);
    EXPECT_EQ(score.notes[3].duration, 1.0);
    EXPECT_EQ(score.notes[3].articulation, "staccato");
    EXPECT_EQ(score.notes[4].pitch, 60);
    EXPECT_EQ(score.notes[5].pitch, -3);
    EXPECT_EQ(score.notes[5].velocity, 0);
    EXPECT_EQ(score.endTime(), 3.0);
    EXPECT_EQ(score.lastEventTime, 3.0);
}

// The three notes at onset 1 keep the order of their lines although the note at 0 moves ahead of
// them, so the sort has to be stable.
TEST(NoteListReader, KeepsFileOrderForEqualOnsets) {
    const Score score = NoteListReader::read("1 1 E4\n0 1 C4\n1 1 G4\n1 1 C5\n");
    ASSERT_EQ(score.notes.size(), 4u);
    EXPECT_EQ(score.notes[0].pitch, 48);
    EXPECT_EQ(score.notes[1].pitch, 52);
    EXPECT_EQ(score.notes[2].pitch, 55);
    EXPECT_EQ(score.notes[3].pitch, 60);
}

TEST(NoteListReader, AnEmptyListHasNoNotes) {
    EXPECT_TRUE(NoteListReader::read("").notes.empty());
    // The three leading bytes are a UTF-8 byte order mark. It has to be skipped before words are
    // split, or the '#' would sit inside a word and no longer start a comment.
    EXPECT_TRUE(NoteListReader::read("\xEF\xBB\xBF# only comments\n\n").notes.empty());
}

// A name's ordinal is 12 times the octave plus the semitone, and the accidental is applied after
// the octave: Cb4 is 48 - 1 = 47 and B#3 is 36 + 11 + 1 = 48. Octaves may be negative, so Bb-1 is
// -12 + 10 = -2.
TEST(NoteListReader, ParsesPitchWordsStrictly) {
    const std::pair<const char*, int> good[] = {
        {"C4", 48}, {"A4", 57}, {"A0", 9}, {"C8", 96}, {"F#1", 18}, {"Db4", 49}, {"C#4", 49}, {"Cb4", 47},
        {"B#3", 48}, {"C-1", -12}, {"Bb-1", -2}, {"0", 0}, {"48", 48}, {"-5", -5}, {"G10", 127},
    };
    for (const auto& [word, ordinal] : good) {
        // Must be an ASSERT, as the next line dereferences the optional.
        ASSERT_TRUE(NoteListReader::parsePitch(word).has_value()) << word;
        EXPECT_EQ(*NoteListReader::parsePitch(word), ordinal) << word;
    }
    // The whole word has to match: lower case, double accidentals, a plus sign, a missing octave
    // and trailing characters are refused, and so are numbers too large for an int.
    for (const char* word : {"", "C", "c4", "H4", "#4", "C##4", "Cx", "C4x", "60x", "4.5", "+4", "C+4", "-", "Eb",
                             "C 4", "C99999999999", "99999999999"})
        EXPECT_FALSE(NoteListReader::parsePitch(word).has_value()) << "'" << word << "'";
}

namespace {

// A list with one fault and the exact message it must give; the name labels the case in the test's
// name.
struct BadList {
    const char* name;
    const char* text;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const BadList& list) { return out << list.name; }

class NoteListReaderBadLine : public ::testing::TestWithParam<BadList> {};

} // namespace

TEST_P(NoteListReaderBadLine, NamesTheLineAndWhatIsWrong) {
    // The message is compared whole, so a change of wording in the reader needs the same change in
    // the cases below.
    EXPECT_EQ(errorOf([&] { NoteListReader::read(GetParam().text); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoteListReaderBadLine,
    ::testing::Values(
        BadList{"MissingDuration", "0 1 C4\n\n2\n", "line 3: missing duration"},
        BadList{"MissingPitch", "# notes\n0 1  # C4\n", "line 2: missing pitch"},
        BadList{"BadOnset", "x 1 C4", "line 1: bad onset 'x'"},
        BadList{"NegativeOnset", "0 1 C4\n-0.5 1 C4", "line 2: bad onset '-0.5'"},
        BadList{"InfiniteOnset", "inf 1 C4", "line 1: bad onset 'inf'"},
        BadList{"BadDuration", "0 1 C4\n0 1 C4\n0 1 C4\n0 1 C4\n0 1 C4\n0 1 C4\n1 x C4", "line 7: bad duration 'x'"},
        BadList{"ZeroDuration", "0 0 C4", "line 1: bad duration '0'"},
        BadList{"NegativeDuration", "0 -1 C4", "line 1: bad duration '-1'"},
        BadList{"NanDuration", "0 nan C4", "line 1: bad duration 'nan'"},
        BadList{"DurationWithJunk", "0 1s C4", "line 1: bad duration '1s'"},
        BadList{"BadPitchName", "0 1 H4", "line 1: bad pitch 'H4'"},
        BadList{"PitchWithoutOctave", "0 1 Db", "line 1: bad pitch 'Db'"},
        BadList{"PitchWithJunk", "0 1 60x", "line 1: bad pitch '60x'"},
        BadList{"VelocityTooHigh", "0 1 C4 127.5", "line 1: bad velocity '127.5'"},
        BadList{"NegativeVelocity", "0 1 C4 -1", "line 1: bad velocity '-1'"},
        BadList{"VelocityNotANumber", "0 1 C4 loud", "line 1: bad velocity 'loud'"},
        BadList{"NoteEndingPastTwelveHours", "0 1 C4\n43199 1.5 C4",
                "line 2: a note ends at 43200.5 s (12.0 hours), past the longest a score may last, 43200 s (12.0 hours)"},
        BadList{"OnsetOf1e300", "1e300 1 C4",
                "line 1: a note ends at 1e+300 s, past the longest a score may last, 43200 s (12.0 hours)"},
        BadList{"ExtraWord", "0 1 C4 90 legato now", "line 1: unexpected 'now' after the articulation"}),
    [](const ::testing::TestParamInfo<BadList>& list) { return list.param.name; });

// The limit is inclusive: 43199 + 1 is exactly 43200. Raised to 48 hours, 172800 s, it admits a
// note ending at 100001.
TEST(NoteListReader, ANoteMayEndAtTheLongestAScoreMayLastAndTheLimitCanBeRaised) {
    EXPECT_EQ(NoteListReader::read("43199 1 C4").endTime(), 43200);
    const double saved = Score::MAX_SECONDS;
    Score::MAX_SECONDS = 48 * 3600;
    EXPECT_EQ(NoteListReader::read("100000 1 C4").endTime(), 100001);
    // Score::MAX_SECONDS is shared by all readers, so leaving it raised would change the limit for
    // later tests.
    Score::MAX_SECONDS = saved;
}

// Exactly two notes pass at a limit of 2; the third is refused and the error names its own line,
// 3.
TEST(NoteListReader, RefusesMoreNotesThanTheLimit) {
    const std::size_t saved = NoteListReader::MAX_NOTES;
    NoteListReader::MAX_NOTES = 2;
    EXPECT_EQ(NoteListReader::read("0 1 C4\n1 1 D4\n").notes.size(), 2u);
    EXPECT_EQ(errorOf([] { NoteListReader::read("0 1 C4\n1 1 D4\n2 1 E4\n"); }), "line 3: more than 2 notes");
    NoteListReader::MAX_NOTES = saved;
}
