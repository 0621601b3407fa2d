/*
 * Checks that StreamingRecording, which decodes a recording only as far as it is asked to, ends up
 * with the same values as the Sample SoundFile decodes whole. The tests share one noise recording
 * made by SoX, so each first calls HALCYRA_REQUIRE_SOX. The parameterized test sends both forms
 * through identical samplers and compares their output, then bounds how far decoding went. The
 * others call the recording directly: partial and full decoding, a truncated file, and a memory
 * limit too small for it.
 */
#include "halcyra3/formats/StreamingRecording.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/SamplerSource.h"

#include "formats/SoxFiles.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace halcyra;
using namespace halcyra::test;

namespace {

constexpr double FRAMES = 96000; // two seconds at 48 kHz

// A mono FLAC recording of noise, as the grand piano's are (48 kHz, 16 bits).
const std::vector<std::uint8_t>& flacNoise() {
    // Encoded once and kept for the whole run: the streamed and the whole decode see identical
    // noise, and a span over these bytes stays valid.
    static const std::vector<std::uint8_t> bytes =
        readFile(runSox("-n -r 48000 -c 1 -b 16", "streaming_noise.flac", "synth 96000s whitenoise gain -3"));
    return bytes;
}

ByteArray flacBytes() { return ByteArray(flacNoise().data(), flacNoise().size()); }

// count frames of a sampler over the recording, read in blocks of 441 (values of every block in turn).
std::vector<double> readThrough(std::shared_ptr<IDirectAccessSource> recording, double shift, double first,
                                double loopStart, double loopEnd, double count) {
    SamplerSource sampler(AudioDescriptor(44100, 1), std::move(recording));
    sampler.frequencyShift = shift;
    sampler.firstFrame = first;
    sampler.startFrame = loopStart;
    sampler.endFrame = loopEnd;
    std::vector<double> values;
    // Whole blocks only, so count is rounded up: 30000 frames take 69 blocks, which is 30429
    // frames.
    for (double done = 0; done < count; done += 441) {
        const auto block = sampler.getSample(441);
        const auto& channel = block->channelData()[0];
        values.insert(values.end(), channel.begin(), channel.end());
    }
    return values;
}

} // namespace

// One read of the recording. The name becomes the test's suffix, so it may hold only letters,
// digits and underscores. A loopEnd of 0 means no loop.
struct StreamedRead {
    const char* name;
    double shift, first, loopStart, loopEnd, count;
};

class StreamingRecordingReads : public testing::TestWithParam<StreamedRead> {};

// Read as it decodes, a recording gives the sampler the very frames the whole decoded one does,
// and decodes no more than the read asks for (plus the margin and the piece in progress).
TEST_P(StreamingRecordingReads, AsTheWholeDecodedRecordingDoesDecodingOnlyWhatIsRead) {
    HALCYRA_REQUIRE_SOX();
    const StreamedRead& c = GetParam();
    const auto whole = std::shared_ptr<Sample>(SoundFile::createSample(flacBytes()));
    ASSERT_EQ(whole->frameCount(), FRAMES);
    const auto streaming = std::make_shared<StreamingRecording>(flacBytes());
    EXPECT_EQ(streaming->frameCount(), FRAMES);
    // Construction must already know the length, yet decode no sound.
    EXPECT_EQ(streaming->decodedFrames(), 0);

    const std::vector<double> expected = readThrough(whole, c.shift, c.first, c.loopStart, c.loopEnd, c.count);
    const std::vector<double> streamed = readThrough(streaming, c.shift, c.first, c.loopStart, c.loopEnd, c.count);
    // Equal sizes must be established first, since the loop below indexes both vectors by the same
    // k.
    ASSERT_EQ(streamed.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(streamed[k], expected[k]) << "frame " << k;

    // The sampler's own fill asks for position / step frames, more than it reads below speed 1.
    const double step = c.shift * 48000 / 44100;
    // A loop bounds the read by its end. Otherwise the larger of two estimates holds: the extra
    // 441 covers the rounding up to whole blocks, and count / step covers slow reads. For
    // OctaveDown step is about 0.544, so the read itself reaches about frame 16567, but 30000 /
    // step gives 55125. ToTheEnd passes frame 96000, which is why the limit below is capped at
    // FRAMES.
    const double furthest = c.loopEnd > 0 ? c.loopEnd : std::max(c.first + (c.count + 441) * step, c.count / step);
    EXPECT_LE(streaming->decodedFrames(),
              std::min(FRAMES, furthest + StreamingRecording::READ_MARGIN + StreamingRecording::PIECE));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StreamingRecordingReads,
    testing::Values(StreamedRead{"AtItsPitch", 1, 0, 0, 0, 8820}, StreamedRead{"OctaveDown", 0.5, 0, 0, 0, 30000},
                    StreamedRead{"FastFromAFirstFrame", 2.9, 20000, 0, 0, 6000},
                    StreamedRead{"ToTheEnd", 1.3, 0, 0, 0, 75000},
                    StreamedRead{"LoopingPastItsLoopEnd", 1.7, 0, 30000, 60000, 88200}),
    [](const testing::TestParamInfo<StreamedRead>& read) { return read.param.name; });

TEST(StreamingRecording, DecodesToTheRequestedFrameAndKeepsTheRecordingsValuesFromBytesCopiedOrInPlace) {
    HALCYRA_REQUIRE_SOX();
    const auto whole = std::shared_ptr<Sample>(SoundFile::createSample(flacBytes()));
    StreamingRecording streaming(flacBytes());
    streaming.decodeTo(100);
    // Decoding has to run past the requested frame by at least the margin, but stop before the
    // recording's end.
    EXPECT_GE(streaming.decodedFrames(), 100 + StreamingRecording::READ_MARGIN);
    EXPECT_LT(streaming.decodedFrames(), FRAMES);
    streaming.fill(); // all
    EXPECT_EQ(streaming.decodedFrames(), FRAMES);
    EXPECT_EQ(streaming.sample()->channelData(), whole->channelData());
    // Compares addresses, not values: the recording must hand out its decoded sample's own
    // storage.
    EXPECT_EQ(streaming.getSamplePointer(10), streaming.sample()->getSamplePointer(10));

    // The span needs its bytes to outlive the recording, which the static vector in flacNoise()
    // ensures; a temporary would dangle.
    StreamingRecording inPlace{std::span<const std::uint8_t>(flacNoise())}; // bytes carried, not copied
    inPlace.decodeAll();
    EXPECT_EQ(inPlace.sample()->channelData(), whole->channelData());
}

TEST(StreamingRecording, ACutShortFileReadsAsSilenceWhereItsSoundEnds) {
    HALCYRA_REQUIRE_SOX();
    const auto whole = std::shared_ptr<Sample>(SoundFile::createSample(flacBytes()));
    std::vector<std::uint8_t> cut = flacNoise();
    // Noise compresses at a nearly steady rate, so half the bytes hold roughly the first 48000
    // frames. The frames checked for silence start at 76000, well beyond the cut, and frames 0 and
    // 1000 lie well before it.
    cut.resize(cut.size() / 2); // the header still declares every frame
    StreamingRecording streaming(ByteArray(cut.data(), cut.size()));
    ASSERT_EQ(streaming.frameCount(), FRAMES);
    streaming.decodeAll();
    const auto& values = streaming.sample()->channelData()[0];
    const auto& original = whole->channelData()[0];
    EXPECT_EQ(values[0], original[0]);
    EXPECT_EQ(values[1000], original[1000]);
    EXPECT_TRUE(std::all_of(values.end() - 20000, values.end(), [](double v) { return v == 0; }));
}

TEST(StreamingRecording, RefusesARecordingLargerThanTheMemoryLeftForIt) {
    HALCYRA_REQUIRE_SOX();
    // The lambda only constructs the recording, so the refusal must come from the constructor,
    // before any decoding is requested.
    EXPECT_EQ(errorOf([] { StreamingRecording(flacBytes(), 1000); }),
              "The sound's frames need more than the 1000 bytes of sample memory that are left.");
}
