#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace halcyra {

/// The pitch of a note: semitones counted upward from C of octave 0 (C4 = 48, A4 = 57).
/// An immutable value; ordinals below C0 are valid and have floored classes and octaves.
class Pitch {
public:
    /// Semitones in an octave.
    static constexpr unsigned PITCHES_PER_OCTAVE = 12;
    /// Names of the pitch classes, with flats or with sharps for the black keys.
    ///@{
    static constexpr std::array<std::string_view, 12> FLAT_PITCH_NAMES = {
        "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    static constexpr std::array<std::string_view, 12> SHARP_PITCH_NAMES = {
        "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    ///@}
    /// A4, the usual tuning reference.
    static const Pitch STANDARD_A;

    /// The pitch of that ordinal.
    constexpr explicit Pitch(std::int32_t ordinal) : _ordinal(ordinal) {}
    /// The pitch of a MIDI key number, as the C interface, live playing and MIDI files number
    /// keys: key 60 (middle C) is C4, ordinal 48; key 69 is A4.
    static constexpr Pitch fromMidiKey(int key) { return Pitch(key - MIDI_KEY_OF_C0); }
    /// The MIDI key number of C0, ordinal 0.
    static constexpr int MIDI_KEY_OF_C0 = 12;

    /// The pitch with ordinal pitchClass + 12 * octave; the class may lie outside 0..11.
    /// The ordinal is cut to 32 bits.
    static constexpr Pitch pitchAt(int pitchClass, int octave) {
        const std::int64_t ordinal = std::int64_t{pitchClass} + std::int64_t{PITCHES_PER_OCTAVE} * octave;
        return Pitch(static_cast<std::int32_t>(ordinal));
    }

    /// A plain integer is the ordinal ("60", "-5", "60x"); otherwise a note letter, at most one
    /// accidental ("#" or "b") and an octave number ("F#1", "Db4", "C-1"). A first character
    /// that is no note letter counts as class -1. Throws "Unrecognized octave: " + the rest of
    /// the text when no octave number follows.
    static Pitch pitchFromString(std::string_view text);

    /// Semitones from C0.
    constexpr int ordinal() const { return _ordinal; }
    /// 0 for C up to 11 for B.
    constexpr int pitchClass() const {
        return static_cast<int>(((_ordinal % 12) + 12) % 12);
    }
    /// The octave number, 4 for C4 to B4.
    constexpr int octave() const {
        return static_cast<int>((std::int64_t{_ordinal} - pitchClass()) / 12);
    }
    /// Always PITCHES_PER_OCTAVE.
    constexpr unsigned pitchesPerOctave() const { return PITCHES_PER_OCTAVE; }

    /// "[Pitch class=9 octave=4]"
    std::string toString() const;

    /// Pitches are equal when their ordinals are.
    friend constexpr bool operator==(Pitch a, Pitch b) = default;

private:
    std::int32_t _ordinal;
};

inline constexpr Pitch Pitch::STANDARD_A = Pitch::pitchAt(9, 4);

} // namespace halcyra
