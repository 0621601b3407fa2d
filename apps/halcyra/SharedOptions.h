#pragma once

#include "halcyra3/kernel/Kernel.h"
#include "music/Tuning.h"

#include <string>

namespace CLI {
class App;
class Validator;
}

namespace halcyra {

// The options several commands take, each defined here once so that every command that takes
// one spells, explains and checks it alike. Only one command runs, so one set of values serves
// them all.
struct SharedOptions {
    std::string instrument;            // an instrument specification document; empty: the built-in piano
    std::string tuning = "equal";      // how the instrument's keys are tuned
    std::string interpolation = "sinc";
    std::string device;                // a device's index or (part of) its name; empty: the default
    bool quiet = false;
    bool json = false;
    bool verbose = false;

    // --instrument SPEC.xml, and --tuning equal|stretched for it
    void addInstrument(CLI::App& command);
    // --interpolation sinc|cubic|linear
    void addInterpolation(CLI::App& command);
    // --device NAME|INDEX
    void addDevice(CLI::App& command);
    // --verbose: what the sound systems report
    void addVerbose(CLI::App& command);
    // -q/--quiet
    void addQuiet(CLI::App& command);
    // --json; `what`: what the object holds ("the summary", "the list")
    void addJson(CLI::App& command, const std::string& what);

    Interpolation interpolationMode() const;
    Tuning tuningMode() const;

    // --gain DB (-100 to 100) into `decibels`, explained by `what`.
    static void addGain(CLI::App& command, double& decibels, const std::string& what);

    // A check of a number option: the whole text a number that `accept`s, else "must be RULE".
    static CLI::Validator numberWhere(bool (*accept)(double), const std::string& rule);
};

} // namespace halcyra
