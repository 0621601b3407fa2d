/*
 * Checks WaveFile against two other implementations, sox and libsndfile. The parameterised tests
 * let one of these tools write a file, confirm that it has the layout the case is about, then
 * decode it with both WaveFile and libsndfile and compare the results value by value as floats.
 * Other tests splice extra chunks into a file, expect an error for formats that WaveFile refuses,
 * or let libsndfile read what WaveFile wrote. The files pass through the disk, so each one must be
 * complete and closed before a decoder opens it.
 */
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

// The name serves both as the file name and as the suffix of the gtest case name, so it must be
// unique in the suite and hold nothing but letters, digits and underscores.
struct SoxCase {
    const char* name;
    int bits;
    int channels;
    int rate;
};

// WAV stores 8-bit values unsigned and wider integers signed, hence the switch of encoding at 8
// bits. The type wavpcm makes sox write the plain 16-byte format chunk even where it would
// otherwise choose the extensible one, as for 24 bits.
std::string soxFormat(const SoxCase& c) {
    return "-r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
           (c.bits == 8 ? " -e unsigned-integer" : " -e signed-integer") + " -t wavpcm";
}

// Every value of our decoding equals libsndfile's, rounded to a float.
void expectSameAsSndfile(const Sample& ours, const Decoded& reference) {
    // The shape must agree before the values are compared: with another channel or frame count,
    // index i would mean a different value on each side. ASSERT leaves this helper only, not the
    // test that called it.
    ASSERT_EQ(ours.descriptor().rate(), static_cast<std::uint32_t>(reference.info.samplerate));
    ASSERT_EQ(ours.descriptor().channels(), static_cast<std::uint32_t>(reference.info.channels));
    ASSERT_EQ(ours.frameCount(), static_cast<double>(reference.info.frames));
    ByteArray floats;
    ours.writeBytes(floats);
    // Writing leaves the position behind the last float, so it goes back to the start, and the
    // byte order is set to that of the written floats before reading.
    floats.setPosition(0);
    floats.setEndian(Endian::Little);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < reference.values.size(); ++i) {
        const float value = floats.readFloat();
        // The reference is narrowed to float because a float cannot hold every 32-bit integer
        // value: 2147483647 / 2147483648 becomes 1.0f. The counter sits behind the &&, so it grows
        // on mismatches alone; the first five are printed and the rest are just counted, which
        // keeps a broken decoder from flooding the log.
        if (value != static_cast<float>(reference.values[i]) && mismatches++ < 5) {
            ADD_FAILURE() << "value " << i << ": ours " << value << ", libsndfile " << reference.values[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Gives null when the file has no data chunk; a malformed file raises an error instead.
std::unique_ptr<Sample> decodeFile(const std::filesystem::path& path) {
    ByteArray bytes(readFile(path));
    return WaveFile::createSample(bytes);
}

// Inserts chunks between a sox file's format chunk (always 16 bytes with wavpcm) and the rest.
std::vector<std::uint8_t> withChunksAfterFormat(std::vector<std::uint8_t> file, const std::vector<std::uint8_t>& chunks) {
    // Offset 36 is the 12-byte RIFF header plus the 8-byte chunk header and 16 bytes of format.
    // With a longer format chunk the insertion would land inside it.
    file.insert(file.begin() + 36, chunks.begin(), chunks.end());
    // The RIFF size counts all that follows its own field, hence minus 8. It has to grow with the
    // inserted chunks, because the reader stops at the end it declares and would miss the tail of
    // the data.
    const auto riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    return file;
}

// The id must have four characters. The size is stored little-endian and leaves out the pad byte:
// a body of 7 bytes is declared as 7 but takes 8 + 7 + 1 = 16 bytes in the file.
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
    // Makes sure the file has the width the case asks for; otherwise both decoders could agree on
    // a file that tests something else. Widths other than 8, 16 and 24 fall through to 32 bits.
    EXPECT_EQ(reference.info.format, SF_FORMAT_WAV | (c.bits == 8 ? SF_FORMAT_PCM_U8 : c.bits == 16 ? SF_FORMAT_PCM_16
                                                                                  : c.bits == 24 ? SF_FORMAT_PCM_24
                                                                                                 : SF_FORMAT_PCM_32));
    expectSameAsSndfile(*ours, reference);
}

// Covers the four integer widths with one to six channels. The lambda turns the case name into the
// test name, so a failure shows the layout instead of an index.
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

// Puts three chunks between format and data, two of them with odd sizes. They add 26 + 44 + 16 =
// 86 bytes, and a reader that forgets a pad byte would look for the next chunk id one byte too
// early.
TEST(WaveFileInterop, SkipsChunksThatLibsndfileAlsoSkips) {
    HALCYRA_REQUIRE_SOX();
    const auto plain = runSox("-n -r 22050 -c 2 -b 16 -t wavpcm", "plain.wav", "synth 0.02 whitenoise");
    std::vector<std::uint8_t> chunks;
    // The explicit length 17 is needed because the text contains zero bytes; without it the string
    // would end at the first one.
    appendChunk(chunks, "LIST", std::string("INFOICMT\x05\0\0\0note\0", 17)); // odd size: a pad byte follows
    appendChunk(chunks, "smpl", std::string(36, '\0'));
    appendChunk(chunks, "inst", std::string(7, '\x01'));
    const auto spliced = soxDirectory() / "spliced.wav";
    writeFile(spliced, withChunksAfterFormat(readFile(plain), chunks));

    auto ours = decodeFile(spliced);
    ASSERT_TRUE(ours);
    const Decoded reference = decodeWithSndfile(spliced);
    expectSameAsSndfile(*ours, reference);
    // The plain file is held against the reference of the spliced one, which shows that the extra
    // chunks change nothing in the decoded audio.
    expectSameAsSndfile(*decodeFile(plain), reference);
}

// Expects the format chunk to come first, so that its tag lies at offset 12 + 8 = 20, low byte
// first: FE FF gives 0xFFFE. A file too short to hold the tag gives 0, which matches no case.
std::uint32_t formatTagOf(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    return file.size() < 22 ? 0 : file[20] | file[21] << 8u;
}

// The headers sox writes with "-t wav": WAVE_FORMAT_EXTENSIBLE for values wider than 16 bits
// or more than two channels, format 3 for floats (libsndfile writes the extensible float below).
struct SoxHeaderCase {
    const char* name;
    // The sox options for rate, channels, width and encoding; the test adds the file type.
    const char* format;
    // The format tag that sox is expected to choose by itself for these options.
    std::uint32_t tag;
};

class WaveFileAgainstSoxHeaders : public ::testing::TestWithParam<SoxHeaderCase> {};

TEST_P(WaveFileAgainstSoxHeaders, DecodesEveryValueAsLibsndfileDoes) {
    HALCYRA_REQUIRE_SOX();
    const SoxHeaderCase& c = GetParam();
    const auto path = runSox(std::string("-n ") + c.format + " -t wav", std::string(c.name) + ".wav",
                             "synth 0.05 whitenoise synth 0.05 sine amod 100-5000 gain -n");
    // The tag is sox's choice, so it is checked first: a plain header here would still decode well
    // and leave the extensible path untested.
    ASSERT_EQ(formatTagOf(path), c.tag) << "sox wrote another header than this case is about";
    auto ours = decodeFile(path);
    ASSERT_TRUE(ours);
    expectSameAsSndfile(*ours, decodeWithSndfile(path));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, WaveFileAgainstSoxHeaders,
    ::testing::Values(SoxHeaderCase{"ext_u8_three", "-r 8000 -c 3 -b 8 -e unsigned-integer", 0xFFFE},
                      SoxHeaderCase{"ext_s16_quad", "-r 44100 -c 4 -b 16 -e signed-integer", 0xFFFE},
                      SoxHeaderCase{"ext_s24_stereo", "-r 44100 -c 2 -b 24 -e signed-integer", 0xFFFE},
                      SoxHeaderCase{"ext_s32_mono", "-r 48000 -c 1 -b 32 -e signed-integer", 0xFFFE},
                      SoxHeaderCase{"float_stereo", "-r 44100 -c 2 -b 32 -e floating-point", 3},
                      SoxHeaderCase{"float_mono", "-r 22050 -c 1 -b 32 -e floating-point", 3},
                      SoxHeaderCase{"float_six", "-r 48000 -c 6 -b 32 -e floating-point", 3}),
    [](const ::testing::TestParamInfo<SoxHeaderCase>& p) { return std::string(p.param.name); });

// Files libsndfile writes in every width, in its plain and its extensible layout.
struct SndfileCase {
    const char* name;
    // A libsndfile container and value format combined: SF_FORMAT_WAV gives the plain layout,
    // SF_FORMAT_WAVEX the extensible one.
    int format;
    int channels;
    std::uint32_t tag;
};

class WaveFileAgainstSndfileWriter : public ::testing::TestWithParam<SndfileCase> {};

// Needs no sox, since libsndfile writes the file too; soxDirectory() just supplies the place for
// it.
TEST_P(WaveFileAgainstSndfileWriter, DecodesEveryValueAsLibsndfileDoes) {
    const SndfileCase& c = GetParam();
    const auto path = soxDirectory() / (std::string("sndfile_") + c.name + ".wav");
    SF_INFO info{};
    info.samplerate = 32000;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // A sweep of levels up to full scale on both sides, different on every channel.
    std::vector<double> values(static_cast<std::size_t>(1000 * c.channels));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The level climbs from 0 to 1 over every 1000 interleaved values and starts again: i =
        // 999 has the factor 999 / 999 = 1, i = 1000 the factor 0. The product stays within -1 to
        // 1, so the integer formats need no clipping.
        values[i] = std::sin(0.37 * static_cast<double>(i)) * (static_cast<double>(i % 1000) / 999.0);
    }
    // Counts frames, not values: with 3 channels, 1000 frames take all 3000 values.
    ASSERT_EQ(sf_writef_double(file, values.data(), 1000), 1000);
    // Closing completes the file on disk, so it has to come before the tag is read and the file
    // decoded.
    sf_close(file);
    ASSERT_EQ(formatTagOf(path), c.tag);
    auto ours = decodeFile(path);
    ASSERT_TRUE(ours);
    expectSameAsSndfile(*ours, decodeWithSndfile(path));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, WaveFileAgainstSndfileWriter,
    ::testing::Values(SndfileCase{"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1},
                      SndfileCase{"s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1},
                      SndfileCase{"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 1},
                      SndfileCase{"s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 1},
                      SndfileCase{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 3},
                      SndfileCase{"ext_u8", SF_FORMAT_WAVEX | SF_FORMAT_PCM_U8, 2, 0xFFFE},
                      SndfileCase{"ext_s16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 0xFFFE},
                      SndfileCase{"ext_s24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 3, 0xFFFE},
                      SndfileCase{"ext_s32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, 0xFFFE},
                      SndfileCase{"ext_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 4, 0xFFFE}),
    [](const ::testing::TestParamInfo<SndfileCase>& p) { return std::string(p.param.name); });

// The A-law, mu-law and ADPCM files are refused for their encoding, the mu-law one by the
// sub-format in its extensible header. The double file is float data, a kind that is supported,
// and fails for its 64-bit width, so it has a message of its own.
TEST(WaveFileInterop, RefusesTheCompressedAndDoubleFormatsLibsndfileWrites) {
    struct Case {
        const char* name;
        int format;
        const char* error;
    };
    for (const Case& c : {Case{"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, "Cannot handle compressed WAV data"},
                          Case{"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "Cannot handle compressed WAV data"},
                          Case{"ext_ulaw", SF_FORMAT_WAVEX | SF_FORMAT_ULAW, "Cannot handle compressed WAV data"},
                          Case{"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
                               "Cannot decode WAV float data of 64 bits per value: only 32-bit floats are supported."}}) {
        const auto path = soxDirectory() / (std::string("sndfile_") + c.name + ".wav");
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << c.name << ": " << sf_strerror(nullptr);
        const std::vector<double> values(505, 0.25);
        sf_writef_double(file, values.data(), static_cast<sf_count_t>(values.size()));
        sf_close(file);
        ByteArray bytes(readFile(path));
        EXPECT_EQ(errorOf([&] { WaveFile::createSample(bytes); }), c.error) << c.name;
    }
}

TEST(WaveFileInterop, LibsndfileReadsWhatOurWriterWrites) {
    for (const AudioDescriptor d : {AudioDescriptor(44100, 2), AudioDescriptor(22050, 1), AudioDescriptor(48000, 3)}) {
        const double frames = 1001;
        Sample s(d, frames);
        for (std::uint32_t c = 0; c < d.channels(); ++c) {
            std::vector<double> v(static_cast<std::size_t>(frames));
            // The factor c + 1 gives each channel its own frequency, so swapped channels would
            // show. The peaks reach 1.2 and -1.2, which drives the writer into its limits on both
            // sides.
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
                // Repeats the writer's conversion: round to a float, scale, round to an integer,
                // clamp. A peak of 1.2 gives 39321.6, then 39322, clamped to 32767; -1.2 ends at
                // -32768, which reads back as exactly -1.
                const double expected = std::clamp(std::round(static_cast<double>(static_cast<float>(ch[f])) * 32768.0), -32768.0, 32767.0) / 32768.0;
                // The reference values are interleaved: frame 2 of channel 1 in a 3-channel file
                // is value 2 * 3 + 1 = 7.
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
    // The 9 bytes grow to 10, which still hold three whole 3-byte values; the one byte left over
    // makes no frame.
    ASSERT_EQ(reference.values.size(), 3u);
    // Values are little-endian, so 00 00 40 is 0x400000 and 4194304 / 8388608 = 0.5. The other two
    // are -1 and the lowest 24-bit value, -8388608.
    EXPECT_EQ(reference.values[0], 0.5);
    EXPECT_EQ(reference.values[1], -1.0 / 8388608);
    EXPECT_EQ(reference.values[2], -1.0);
}

// A 16-bit value divided by 32768 fits a float exactly, so scaling it back and rounding returns
// the same integer.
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
    // Reads as many bytes from the written file as the original has, so the length assertion above
    // has to stop the test first when they differ.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), written.data()));
}
