#pragma once

// Sound files made at test time by Debian's sox (an implementation independent of ours), in a
// temporary directory of the test run, and read back with libsndfile for reference values.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace halcyra::test {

inline bool soxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// sox is part of the test setup (tools/setup.sh): a missing sox is a failure, not a skip.
#define HALCYRA_REQUIRE_SOX()                                                                          \
    ASSERT_TRUE(::halcyra::test::soxInstalled())                                                       \
        << "sox is not installed; run tools/setup.sh (Debian packages sox and libsox-fmt-all)"

// A directory of this test run, removed when the run ends.
inline std::filesystem::path soxDirectory() {
    struct Directory {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("halcyra-sox-" + std::to_string(::getpid()));
        Directory() { std::filesystem::create_directories(path); }
        ~Directory() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory dir;
    return dir.path;
}

// sox [input and output format] <file> [effects]: the file is made in soxDirectory(). The
// effects must give the input a length ("synth 0.1 ...").
inline std::filesystem::path runSox(const std::string& format, const std::string& outputName,
                                    const std::string& effects) {
    const auto path = soxDirectory() / outputName;
    const std::string command = "sox -D " + format + " '" + path.string() + "' " + effects + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What libsndfile decodes from a file: its header and every value, normalised to full scale 1.
struct Decoded {
    SF_INFO info{};
    std::vector<double> values; // interleaved
};

inline Decoded decodeWithSndfile(const std::filesystem::path& path) {
    Decoded d;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
    if (!f) {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return d;
    }
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    d.values.resize(static_cast<std::size_t>(d.info.frames) * static_cast<std::size_t>(d.info.channels));
    const sf_count_t read = sf_readf_double(f, d.values.data(), d.info.frames);
    EXPECT_EQ(read, d.info.frames);
    sf_close(f);
    return d;
}

} // namespace halcyra::test
