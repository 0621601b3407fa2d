// The container a render's length needs, and a writer that never lets a header understate it.
// Files past 4 GiB are not written here: the decision is checked at its edges, and RF64 and the
// writer's bound on short files.
#include "halcyra/OutputFormat.h"
#include "halcyra/OutputTarget.h"
#include "halcyra/SoundFileWriter.h"
#include "formats/SoxFiles.h"
#include "support/Errors.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;
namespace fs = std::filesystem;

namespace {

// One row of the table. A bits or rate of 0 is passed on to forFile as it stands; the rows with
// bits 0 and no float come out as 16-bit. Frame counts are doubles so that one type holds counts
// past 32 bits and INFINITY, which stands for no bound. In a refused row the message must not be
// empty, as an empty string is found in any text and the check would then pass on anything.
struct SizeCase {
    const char* name;
    const char* file;
    int bits;
    bool isFloat;
    int rate;
    double frames;
    bool streaming;
    int major;           // the container chosen; 0: refused
    double maxFrames;    // what the writer then holds the file to
    const char* message; // part of the refusal
};

class OutputFormatSize : public testing::TestWithParam<SizeCase> {};

// Frames in an hour at 44,100 Hz, 158,760,000, so 12 hours are 1,905,120,000 frames, past the
// 1,073,740,799 a 16-bit stereo WAV may hold, and 4 hours are past AIFF's 536,869,887.
constexpr double HOUR = 3600 * 44100.0;

} // namespace

// Picks the format from the file name first, then sizes it for a stereo render of c.frames. The
// limits in the table hold for two channels: a 16-bit frame takes 4 bytes, a float frame 8, which
// halves the frames that fit.
TEST_P(OutputFormatSize, ChoosesAContainerWhoseHeaderHoldsTheLength) {
    const SizeCase& c = GetParam();
    const OutputFormat format = OutputFormat::forFile(c.file, c.bits, c.isFloat, c.rate);
    // A refused length has no sized format to look at, so the row ends after its message is
    // checked.
    if (c.major == 0) {
        EXPECT_NE(errorOf([&] { format.sizedFor(c.frames, 2, c.streaming, c.file); }).find(c.message),
                  std::string::npos)
            << errorOf([&] { format.sizedFor(c.frames, 2, c.streaming, c.file); });
        return;
    }
    const OutputFormat sized = format.sizedFor(c.frames, 2, c.streaming, c.file);
    EXPECT_EQ(sized.format & SF_FORMAT_TYPEMASK, c.major);
    // Changing the container must not change how samples are stored: a 16-bit WAV that becomes
    // RF64 stays 16-bit.
    EXPECT_EQ(sized.format & SF_FORMAT_SUBMASK, format.format & SF_FORMAT_SUBMASK);
    // Exact comparison of doubles works here: the bounds are whole numbers far below 2^53, and
    // INFINITY equals itself.
    EXPECT_EQ(sized.maxFrames, c.maxFrames);
    EXPECT_EQ(sized.label, format.label + (c.major == SF_FORMAT_RF64 ? " (RF64)" : ""));
}

// 16-bit stereo WAV: (2^32 - 1 - 4096) / 4 frames fit its RIFF sizes, 6.76 hours at 44,100 Hz.
INSTANTIATE_TEST_SUITE_P(
    Lengths, OutputFormatSize,
    testing::Values(
        SizeCase{"WavUpToItsSizes", "out.wav", 0, false, 0, 1073740799, false, SF_FORMAT_WAV, 1073740799, ""},
        SizeCase{"WavOneFrameMoreIsRf64", "out.wav", 0, false, 0, 1073740800, false, SF_FORMAT_RF64, INFINITY, ""},
        SizeCase{"TwelveHoursOfWav", "out.wav", 0, false, 0, 12 * HOUR, false, SF_FORMAT_RF64, INFINITY, ""},
        SizeCase{"FloatWavPastHalfTheFrames", "out.wav", 0, true, 0, 536870400, false, SF_FORMAT_RF64, INFINITY, ""},
        SizeCase{"WavToAPipeKeepsTheStreamingSizes", "out.wav", 0, false, 0, 12 * HOUR, true, SF_FORMAT_WAV, INFINITY,
                 ""},
        SizeCase{"AiffUpToItsSignedSizes", "out.aiff", 0, false, 0, 536869887, false, SF_FORMAT_AIFF, 536869887, ""},
        SizeCase{"AiffPastItsSizes", "out.aiff", 0, false, 0, 4 * HOUR, false, 0, 0,
                 "Cannot write out.aiff: 635040000 frames (4.0 hours at 44100 Hz) are more than the 536869887 that "
                 "16-bit AIFF can declare; write a .wav (RF64 past 4 GiB) or a .ogg instead."},
        SizeCase{"AiffThroughASpoolToo", "out.aiff", 24, false, 0, 4 * HOUR, true, 0, 0, "24-bit AIFF can declare"},
        SizeCase{"FlacWithinItsFrameCount", "out.flac", 24, false, 384000, 1e10, false, SF_FORMAT_FLAC,
                 68719476735.0, ""},
        SizeCase{"FlacPastItsFrameCount", "out.flac", 24, false, 384000, 7e10, false, 0, 0,
                 "are more than the 68719476735 that 24-bit FLAC can declare"},
        SizeCase{"OggHasNoBound", "out.ogg", 0, false, 0, 100 * HOUR, false, SF_FORMAT_OGG, INFINITY, ""}),
    [](const testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// Gives each test a directory of its own, made before the test body and removed with all it holds
// afterwards, also when an assertion ends the test early.
class SoundFileWriterFile : public testing::Test {
protected:
    // The random number in the name keeps test processes that run at the same time out of each
    // other's files.
    SoundFileWriterFile()
        : _dir(fs::temp_directory_path() / ("halcyra-writer-" + std::to_string(std::random_device()()))) {
        fs::create_directories(_dir);
    }
    ~SoundFileWriterFile() override { fs::remove_all(_dir); }

    // An empty name gives the directory itself, which the last test uses to look for leftovers.
    fs::path path(const std::string& name) const { return _dir / name; }

    // Frames of a ramp: value i / 1000 on both channels.
    static std::vector<float> ramp(std::size_t frames) {
        std::vector<float> values(2 * frames);
        // Samples are interleaved, so i / 2 is the frame and both channels get the same value. The
        // ramp starts again every 1000 frames: frame 1500 holds 500 / 1000 = 0.5.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i / 2 % 1000) / 1000.0f;
        return values;
    }

private:
    fs::path _dir;
};

TEST_F(SoundFileWriterFile, WritesRf64ThatLibsndfileAndSoxRead) {
    HALCYRA_REQUIRE_SOX();
    OutputFormat format = OutputFormat::forFile("out.wav", 16, false, 0);
    format.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16; // what sizedFor chooses past 4 GiB
    const std::string name = path("out.wav").string();
    {
        // The inner block ends the writer and the target before the file is opened for reading.
        OutputTarget target(name, {});
        SoundFileWriter writer(target, format, 2);
        const std::vector<float> values = ramp(3001);
        writer.write(values.data(), 1000);
        // The first write took 1000 frames, which are 2000 floats, so the rest starts at offset
        // 2000: 1000 + 2001 = 3001 frames. The frame count in the header must therefore add up
        // over several writes.
        writer.write(values.data() + 2000, 2001);
        // The writer finishes the file before the target commits it under its final name.
        writer.finish();
        target.commit();
    }
    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, 3001);
    std::vector<short> read(2 * 3001);
    EXPECT_EQ(sf_readf_short(file, read.data(), 3001), 3001);
    sf_close(file);
    // The left sample of frame 1500, which came with the second write: 0.5 * 32768 = 16384. A gap
    // or overlap between the two writes would shift the ramp and show here.
    EXPECT_EQ(read[2 * 1500], static_cast<short>(std::lround(0.5 * 32768)));
    EXPECT_EQ(std::system(("soxi -s " + name + " > " + path("soxi").string()).c_str()), 0);
    std::ifstream soxi(path("soxi"));
    // Starts at 0, so that empty output from soxi fails the comparison.
    long samples = 0;
    soxi >> samples;
    EXPECT_EQ(samples, 3001) << "sox reads the frame count from the ds64 chunk";
}

TEST_F(SoundFileWriterFile, AWritePastWhatTheHeaderCanDeclareFailsAndLeavesNoFile) {
    OutputFormat format = OutputFormat::forFile("out.wav", 16, false, 0);
    format.maxFrames = 1000; // as sizedFor sets it, small
    const std::string name = path("out.wav").string();
    const std::vector<float> values = ramp(600);
    {
        OutputTarget target(name, {});
        SoundFileWriter writer(target, format, 2);
        // 600 frames stay under the bound of 1000; the second write would bring the file to 1200
        // and must be refused.
        writer.write(values.data(), 600);
        EXPECT_EQ(errorOf([&] { writer.write(values.data(), 600); }),
                  "Cannot write " + name + ": the 16-bit WAV header can declare no more than 1000 frames.");
    }
    // The target left its block without a commit, so the directory must be as empty as it was
    // before.
    EXPECT_TRUE(fs::is_empty(path(""))) << "neither the file nor its temporary is left";
}
