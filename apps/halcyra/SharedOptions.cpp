/*
 * Declares on a CLI11 command the options that several commands share, each bound to a field of
 * one SharedOptions object. Parsing stores a given option's text in its field and otherwise leaves
 * the initial value. The object must therefore outlive the parse, and tuningMode() and
 * interpolationMode() reflect the user's choice only after it.
 */
#include "halcyra/SharedOptions.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace halcyra {

void SharedOptions::addInstrument(CLI::App& command) {
    // No check is attached, so a built-in name and a path are taken alike, and the field stays
    // empty when the option is not given.
    command.add_option("--instrument", instrument,
                       "A built-in instrument, grand (the default: thirty recordings) or piano (eleven), or an "
                       "instrument specification document whose uris name recordings beside it (WAV, FLAC, Ogg Vorbis; default: "
                       "$HALCYRA_INSTRUMENT, else grand)")
        ->type_name("grand|piano|SPEC.xml");
    command
        .add_option("--tuning", tuning,
                    "How the instrument's keys are tuned: equal (equal temperament) or stretched (octaves "
                    "stretched as a tuner stretches a piano's: about 30 cents flat at A0 and 30 sharp at C8, A4 "
                    "unchanged)")
        ->check(CLI::IsMember({"equal", "stretched"}))
        ->capture_default_str()
        ->type_name("TUNING");
}

void SharedOptions::addInterpolation(CLI::App& command) {
    command
        .add_option("--interpolation", interpolation,
                    "How recordings are read between their frames: sinc (cleanest), cubic, linear (fastest)")
        ->check(CLI::IsMember({"sinc", "cubic", "linear"}))
        ->capture_default_str()
        ->type_name("READ");
}

void SharedOptions::addDevice(CLI::App& command) {
    command.add_option("--device", device,
                       "Output device by its index or (part of) its name, as halcyra devices lists them (default: "
                       "the system's default device)")
        ->type_name("NAME|INDEX");
}

void SharedOptions::addVerbose(CLI::App& command) {
    command.add_flag("--verbose", verbose, "Also show what the sound systems (ALSA, JACK) report");
}

void SharedOptions::addQuiet(CLI::App& command) {
    command.add_flag("-q,--quiet", quiet, "Print nothing but errors (and the JSON that --json asks for)");
}

void SharedOptions::addJson(CLI::App& command, const std::string& what) {
    command.add_flag("--json", json, "Print " + what + " as one JSON object on standard output");
}

// To CLI11 an empty string from a validator means accepted, other text is the error. std::stod
// stops where the number ends, so "3dB" gives 3 with used at 1 of 3 characters and is refused.
// Text without a number, or with one out of range, makes it throw, which ends in the same message.
CLI::Validator SharedOptions::numberWhere(bool (*accept)(double), const std::string& rule) {
    return CLI::Validator(
        [accept, rule](const std::string& text) {
            try {
                std::size_t used = 0;
                const double x = std::stod(text, &used);
                return used == text.size() && accept(x) ? std::string() : "must be " + rule;
            } catch (...) {
                return "must be " + rule;
            }
        },
        "");
}

// The caller's variable is bound by reference and must live until parsing ends; its value at this
// call is the default that the help shows. std::stod also reads "nan" and "inf", which the check
// refuses.
void SharedOptions::addGain(CLI::App& command, double& decibels, const std::string& what) {
    command.add_option("--gain", decibels, what)
        ->check(numberWhere([](double x) { return std::isfinite(x) && std::fabs(x) <= 100; },
                            "a number of decibels from -100 to 100"))
        ->capture_default_str()
        ->type_name("DB");
}

Tuning SharedOptions::tuningMode() const { return tuningNamed(tuning).value_or(Tuning::EQUAL); }

// Anything but linear and cubic, so also the initial "sinc", gives Sinc.
Interpolation SharedOptions::interpolationMode() const {
    if (interpolation == "linear") return Interpolation::Linear;
    if (interpolation == "cubic") return Interpolation::Cubic;
    return Interpolation::Sinc;
}

} // namespace halcyra
