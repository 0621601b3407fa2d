/*
 * Tests the WAV reader and writer on files built in memory, with no outside tool involved.
 * WavBytes lays out the chunks of an input, finish() patches the RIFF size, and the decoded Sample
 * is compared with values worked out by hand. Malformed inputs are decoded twice, as a whole and
 * after readChunks has collected them from a stream, and must fail with the same error both ways.
 * The writer tests read the header fields at fixed offsets instead of using the reader, so an
 * error shared by both sides cannot hide.
 */
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include "formats/WavBytes.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

using namespace halcyra;
using halcyra::test::WavBytes;

namespace {

using test::errorOf;

// Builds the number from single bytes, so the result depends neither on the array's endian setting
// nor on its position. The top byte is widened before the shift because a byte of 0x80 or more
// shifted by 24 would reach the sign bit of an int. The caller must know that at + 3 is inside the
// array.
std::uint32_t le32(const ByteArray& b, std::size_t at) {
    return b.data()[at] | b.data()[at + 1] << 8 | b.data()[at + 2] << 16 | static_cast<std::uint32_t>(b.data()[at + 3]) << 24;
}
std::uint32_t le16(const ByteArray& b, std::size_t at) { return b.data()[at] | b.data()[at + 1] << 8; }

} // namespace

TEST(WaveFileRead, PlainHeaderGivesTheDeclaredFormatAndFrames) {
    WavBytes w;
    // 400 bytes are 200 values of 2 bytes, or 100 stereo frames.
    w.format(2, 44100, 16).dataHeader(400);
    // The mask keeps the two's complement form of the negative values: -10000 is written as
    // 0xD8F0.
    for (int i = 0; i < 200; ++i) w.u16(static_cast<std::uint32_t>(i * 100 - 10000) & 0xFFFF);
    ByteArray bytes = w.finish();
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->descriptor(), AudioDescriptor(44100, 2));
    EXPECT_EQ(s->frameCount(), 100);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 0), -10000.0 / 32768);
    // Values alternate between the channels, so channel 1 starts with value 1: 1 * 100 - 10000 =
    // -9900. Its frame 99 is value 199, which gives 9900.
    EXPECT_DOUBLE_EQ(s->getChannelSample(1, 0), -9900.0 / 32768);
    EXPECT_DOUBLE_EQ(s->getChannelSample(1, 99), 9900.0 / 32768);
}

TEST(WaveFileRead, SkipsOtherChunksWithTheirPadBytes) {
    // smpl, inst, an unknown id and an odd-sized chunk (7 bytes + pad) in front of the data.
    WavBytes w;
    // chunk() adds a pad byte after the sizes 7, 9 and 1 but not after 60. If the reader did not
    // skip one of them, it would take the pad as the first character of the next id.
    w.format(1, 22050, 16).chunk("smpl", 60).chunk("inst", 7).chunk("LIST", 9, 0x55).chunk("junk", 1);
    w.dataHeader(4).u16(0x4000).u16(0xC000);
    ByteArray bytes = w.finish();
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->descriptor(), AudioDescriptor(22050, 1));
    ASSERT_EQ(s->frameCount(), 2);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 1), -0.5);
}

TEST(WaveFileRead, OddDataChunkIsFollowedByItsPadByte) {
    // 101 bytes of 8-bit mono; the format chunk after the pad byte changes the rate of a second
    // data chunk, which only parses if the walk skipped 102 bytes.
    WavBytes w;
    w.format(1, 8000, 8).dataHeader(101).fill(101, 0xC0).u8(0x00);
    // Three data bytes and a pad. 8-bit values are unsigned around 128, so 0x80 is 0, 0xFF is 127
    // / 128 and 0x00 is -1.
    w.format(1, 11025, 8).dataHeader(3).u8(0x80).u8(0xFF).u8(0x00).u8(0x00);
    ByteArray bytes = w.finish();
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->descriptor(), AudioDescriptor(11025, 1)); // the last data chunk wins
    ASSERT_EQ(s->frameCount(), 3);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 1), 127.0 / 128);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 2), -1.0);

    // The same odd chunk again as the last one in the file: its pad byte is not counted as a
    // frame, and 0xC0 gives (192 - 128) / 128 = 0.5.
    WavBytes single;
    single.format(1, 8000, 8).dataHeader(101).fill(101, 0xC0).u8(0);
    ByteArray one = single.finish();
    auto first = WaveFile::createSample(one);
    EXPECT_EQ(first->frameCount(), 101);
    EXPECT_DOUBLE_EQ(first->getChannelSample(0, 100), 0.5);
}

// Without a format the data cannot be divided into frames, so the result is an empty Sample with
// rate and channels 0. The format that follows is not applied to the earlier data.
TEST(WaveFileRead, DataBeforeFormatGivesAnEmptyBuffer) {
    WavBytes w;
    w.dataHeader(4).u32(0x12345678).format(2, 44100, 16);
    ByteArray bytes = w.finish();
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frameCount(), 0);
    EXPECT_EQ(s->descriptor().rate(), 0u);
    EXPECT_EQ(s->descriptor().channels(), 0u);
}

// A missing data chunk gives null, unlike data without a format, which gives an empty Sample;
// callers have to tell the two apart.
TEST(WaveFileRead, NoDataChunkGivesNone) {
    ByteArray bytes = WavBytes().format(2, 44100, 16).finish();
    EXPECT_FALSE(WaveFile::createSample(bytes));
}

TEST(WaveFileRead, ReadingStartsAtTheBufferPosition) {
    ByteArray inner = WavBytes().format(1, 44100, 16).dataHeader(2).u16(0x2000).finish();
    ByteArray bytes;
    bytes.writeUTFBytes("prefix");
    bytes.writeBytes(inner);
    // Writing has left the position at the end. Offset 6 is the length of the prefix, where the
    // RIFF header begins, so chunk offsets must be counted from there and not from the start of
    // the array.
    bytes.setPosition(6);
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 0), 0.25);
}

TEST(WaveFileRead, DecodesFramesOfMoreThanTwoChannels) {
    WavBytes w;
    w.format(3, 48000, 16).dataHeader(12);
    // Two frames of three channels in order: 0x3000 is channel 2 of frame 0, 12288 / 32768 =
    // 0.375, and 0xF000 is channel 0 of frame 1, -4096 / 32768 = -0.125.
    for (std::uint32_t v : {0x1000u, 0x2000u, 0x3000u, 0xF000u, 0xE000u, 0xD000u}) w.u16(v);
    ByteArray bytes = w.finish();
    auto s = WaveFile::createSample(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->descriptor(), AudioDescriptor(48000, 3));
    ASSERT_EQ(s->frameCount(), 2);
    EXPECT_DOUBLE_EQ(s->getChannelSample(2, 0), 0.375);
    EXPECT_DOUBLE_EQ(s->getChannelSample(0, 1), -0.125);
    EXPECT_DOUBLE_EQ(s->getChannelSample(2, 1), -0.375);
}

TEST(WaveFileRead, ExtensibleAndFloatHeadersDecodeAsTheirPlainForms) {
    struct Case {
        const char* name;
        WavBytes header;
        std::vector<std::uint32_t> words; // little-endian values of the header's width
        // Bytes per value as stored, which follows the container and not the valid bits: 20 bits
        // in a 24-bit container take 3.
        std::uint32_t width;
        std::vector<double> expected; // interleaved
    };
    // Integers are scaled by the full container: 0xC00010 in 24 bits is -4194288, and divided by
    // 8388608 that is -0.5 + 16 / 8388608. Float values pass through unscaled and unclipped, so
    // 2.0 and -3.0 stay as they are.
    const std::vector<Case> cases{
        {"extensible 16-bit stereo", WavBytes().extensible(2, 48000, 16, 16, 1), {0x4000, 0xC000}, 2, {0.5, -0.5}},
        // 20 valid bits left-justified in 24: decoded by the container, as a plain 24-bit value.
        {"extensible 20 of 24 bits", WavBytes().extensible(1, 44100, 24, 20, 1), {0x400000, 0xC00010}, 3,
         {0.5, -0.5 + 16.0 / 8388608}},
        {"extensible 24 of 32 bits, 3 channels", WavBytes().extensible(3, 96000, 32, 24, 1),
         {0x40000000, 0x80000000, 0x00000100}, 4, {0.5, -1.0, 256.0 / 2147483648.0}},
        {"extensible 8-bit", WavBytes().extensible(1, 8000, 8, 8, 1), {0xC0, 0x00}, 1, {0.5, -1.0}},
        {"float", WavBytes().format(2, 44100, 32, 3), {0x3F000000, 0xBF800000, 0x40000000, 0x00000000}, 4,
         {0.5, -1.0, 2.0, 0.0}},
        {"extensible float", WavBytes().extensible(1, 22050, 32, 32, 3), {0x3E800000, 0xC0400000}, 4, {0.25, -3.0}},
    };
    for (const Case& c : cases) {
        // Works on a copy, since the cases are const and the builder methods append to the object
        // they are called on.
        WavBytes w = c.header;
        // The odd LIST chunk puts a skipped chunk with a pad byte between each of these headers
        // and its data.
        w.chunk("LIST", 3).dataHeader(static_cast<std::uint32_t>(c.words.size() * c.width));
        for (std::uint32_t word : c.words)
            for (std::uint32_t b = 0; b < c.width; ++b) w.u8(static_cast<std::uint8_t>(word >> (8 * b)));
        ByteArray bytes = w.finish();
        auto s = WaveFile::createSample(bytes);
        ASSERT_TRUE(s) << c.name;
        const std::uint32_t channels = s->descriptor().channels();
        ASSERT_EQ(s->frameCount() * channels, static_cast<double>(c.expected.size())) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Value i belongs to channel i % channels of frame i / channels; with 3 channels,
            // value 2 is channel 2 of frame 0.
            EXPECT_DOUBLE_EQ(s->getChannelSample(static_cast<int>(i % channels), static_cast<double>(i / channels)),
                             c.expected[i])
                << c.name << " value " << i;
        }
    }
}

struct MalformedCase {
    const char* name;
    // A function rather than finished bytes, so the file is built when its test runs and not when
    // the cases are registered.
    std::function<ByteArray()> file;
    const char* error; // the whole text, or its start when it ends with "..."
};

class WaveFileMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(WaveFileMalformed, FailsWithAClearError) {
    ByteArray bytes = GetParam().file();
    // The same file read chunk by chunk from a stream fails with the same error.
    std::istringstream stream(std::string(bytes.bytes().begin(), bytes.bytes().end()));
    // This call stands outside errorOf, so readChunks must return even for a broken file and leave
    // the error to createSample.
    ByteArray chunks = WaveFile::readChunks(stream, bytes.length(), std::numeric_limits<std::uint64_t>::max());
    for (ByteArray* file : {&bytes, &chunks}) {
        const std::string error = errorOf([&] { WaveFile::createSample(*file); });
        std::string expected = GetParam().error;
        // The dots mark an expected text of which only the start is fixed. They are cut off before
        // the comparison, since the real message does not contain them.
        if (expected.ends_with("...")) {
            expected.resize(expected.size() - 3);
            EXPECT_TRUE(error.starts_with(expected)) << error;
        } else {
            EXPECT_EQ(error, expected);
        }
    }
}

TEST(WaveFileRead, ChunksReadFromAStreamDecodeAsTheWholeFile) {
    // Skipped chunks (odd-sized too), two data chunks with format changes between them and a
    // RIFF size shorter than the file: read chunk by chunk, they give the same buffer.
    WavBytes w;
    w.chunk("LIST", 9).format(1, 8000, 8).dataHeader(3).u8(0x80).u8(0xFF).u8(0x00).u8(0x00).chunk("smpl", 60);
    // The second format replaces the first. Each 32-bit word is one stereo frame with the left
    // value in its low half: 0xC000E000 holds 0xE000 left and 0xC000 right, or -0.25 and -0.5.
    w.format(2, 11025, 16).chunk("junk", 1).dataHeader(8).u32(0x40000000).u32(0xC000E000);
    ByteArray whole = w.finish();
    std::vector<std::uint8_t> trailing(whole.bytes().begin(), whole.bytes().end());
    trailing.insert(trailing.end(), 100, 0xAB); // past the RIFF end: never read
    std::istringstream stream(std::string(trailing.begin(), trailing.end()));
    ByteArray chunks = WaveFile::readChunks(stream, trailing.size(), std::numeric_limits<std::uint64_t>::max());
    // The stream version leaves out the LIST, smpl and junk chunks, each with its 8-byte header
    // and any pad byte: 18 + 68 + 10 = 96 bytes. Both formats and both data chunks remain, and
    // none of the 100 trailing bytes is taken in.
    EXPECT_EQ(chunks.length(), whole.length() - (8 + 10) - (8 + 60) - (8 + 2));
    auto a = WaveFile::createSample(whole);
    auto b = WaveFile::createSample(chunks);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->descriptor(), a->descriptor());
    // The last data chunk wins here too: 8 bytes of 16-bit stereo are 2 frames.
    EXPECT_EQ(b->frameCount(), 2);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(b->getChannelSlice(c, 0, 2), a->getChannelSlice(c, 0, 2));
}

// Each row builds a file with one defect and names the error it must give. Where a size is the
// defect, the declared number is larger than the bytes present, for example 16 bytes of float data
// declared and 4 written. The zero bytes in the truncated header are the reason for its explicit
// length of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveFileMalformed,
    ::testing::Values(
        MalformedCase{"BigEndianVariant", [] { return WavBytes("RIFX").format(1, 44100, 16).finish(); },
                      "Invalid WAV group id: RIFX"},
        MalformedCase{"NotWave", [] { return WavBytes("RIFF", "AVI ").finish(); },
                      "Invalid RIFF type; expected WAVE but found: AVI "},
        MalformedCase{"ALawFormat", [] { return WavBytes().format(1, 8000, 8, 6).finish(); },
                      "Cannot handle compressed WAV data"},
        MalformedCase{"ExtensibleAdpcm", [] { return WavBytes().extensible(2, 44100, 16, 16, 2).finish(); },
                      "Cannot handle compressed WAV data"},
        MalformedCase{"ExtensiblePcmTagOfAnotherGuid",
                      [] { return WavBytes().extensible(2, 44100, 16, 16, 1, 0x72).finish(); },
                      "Cannot handle compressed WAV data"},
        MalformedCase{"ExtensibleInAPlainChunk", [] { return WavBytes().format(2, 44100, 24, 0xFFFE).finish(); },
                      "Invalid WAV format chunk: an extensible format needs 40 bytes."},
        MalformedCase{"ValidBitsBeyondTheContainer",
                      [] { return WavBytes().extensible(1, 44100, 16, 24, 1).dataHeader(2).u16(0).finish(); },
                      "Invalid WAV format chunk: 24 valid bits in values of 16 bits."},
        MalformedCase{"DoubleFloats",
                      [] { return WavBytes().format(1, 44100, 64, 3).dataHeader(8).fill(8).finish(); },
                      "Cannot decode WAV float data of 64 bits per value: only 32-bit floats are supported."},
        MalformedCase{"ExtensibleDoubleFloats",
                      [] { return WavBytes().extensible(1, 44100, 64, 64, 3).dataHeader(8).fill(8).finish(); },
                      "Cannot decode WAV float data of 64 bits per value: only 32-bit floats are supported."},
        MalformedCase{"FloatDataRunsPastTheEnd",
                      [] { return WavBytes().format(2, 44100, 32, 3).dataHeader(16).f32(0.5f).finish(); },
                      "End of data..."},
        MalformedCase{"Empty", [] { return ByteArray(); }, "End of data..."},
        MalformedCase{"TruncatedHeader", [] { return ByteArray("RIFF\x24\0\0\0WA", 10); }, "End of data..."},
        MalformedCase{"TruncatedFormat",
                      [] {
                          ByteArray b = WavBytes().format(2, 44100, 16).finish();
                          // Cut after finish() has set the RIFF size, so the header still promises
                          // the 3 bytes that are gone.
                          b.setLength(b.length() - 3);
                          return b;
                      },
                      "End of data..."},
        MalformedCase{"DataRunsPastTheEnd",
                      [] { return WavBytes().format(2, 44100, 16).dataHeader(400).fill(396).finish(); },
                      "End of data..."},
        // 4 GiB of 8-bit data declared in a file of a few bytes: refused before any buffer is made.
        MalformedCase{"HugeDataChunk",
                      [] { return WavBytes().format(1, 44100, 8).dataHeader(0xFFFFFFFF).fill(16).finish(); },
                      "End of data..."},
        MalformedCase{"RiffSizeLongerThanTheFile",
                      [] { return WavBytes().format(1, 44100, 16).dataHeader(2).u16(7).finish(1000); },
                      "End of data..."},
        MalformedCase{"SkippedChunkRunsPastTheEnd",
                      [] {
                          // The RIFF size is 4 for the type, 24 for the format chunk and 8 + 5000
                          // for the declared LIST chunk. The two sizes agree with each other, so
                          // what fails is the skip past the 10 bytes really there.
                          return WavBytes().format(1, 44100, 16).text("LIST").u32(5000).fill(10).finish(4 + 24 + 8 + 5000);
                      },
                      "End of data..."},
        MalformedCase{"TwelveBitValues",
                      [] { return WavBytes().format(1, 44100, 12).dataHeader(4).fill(4).finish(); },
                      "Cannot decode WAV data of 12 bits per value..."},
        MalformedCase{"FourBitValues",
                      [] { return WavBytes().format(1, 44100, 4).dataHeader(4).fill(4).finish(); },
                      "Cannot decode WAV data of 4 bits per value..."}),
    [](const ::testing::TestParamInfo<MalformedCase>& c) { return std::string(c.param.name); });

TEST(WaveFileRead, RiffSizeShorterThanTheFileEndsTheWalk) {
    // The size covers the format chunk only: the data chunk after it is not part of the file.
    ByteArray bytes = WavBytes().format(1, 44100, 16).dataHeader(2).u16(7).finish(4 + 24);
    // Stopping at the declared end is no error: the walk has seen no data chunk, so the result is
    // null.
    EXPECT_FALSE(WaveFile::createSample(bytes));
}

TEST(WaveFileWrite, HeaderFieldsOfAStereoBuffer) {
    Sample s(AudioDescriptor(44100, 2), 100);
    s.setSamples(0.5);
    ByteArray out = WaveFile::writeSampleToWavFile(s);
    // 100 frames of two 16-bit channels are 400 bytes, plus the 44-byte header. The RIFF size is
    // 444 - 8 = 436 and the byte rate 44100 * 4 = 176400.
    ASSERT_EQ(out.length(), 444u);
    // The array comes back set to big-endian although the fields in it are little-endian, which is
    // why they are read with le16 and le32.
    EXPECT_EQ(out.endian(), Endian::Big);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 4), "RIFF");
    EXPECT_EQ(le32(out, 4), 436u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()) + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(out, 16), 16u);
    EXPECT_EQ(le16(out, 20), 1u);
    EXPECT_EQ(le16(out, 22), 2u);
    EXPECT_EQ(le32(out, 24), 44100u);
    EXPECT_EQ(le32(out, 28), 176400u);
    EXPECT_EQ(le16(out, 32), 4u);
    EXPECT_EQ(le16(out, 34), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()) + 36, 4), "data");
    EXPECT_EQ(le32(out, 40), 400u);
    // 0.5 * 32768 = 16384; offset 442 holds the last value, the right channel of frame 99.
    EXPECT_EQ(le16(out, 44), 16384u);
    EXPECT_EQ(le16(out, 442), 16384u);

    // The reader starts at the current position, so the array is rewound to its RIFF header first.
    out.setPosition(0);
    auto back = WaveFile::createSample(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->descriptor(), s.descriptor());
    EXPECT_EQ(back->frameCount(), s.frameCount());
}

// The pad goes into the caller's own array, which is 6 bytes long afterwards with its position at
// the end. The data size in the header counts it too and says 6, whereas a RIFF pad byte is
// normally left out of the chunk size.
TEST(WaveFileWrite, OddPcmBytesGrowByAZeroByte) {
    ByteArray pcm(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    pcm.setPosition(2);
    ByteArray out;
    WaveFile::writeBytesToWavFile(out, pcm, 44100, 1, 8);
    EXPECT_EQ(pcm.length(), 6u);
    EXPECT_EQ(pcm.position(), 6u);
    EXPECT_EQ(pcm.data()[5], 0);
    ASSERT_EQ(out.length(), 50u);
    // The RIFF size is the 36 header bytes after its own field plus the 6 data bytes.
    EXPECT_EQ(le32(out, 4), 42u);
    EXPECT_EQ(le32(out, 40), 6u);
    EXPECT_EQ(out.data()[44], 1); // all of the PCM bytes, whatever their position
    EXPECT_EQ(out.data()[49], 0);
}

TEST(WaveFileWrite, HeaderArithmeticCutsFractions) {
    ByteArray out;
    WaveFile::writeHeader(out, 0, 44100, 1, 12);
    EXPECT_EQ(out.length(), 44u);
    EXPECT_EQ(out.position(), 44u);
    // 44100 * 12 / 8 is exactly 66150, while the bytes per frame, 12 / 8 = 1.5, are cut to 1.
    EXPECT_EQ(le32(out, 28), 66150u);
    EXPECT_EQ(le16(out, 32), 1u);
    EXPECT_EQ(le16(out, 34), 12u);

    ByteArray tail;
    tail.writeUTFBytes("xy");
    tail.setEndian(Endian::Little);
    WaveFile::writeHeader(tail, 10, 8000, 2, 16); // at the position, fields little-endian
    // The array was set to little-endian before the call, so writeHeader leaves it big-endian
    // whatever it was.
    EXPECT_EQ(tail.endian(), Endian::Big);
    EXPECT_EQ(tail.length(), 46u);
    // Here 46 is the RIFF size, 36 + 10. The length above is also 46, but as 2 prefix bytes plus
    // the 44 of the header: the 10 data bytes are declared and not written.
    EXPECT_EQ(le32(tail, 2 + 4), 46u);
    EXPECT_EQ(le32(tail, 2 + 40), 10u);
}
