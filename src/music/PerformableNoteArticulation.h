#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace halcyra {

/// How a note is played, named by open text; the constants are the named values. Articulations
/// are compared by their text, never by identity.
class PerformableNoteArticulation {
public:
    /// The named articulation values.
    ///@{
    static constexpr std::string_view NORMAL = "normal";
    static constexpr std::string_view LEGATO = "legato";
    static constexpr std::string_view STACCATO = "staccato";
    static constexpr std::string_view STACCATISSIMO = "staccatissimo";
    static constexpr std::string_view TENUTO = "tenuto";
    static constexpr std::string_view MARCATO = "marcato";
    static constexpr std::string_view MARTELLATO = "martellato";
    static constexpr std::string_view FERMATA = "fermata";
    static constexpr std::string_view PIZZICATO = "pizzicato";
    static constexpr std::string_view SPICCATO = "spiccato";
    static constexpr std::string_view UP_BOW = "upBow";
    static constexpr std::string_view DOWN_BOW = "downBow";
    static constexpr std::string_view HARMONIC = "harmonic";
    static constexpr std::string_view MUTED = "muted";
    static constexpr std::string_view HAMMER_ON = "hammerOn";
    static constexpr std::string_view PULL_OFF = "pullOff";
    static constexpr std::string_view OPEN_HAT = "openHat";
    static constexpr std::string_view CLOSED_HAT = "closedHat";
    ///@}

    /// The articulation's text, e.g. "staccato".
    std::string value;

    /// An articulation of the given text.
    explicit PerformableNoteArticulation(std::string_view value_ = NORMAL) : value(value_) {}

    /// The one instance every new note starts with. Changing its value changes the articulation
    /// of every note still holding it. Made on first use, so notes built during static
    /// initialisation get it too.
    static const std::shared_ptr<PerformableNoteArticulation>& normal();

    /// Articulations are equal when their texts are.
    friend bool operator==(const PerformableNoteArticulation& a, const PerformableNoteArticulation& b) {
        return a.value == b.value;
    }
    /// Whether the articulation's text is `text`.
    friend bool operator==(const PerformableNoteArticulation& a, std::string_view text) { return a.value == text; }
};

using PerformableNoteArticulationPtr = std::shared_ptr<PerformableNoteArticulation>;

} // namespace halcyra
