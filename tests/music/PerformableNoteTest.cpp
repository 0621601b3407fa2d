/*
 * Checks the defaults of a performable note, what a clone shares with its original, and how
 * articulations compare. Articulations and modulations are held by shared pointer, so notes can
 * point at the same object while each keeps its own modulation list. The default articulation is
 * one object shared by new notes, so a change to it shows up in notes that already exist. A test
 * that changes it must put the old text back before it ends.
 */
#include "halcyra3/modulation/LineData.h"
#include "music/PerformableNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

using namespace halcyra;

namespace {

// Raises the line by a fixed amount from a position on.
class OffsetModulation : public IPerformableModulation {
public:
    explicit OffsetModulation(double at) : _at(at) {}
    // Each call makes a new keyframe, so realizing one modulation into several lines shares no
    // keyframe between them.
    void realize(IModulationData& data) override {
        data.addKeyframe(std::make_shared<ModulationKeyframe>(_at, 1));
    }

private:
    double _at;
};

} // namespace

TEST(PerformableNote, NewNoteHasTheDefaults) {
    const PerformableNote note;
    EXPECT_EQ(note.onset, 0);
    // The default duration is NaN, which is unequal to itself, so an equality check would fail
    // here.
    EXPECT_TRUE(std::isnan(note.duration));
    EXPECT_FALSE(note.pitch.has_value());
    EXPECT_EQ(note.channel, 0);
    EXPECT_TRUE(note.pitchModulations.empty());
    EXPECT_EQ(note.velocity, 100);
    EXPECT_EQ(note.velocity, PerformableNote::STANDARD_VELOCITY);
    EXPECT_EQ(PerformableNote::MAX_VELOCITY, 127);
    ASSERT_TRUE(note.articulation);
    EXPECT_EQ(note.articulation->value, "normal");
}

TEST(PerformableNote, NewNotesShareTheNormalArticulationButNotTheirModulationLists) {
    PerformableNote a;
    const PerformableNote b;
    // These compare pointers, not texts: both notes must hold the very object that normal() hands
    // out.
    EXPECT_EQ(a.articulation, b.articulation);
    EXPECT_EQ(a.articulation, PerformableNoteArticulation::normal());
    a.pitchModulations.push_back(std::make_shared<OffsetModulation>(10));
    EXPECT_TRUE(b.pitchModulations.empty());
}

TEST(PerformableNote, CloneSharesObjectsButHasItsOwnModulationList) {
    PerformableNote note;
    note.onset = 1.5;
    note.duration = 0.25;
    note.pitch = Pitch(60);
    note.channel = 3;
    note.velocity = 80;
    note.articulation = std::make_shared<PerformableNoteArticulation>(PerformableNoteArticulation::STACCATO);
    const auto first = std::make_shared<OffsetModulation>(10);
    const auto second = std::make_shared<OffsetModulation>(20);
    note.pitchModulations = {first, second};

    PerformableNote clone = note.cloneNote();
    EXPECT_EQ(clone.onset, 1.5);
    EXPECT_EQ(clone.duration, 0.25);
    EXPECT_EQ(clone.pitch, Pitch(60));
    EXPECT_EQ(clone.channel, 3);
    EXPECT_EQ(clone.velocity, 80);
    // Pointer equality again: changing the articulation's value through one note would show in the
    // other.
    EXPECT_EQ(clone.articulation, note.articulation);
    ASSERT_EQ(clone.pitchModulations.size(), 2u);
    EXPECT_EQ(clone.pitchModulations[0], first);
    EXPECT_EQ(clone.pitchModulations[1], second);

    // Erasing from the clone must leave both entries in the original, which shows that the list
    // itself was copied.
    clone.pitchModulations.erase(clone.pitchModulations.begin());
    ASSERT_EQ(note.pitchModulations.size(), 2u);
    EXPECT_EQ(note.pitchModulations[0], first);

    // The shared modulation objects still work for either note.
    LineData line;
    // The second modulation sets a keyframe at 20 with value 1, so the line reads 1 there.
    note.pitchModulations[1]->realize(line);
    EXPECT_EQ(line.getValueAtPosition(20), 1);
}

TEST(PerformableNoteArticulation, DefaultsToNormalAndComparesByValue) {
    const PerformableNoteArticulation plain;
    EXPECT_EQ(plain.value, "normal");
    EXPECT_EQ(plain, *PerformableNoteArticulation::normal());
    const PerformableNoteArticulation legato(PerformableNoteArticulation::LEGATO);
    const PerformableNoteArticulation alsoLegato("legato");
    EXPECT_EQ(legato, alsoLegato);
    EXPECT_FALSE(legato == plain);
    EXPECT_TRUE(legato == PerformableNoteArticulation::LEGATO);
    // Any text is a valid value.
    EXPECT_EQ(PerformableNoteArticulation("softPedal").value, "softPedal");
}

TEST(PerformableNoteArticulation, ChangingTheSharedNormalChangesEveryDefaultNote) {
    const PerformableNote note;
    const auto& shared = PerformableNoteArticulation::normal();
    // This has to be a copy of the text, since a reference would change along with the shared
    // object.
    const std::string saved = shared->value;
    shared->value = "legato";
    // EXPECT matters here: a failing ASSERT would return before the old text is restored, and
    // later tests in the same process would find "legato" as the default.
    EXPECT_EQ(note.articulation->value, "legato");
    EXPECT_EQ(PerformableNote().articulation->value, "legato");
    shared->value = saved;
}

TEST(PerformableNoteArticulation, NamedValuesAreTheInterfaceTexts) {
    using A = PerformableNoteArticulation;
    // Texts of two words are in camel case, such as "upBow", and must match letter for letter.
    const std::pair<std::string_view, std::string_view> named[] = {
        {A::NORMAL, "normal"},       {A::LEGATO, "legato"},         {A::STACCATO, "staccato"},
        {A::STACCATISSIMO, "staccatissimo"}, {A::TENUTO, "tenuto"}, {A::MARCATO, "marcato"},
        {A::MARTELLATO, "martellato"}, {A::FERMATA, "fermata"},     {A::PIZZICATO, "pizzicato"},
        {A::SPICCATO, "spiccato"},   {A::UP_BOW, "upBow"},          {A::DOWN_BOW, "downBow"},
        {A::HARMONIC, "harmonic"},   {A::MUTED, "muted"},           {A::HAMMER_ON, "hammerOn"},
        {A::PULL_OFF, "pullOff"},    {A::OPEN_HAT, "openHat"},      {A::CLOSED_HAT, "closedHat"}};
    for (const auto& [constant, text] : named) EXPECT_EQ(constant, text);
}
