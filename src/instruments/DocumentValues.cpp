/*
 * Reads elements of an instrument document strictly and turns a bad value into a DocumentFault
 * that carries a byte offset. number() and pitch() look up a child by name, convert its text and
 * throw with a message built on elementName(); refuse() does the same for a number that parsed but
 * breaks a range. readAdditions() puts the root's extra elements through them and writes to the
 * instrument last. The offset becomes a line number later, when a caller that still holds the text
 * passes it to lineOf().
 */
#include "instruments/DocumentValues.h"

#include "halcyra3/utils/CompactNumber.h"
#include "instruments/SampledInstrument.h"
#include "music/LenientNumber.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace halcyra {

DocumentFault::DocumentFault(const pugi::xml_node& element, const std::string& message)
    : DocumentFault(element.offset_debug(), message) {}

// pugixml gives -1 for an offset it cannot tell, so negative values become 0.
DocumentFault::DocumentFault(std::ptrdiff_t offset, const std::string& message)
    : Error(message), _offset(std::max<std::ptrdiff_t>(0, offset)) {}

std::size_t DocumentFault::lineOf(std::string_view text, std::ptrdiff_t offset) {
    const std::size_t end = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, offset)), text.size());
    const auto before = text.substr(0, end);
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

std::string DocumentValues::elementName(std::string_view name, std::size_t zone) {
    return "<" + std::string(name) + ">" + (zone > 0 ? " of zone " + std::to_string(zone) : "");
}

DocumentValues::Number DocumentValues::number(const pugi::xml_node& parent, const char* name, std::size_t zone,
                                              bool whole, double absent) {
    const pugi::xml_node node = parent.child(name);
    // Returns before any parsing, so `absent` is not tested for being whole. The parent's offset
    // gives refuse() a place to point at when a default fails a range.
    if (!node) return {elementName(name, zone), std::max<std::ptrdiff_t>(0, parent.offset_debug()), absent};
    std::string_view text = node.child_value();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    const std::optional<double> value = parseDecimal(text);
    // `whole` tests the value, not the spelling: 2.5 differs from its truncation 2 and is refused.
    if (!value || (whole && std::trunc(*value) != *value)) {
        throw DocumentFault(node, elementName(name, zone) + ": \"" + node.child_value() + "\" is not " +
                                      (whole ? "a whole number." : "a number."));
    }
    return {elementName(name, zone), node.offset_debug(), *value};
}

void DocumentValues::refuse(const Number& number, const std::string& why) {
    throw DocumentFault(number.offset, number.element + ": " + compactNumber(number.value) + " " + why);
}

Pitch DocumentValues::pitch(const pugi::xml_node& parent, const char* name, std::size_t zone) {
    const pugi::xml_node element = parent.child(name);
    const std::string text = element.child_value();
    try {
        return Pitch::pitchFromString(text);
    } catch (const Error& e) {
        // A missing element has no offset of its own, so its fault points at the parent.
        throw DocumentFault(element ? element : parent, elementName(name, zone) + ": \"" + text +
                                                            "\" is not a pitch such as C4, F#1, Db4 or a number (" +
                                                            e.what() + ").");
    }
}

void DocumentValues::readAdditions(const pugi::xml_node& root, SampledInstrument& instrument) {
    const double most = MAX_ADDED_DECIBELS;
    const std::string limit = "more than " + compactNumber(most) + " dB either way.";
    const Number recorded = number(root, "recordedVelocity", 0, false, instrument.recordedVelocity);
    if (!(recorded.value >= 0 && recorded.value <= 127)) refuse(recorded, "is not a velocity (0 to 127).");
    const Number perStep = number(root, "velocityBrightness", 0, false, instrument.velocityBrightness);
    // With a recorded velocity of 100, 100 >= 27 makes velocity 0 the far end: 0.5 dB a step
    // reaches 50 dB and passes, 0.7 reaches 70 and is refused. At 40 the far end is 127, 87 steps
    // away.
    const bool fromZero = recorded.value >= 127 - recorded.value; // the velocity furthest from the recorded one
    const double widest = std::fabs(perStep.value) * (fromZero ? recorded.value : 127 - recorded.value);
    if (widest > most) {
        refuse(perStep, "dB a velocity step changes the brightness of a note at velocity " +
                            std::string(fromZero ? "0" : "127") + " by " + compactNumber(widest) + " dB, " + limit);
    }
    const Number softPedal = number(root, "softPedalBrightness", 0, false, instrument.softPedalBrightness);
    const Number releaseGain = number(root, "releaseGain", 0, false, instrument.releaseGain);
    // 0 fills in for an unset optional during the range check. The assignment below depends on the
    // element being there, so an unset value stays unset.
    const Number resonance = number(root, "pedalResonance", 0, false, instrument.pedalResonance.value_or(0));
    for (const Number* level : {&softPedal, &releaseGain, &resonance}) {
        if (std::fabs(level->value) > most) refuse(*level, "dB is " + limit);
    }
    const Number halfPedal = number(root, "halfPedal", 0, true, instrument.halfPedal ? 1 : 0);
    if (halfPedal.value != 0 && halfPedal.value != 1) refuse(halfPedal, "is neither 0 (off) nor 1 (on).");
    std::optional<Pitch> damperHighPitch = instrument.damperHighPitch;
    // pitch() has no default to return, so a missing element must not reach it.
    if (root.child("damperHighPitch")) damperHighPitch = pitch(root, "damperHighPitch", 0);

    // All read: the instrument changes only when every value holds.
    instrument.recordedVelocity = recorded.value;
    instrument.velocityBrightness = perStep.value;
    instrument.softPedalBrightness = softPedal.value;
    instrument.releaseGain = releaseGain.value;
    if (root.child("pedalResonance")) instrument.pedalResonance = resonance.value;
    instrument.halfPedal = halfPedal.value == 1;
    instrument.damperHighPitch = damperHighPitch;
}

std::string DocumentValues::releaseName(const pugi::xml_node& zone, std::size_t index) {
    const pugi::xml_node element = zone.child("releaseUri");
    const std::string name = element.child_value();
    // A missing element also reads as empty text, so the element itself is tested to tell "no
    // release sound" from a blank name.
    if (element && name.empty()) {
        throw DocumentFault(element, elementName("releaseUri", index) +
                                         ": \"\" names no file: give the name of the zone's release sound, or leave "
                                         "the element out.");
    }
    return name;
}

} // namespace halcyra
