#pragma once

#include "halcyra3/utils/Error.h"
#include "music/Pitch.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace halcyra {

class SampledInstrument;

/// A value of an instrument document that is refused: the message names the element ("<gain>:
/// ..." or "<loopStart> of zone 2: ...") and the fault; offset() is where the element starts
/// in the document's text, so that a reader holding the text can say on which line.
class DocumentFault : public Error {
public:
    DocumentFault(const pugi::xml_node& element, const std::string& message);
    DocumentFault(std::ptrdiff_t offset, const std::string& message);

    /// Byte offset of the element in the document's text (0 when unknown).
    std::ptrdiff_t offset() const { return _offset; }
    /// The line (1 on) of that offset in the document's text.
    static std::size_t lineOf(std::string_view text, std::ptrdiff_t offset);

private:
    std::ptrdiff_t _offset;
};

/// The strict reading of an instrument document's values, as the loader applies it to the
/// elements a richer piano adds to the root (the older elements keep their lenient reading) and
/// as the halcyra program applies it to every element before anything is built. Each fault is a
/// DocumentFault.
class DocumentValues {
public:
    /// Decibels a brightness shelf (at the velocity furthest from the recorded one), a release
    /// sound's or the sympathetic strings' level may reach either way: a thousand times the
    /// note's level up, inaudible down.
    static constexpr double MAX_ADDED_DECIBELS = 60;

    /// A number element as the document gives it.
    struct Number {
        std::string element;   ///< its name for messages (elementName)
        std::ptrdiff_t offset; ///< where it starts (its parent's start when it is absent)
        double value;
    };

    /// "<loopStart> of zone 2" for zone 2, "<release>" for the root (zone 0): the element a
    /// message is about.
    static std::string elementName(std::string_view name, std::size_t zone);

    /// The element's whole text, white space around it aside, as a finite number (a whole
    /// number when `whole`); `absent` when the element is missing. "12abc" is refused where the
    /// lenient reading would take 12, "abc" where it would take 0 or not-a-number.
    static Number number(const pugi::xml_node& parent, const char* name, std::size_t zone, bool whole,
                         double absent);
    /// Refuses a number: "<name>: VALUE why".
    [[noreturn]] static void refuse(const Number& number, const std::string& why);

    /// The element's text as a pitch (Pitch::pitchFromString), refused with a hint otherwise.
    static Pitch pitch(const pugi::xml_node& parent, const char* name, std::size_t zone);

    /// Reads what a richer piano's document adds to the root into the instrument, refusing a
    /// value that would be taken wrongly or sound wrong: a recordedVelocity outside 0..127;
    /// velocityBrightness, softPedalBrightness, releaseGain and pedalResonance that are not
    /// numbers or reach past MAX_ADDED_DECIBELS either way (velocityBrightness at the velocity
    /// furthest from the recorded one); a halfPedal other than 0 or 1; a damperHighPitch that is
    /// not a pitch. Absent elements leave the instrument's own values.
    static void readAdditions(const pugi::xml_node& root, SampledInstrument& instrument);
    /// A zone's release sound: none (empty) without a releaseUri element; an element naming no
    /// file is refused.
    static std::string releaseName(const pugi::xml_node& zone, std::size_t index);
};

} // namespace halcyra
