#pragma once

// The halcyra program as the tests start it: directly, or through the emulator that runs the
// binaries of a cross build (HALCYRA_PROGRAM_LAUNCHER: its words, separated by spaces).

#include <sstream>
#include <string>
#include <vector>

namespace halcyra::test {

inline std::vector<std::string> programCommand() {
    std::vector<std::string> words;
    std::istringstream launcher(HALCYRA_PROGRAM_LAUNCHER);
    for (std::string word; launcher >> word;) words.push_back(word);
    words.push_back(std::string(HALCYRA_BINARY_DIR) + "/halcyra");
    return words;
}

// The same as the start of a shell command line.
inline std::string programCommandLine() {
    std::string line;
    for (const std::string& word : programCommand()) line += (line.empty() ? "" : " ") + word;
    return line;
}

} // namespace halcyra::test
