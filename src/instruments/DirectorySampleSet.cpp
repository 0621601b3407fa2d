#include "instruments/DirectorySampleSet.h"

#include "halcyra3/utils/Error.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace halcyra {
namespace {

bool staysInside(const std::filesystem::path& relative) {
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        return false;
    }
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

ByteArray DirectorySampleSet::getWavSampleBytes(const std::string& name) const {
    const std::filesystem::path relative(name);
    if (!staysInside(relative)) {
        throw Error("Recording name must stay inside the instrument's directory: \"" + name + "\".");
    }
    const std::filesystem::path path = _directory / relative;
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        throw Error("No recording named \"" + name + "\" in " + _directory.string() + ".");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        throw Error("Cannot read the recording \"" + name + "\" in " + _directory.string() + ".");
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw Error("Cannot read the recording \"" + name + "\" in " + _directory.string() + ".");
    }
    return ByteArray(std::move(bytes));
}

} // namespace halcyra
