/*
 * Checks the arithmetic of Pitch, where an ordinal is 12 times the octave plus the class. Text,
 * MIDI keys and class-octave pairs go in, and the ordinal, its parts or an error message come out.
 * The parameterised fixtures hold no state of their own; each takes its cases from the
 * INSTANTIATE_TEST_SUITE_P that names it. The plain tests cover the name tables, the 32-bit cut
 * and the printed form.
 */
#include "halcyra3/utils/Error.h"
#include "music/Pitch.h"

#include "support/Errors.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

struct TextCase {
    std::string text;
    int ordinal;
};

class PitchFromString : public testing::TestWithParam<TextCase> {};

struct BadTextCase {
    std::string text;
    // What is left where the octave should start, quoted at the end of the error. C##4 leaves #4,
    // because just one accidental is read.
    std::string remainder;
};

class PitchFromBadString : public testing::TestWithParam<BadTextCase> {};

struct OrdinalCase {
    std::int32_t ordinal;
    int pitchClass;
    int octave;
};

class PitchClassAndOctave : public testing::TestWithParam<OrdinalCase> {};

} // namespace

TEST_P(PitchFromString, ReadsNoteNamesAndPlainOrdinals) {
    EXPECT_EQ(Pitch::pitchFromString(GetParam().text).ordinal(), GetParam().ordinal) << GetParam().text;
}

// The letter gives the class, an accidental shifts it by one and each octave adds 12: F#1 is 5 + 1
// + 12 = 18. Text after the number is ignored, so 60x reads as 60.
INSTANTIATE_TEST_SUITE_P(
    Texts, PitchFromString,
    testing::Values(TextCase{"A4", 57}, TextCase{"C4", 48}, TextCase{"A0", 9}, TextCase{"C8", 96},
                    TextCase{"F#1", 18}, TextCase{"Db4", 49}, TextCase{"C#4", 49},
                    TextCase{"60", 60}, TextCase{"60x", 60}, TextCase{" 42", 42}, TextCase{"-5", -5},
                    TextCase{"C-1", -12}, TextCase{"C+1", 12}, TextCase{"G4 ", 55}, TextCase{"C 4x", 48},
                    // A first character that is no note letter counts as class -1.
                    TextCase{"H4", 47}, TextCase{"c4", 47}, TextCase{"#4", 47},
                    // Accidentals that cross C are plain arithmetic.
                    TextCase{"Cb4", 47}, TextCase{"B#3", 48}),
    [](const auto& param) { return halcyra::test::caseName(param.param.text); });

TEST_P(PitchFromBadString, FailsWhenNoOctaveFollows) {
    // The call sits in a lambda so that errorOf can run it and return the message of what it
    // throws.
    EXPECT_EQ(errorOf([&] { Pitch::pitchFromString(GetParam().text); }), "Unrecognized octave: " + GetParam().remainder)
        << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, PitchFromBadString,
                         testing::Values(BadTextCase{"", ""}, BadTextCase{"C", ""}, BadTextCase{"C#", ""},
                                         BadTextCase{"C##4", "#4"}, BadTextCase{"Cbb4", "b4"},
                                         BadTextCase{"Cx", "x"}, BadTextCase{"Fs1", "s1"}),
    [](const auto& param) { return halcyra::test::caseName(param.param.text); });

// Key 60 minus 12 is 48, the ordinal of C4; key 0 therefore lands below zero.
TEST(Pitch, MidiKeyNumbersLieTwelveAboveTheOrdinals) {
    EXPECT_EQ(Pitch::fromMidiKey(60), Pitch::pitchFromString("C4"));
    EXPECT_EQ(Pitch::fromMidiKey(69), Pitch::STANDARD_A);
    EXPECT_EQ(Pitch::fromMidiKey(21).ordinal(), 9);   // A0, the piano's lowest key
    EXPECT_EQ(Pitch::fromMidiKey(108).ordinal(), 96); // C8, its highest
    EXPECT_EQ(Pitch::fromMidiKey(0).ordinal(), -12);
}

TEST(Pitch, EveryNameInBothTablesReadsAsItsClass) {
    for (int c = 0; c < 12; ++c) {
        const auto index = static_cast<std::size_t>(c);
        EXPECT_EQ(Pitch::pitchFromString(std::string(Pitch::FLAT_PITCH_NAMES[index]) + "4"), Pitch::pitchAt(c, 4)) << c;
        EXPECT_EQ(Pitch::pitchFromString(std::string(Pitch::SHARP_PITCH_NAMES[index]) + "4"), Pitch::pitchAt(c, 4)) << c;
    }
    // The loop would still pass with the two tables swapped; these two lines would not.
    EXPECT_EQ(Pitch::FLAT_PITCH_NAMES[10], "Bb");
    EXPECT_EQ(Pitch::SHARP_PITCH_NAMES[10], "A#");
}

// Division rounds down, not towards zero: -5 is octave -1 and class 7, since -12 + 7 = -5.
TEST_P(PitchClassAndOctave, AreFlooredForEveryOrdinal) {
    const Pitch pitch(GetParam().ordinal);
    EXPECT_EQ(pitch.pitchClass(), GetParam().pitchClass);
    EXPECT_EQ(pitch.octave(), GetParam().octave);
    // The way back must hold at the limits too: for the smallest ordinal, 12 * -178956971 is
    // -2147483652, outside 32 bits until class 4 is added.
    EXPECT_EQ(Pitch::pitchAt(pitch.pitchClass(), pitch.octave()), pitch);
}

INSTANTIATE_TEST_SUITE_P(Ordinals, PitchClassAndOctave,
                         testing::Values(OrdinalCase{0, 0, 0}, OrdinalCase{57, 9, 4}, OrdinalCase{96, 0, 8},
                                         OrdinalCase{11, 11, 0}, OrdinalCase{12, 0, 1}, OrdinalCase{-1, 11, -1},
                                         OrdinalCase{-5, 7, -1}, OrdinalCase{-12, 0, -1}, OrdinalCase{-13, 11, -2},
                                         OrdinalCase{std::numeric_limits<std::int32_t>::max(), 7, 178956970},
                                         OrdinalCase{std::numeric_limits<std::int32_t>::min(), 4, -178956971}),
    [](const auto& param) { return halcyra::test::caseName(param.param.ordinal); });

// The class is added without wrapping: -1 in octave 4 is 48 - 1 = 47, and 12 is 48 + 12 = 60.
TEST(Pitch, PitchAtTakesClassesOutsideTheOctave) {
    EXPECT_EQ(Pitch::pitchAt(-1, 4).ordinal(), 47);
    EXPECT_EQ(Pitch::pitchAt(12, 4).ordinal(), 60);
    EXPECT_EQ(Pitch::pitchAt(9, 4), Pitch::STANDARD_A);
    EXPECT_EQ(Pitch::STANDARD_A.ordinal(), 57);
    EXPECT_EQ(Pitch::STANDARD_A.pitchesPerOctave(), 12u);
}

TEST(Pitch, AnOrdinalBeyond32BitsIsCutNotOverflowed) {
    // 2^32 + 60 keeps its low 32 bits.
    EXPECT_EQ(Pitch::pitchFromString("4294967356").ordinal(), 60);
    // Checks just that nothing is thrown, not which ordinal the cut leaves.
    EXPECT_NO_THROW(Pitch::pitchFromString("C99999999999"));
}

TEST(Pitch, ToStringShowsClassAndOctave) {
    EXPECT_EQ(Pitch(57).toString(), "[Pitch class=9 octave=4]");
    EXPECT_EQ(Pitch(-1).toString(), "[Pitch class=11 octave=-1]");
}
