#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include "formats/SoxFiles.h"

#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halcyra;
using namespace halcyra::test;

namespace {

struct SoxCase {
    const char* name;
    int bits;
    int channels;
    int rate;
};

std::string soxFormat(const SoxCase& c) {
    return "-r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
           (c.bits == 8 ? " -e unsigned-integer" : " -e signed-integer") + " -t wavpcm";
}

// Every value of our decoding equals libsndfile's, rounded to a float.
void expectSameAsSndfile(const Sample& ours, const Decoded& reference) {
    ASSERT_EQ(ours.descriptor().rate(), static_cast<std::uint32_t>(reference.info.samplerate));
    ASSERT_EQ(ours.descriptor().channels(), static_cast<std::uint32_t>(reference.info.channels));
    ASSERT_EQ(ours.frameCount(), static_cast<double>(reference.info.frames));
    ByteArray floats;
    ours.writeBytes(floats);
    floats.setPosition(0);
    floats.setEndian(Endian::Little);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < reference.values.size(); ++i) {
        const float value = floats.readFloat();
        if (value != static_cast<float>(reference.values[i]) && mismatches++ < 5) {
            ADD_FAILURE() << "value " << i << ": ours " << value << ", libsndfile " << reference.values[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

std::unique_ptr<Sample> decodeFile(const std::filesystem::path& path) {
    ByteArray bytes(readFile(path));
    return WaveFile::createSample(bytes);
}

// Inserts chunks between a sox file's format chunk (always 16 bytes with wavpcm) and the rest.
std::vector<std::uint8_t> withChunksAfterFormat(std::vector<std::uint8_t> file, const std::vector<std::uint8_t>& chunks) {
    file.insert(file.begin() + 36, chunks.begin(), chunks.end());
    const auto riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    return file;
}

void appendChunk(std::vector<std::uint8_t>& out, const std::string& id, const std::string& body) {
    out.insert(out.end(), id.begin(), id.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

} // namespace

class WaveFileAgainstSox : public ::testing::TestWithParam<SoxCase> {};

TEST_P(WaveFileAgainstSox, DecodesEveryValueAsLibsndfileDoes) {
    HALCYRA_REQUIRE_SOX();
    const SoxCase& c = GetParam();
    // Noise reaches every part of the value range, a sweep adds full-scale peaks.
    const auto path = runSox("-n " + soxFormat(c), std::string(c.name) + ".wav",
                             "synth 0.05 whitenoise synth 0.05 sine amod 100-5000 gain -n");
    auto ours = decodeFile(path);
    ASSERT_TRUE(ours);
    const Decoded reference = decodeWithSndfile(path);
    EXPECT_EQ(reference.info.format, SF_FORMAT_WAV | (c.bits == 8 ? SF_FORMAT_PCM_U8 : c.bits == 16 ? SF_FORMAT_PCM_16
                                                                                  : c.bits == 24 ? SF_FORMAT_PCM_24
                                                                                                 : SF_FORMAT_PCM_32));
    expectSameAsSndfile(*ours, reference);
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveFileAgainstSox,
                         ::testing::Values(SoxCase{"u8_mono_8000", 8, 1, 8000}, SoxCase{"u8_stereo_22050", 8, 2, 22050},
                                           SoxCase{"s16_mono_44100", 16, 1, 44100},
                                           SoxCase{"s16_stereo_48000", 16, 2, 48000},
                                           SoxCase{"s24_mono_96000", 24, 1, 96000},
                                           SoxCase{"s24_stereo_44100", 24, 2, 44100},
                                           SoxCase{"s32_stereo_11025", 32, 2, 11025},
                                           SoxCase{"s32_mono_32000", 32, 1, 32000},
                                           SoxCase{"s16_quad_44100", 16, 4, 44100},
                                           SoxCase{"s24_six_48000", 24, 6, 48000}),
                         [](const ::testing::TestParamInfo<SoxCase>& p) { return std::string(p.param.name); });

TEST(WaveFileInterop, SkipsChunksThatLibsndfileAlsoSkips) {
    HALCYRA_REQUIRE_SOX();
    const auto plain = runSox("-n -r 22050 -c 2 -b 16 -t wavpcm", "plain.wav", "synth 0.02 whitenoise");
    std::vector<std::uint8_t> chunks;
    appendChunk(chunks, "LIST", std::string("INFOICMT\x05\0\0\0note\0", 17)); // odd size: a pad byte follows
    appendChunk(chunks, "smpl", std::string(36, '\0'));
    appendChunk(chunks, "inst", std::string(7, '\x01'));
    const auto spliced = soxDirectory() / "spliced.wav";
    writeFile(spliced, withChunksAfterFormat(readFile(plain), chunks));

    auto ours = decodeFile(spliced);
    ASSERT_TRUE(ours);
    const Decoded reference = decodeWithSndfile(spliced);
    expectSameAsSndfile(*ours, reference);
    expectSameAsSndfile(*decodeFile(plain), reference);
}

TEST(WaveFileInterop, RefusesTheExtensibleLayoutThatSoxWritesForWideValues) {
    HALCYRA_REQUIRE_SOX();
    const auto path = runSox("-n -r 44100 -c 2 -b 24 -t wav", "extensible.wav", "synth 0.01 sine 440");
    ByteArray bytes(readFile(path));
    EXPECT_EQ(errorOf([&] { WaveFile::createSample(bytes); }), "Cannot handle compressed WAV data");
}

TEST(WaveFileInterop, LibsndfileReadsWhatOurWriterWrites) {
    for (const AudioDescriptor d : {AudioDescriptor(44100, 2), AudioDescriptor(22050, 1), AudioDescriptor(48000, 3)}) {
        const double frames = 1001;
        Sample s(d, frames);
        for (std::uint32_t c = 0; c < d.channels(); ++c) {
            std::vector<double> v(static_cast<std::size_t>(frames));
            for (std::size_t f = 0; f < v.size(); ++f) v[f] = 1.2 * std::sin(0.01 * static_cast<double>(f * (c + 1)));
            s.commitSlice(v, static_cast<int>(c), 0); // beyond full scale at the peaks: clipped
        }
        ByteArray file = WaveFile::writeSampleToWavFile(s);
        const auto path = soxDirectory() / ("ours_" + std::to_string(d.rate()) + "_" + std::to_string(d.channels()) + ".wav");
        writeFile(path, std::vector<std::uint8_t>(file.data(), file.data() + file.length()));

        const Decoded reference = decodeWithSndfile(path);
        EXPECT_EQ(reference.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(reference.info.samplerate, static_cast<int>(d.rate()));
        EXPECT_EQ(reference.info.channels, static_cast<int>(d.channels()));
        ASSERT_EQ(reference.info.frames, 1001);
        for (std::uint32_t c = 0; c < d.channels(); ++c) {
            const auto ch = s.getChannelSlice(static_cast<int>(c), 0, frames);
            for (std::size_t f = 0; f < ch.size(); ++f) {
                const double expected = std::clamp(std::round(static_cast<double>(static_cast<float>(ch[f])) * 32768.0), -32768.0, 32767.0) / 32768.0;
                ASSERT_EQ(reference.values[f * d.channels() + c], expected) << "frame " << f << " channel " << c;
            }
        }
    }
}

TEST(WaveFileInterop, LibsndfileReadsRawPcmWrappedByOurWriter) {
    // 24-bit mono PCM of odd length: a zero pad byte joins the data, libsndfile reads 3 values.
    ByteArray pcm(std::vector<std::uint8_t>{0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80});
    ByteArray out;
    WaveFile::writeBytesToWavFile(out, pcm, 96000, 1, 24);
    const auto path = soxDirectory() / "raw24.wav";
    writeFile(path, std::vector<std::uint8_t>(out.data(), out.data() + out.length()));
    const Decoded reference = decodeWithSndfile(path);
    EXPECT_EQ(reference.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(reference.info.samplerate, 96000);
    ASSERT_EQ(reference.values.size(), 3u);
    EXPECT_EQ(reference.values[0], 0.5);
    EXPECT_EQ(reference.values[1], -1.0 / 8388608);
    EXPECT_EQ(reference.values[2], -1.0);
}

TEST(WaveFileInterop, SixteenBitFileReadAndWrittenKeepsEveryPcmValue) {
    HALCYRA_REQUIRE_SOX();
    const auto path = runSox("-n -r 44100 -c 2 -b 16 -t wavpcm", "roundtrip.wav",
                             "synth 0.1 whitenoise synth 0.1 sine amod 50-15000 gain -n");
    const std::vector<std::uint8_t> original = readFile(path);
    ByteArray bytes(original);
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    ByteArray written = WaveFile::writeSampleToWavFile(*s);
    // sox's file is our 44-byte layout too: the two files are identical byte for byte.
    ASSERT_EQ(written.length(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), written.data()));
}
