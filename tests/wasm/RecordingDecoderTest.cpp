#include "wasm/RecordingDecoder.h"
#include "wasm/WorkletEngine.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/SoundFile.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/utils/ByteArray.h"
#include "instruments/GrandPiano.h"
#include "instruments/Piano.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

constexpr double QUANTUM = 128;

std::vector<std::uint8_t> grandFile(const std::string& name) {
    const ByteArray bytes = GrandPiano().getWavSampleBytes(name);
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// Every value, interleaved, as a Sample's bytes.
std::vector<std::uint8_t> bytesOf(const Sample& sample) {
    ByteArray bytes;
    sample.writeBytes(bytes);
    return {bytes.bytes().begin(), bytes.bytes().end()};
}

// Renders quanta for the seconds; returns the left channel.
std::vector<float> renderLeft(WorkletEngine& engine, double seconds) {
    std::vector<float> left;
    for (double done = 0; done < seconds * WorkletEngine::RATE; done += QUANTUM) {
        engine.render(QUANTUM);
        left.insert(left.end(), engine.channel(0), engine.channel(0) + static_cast<std::size_t>(QUANTUM));
    }
    return left;
}

WorkletEngine grandFromItsDocument() {
    const std::span<const std::uint8_t> text = GrandPiano::specification();
    return WorkletEngine(QUANTUM, 0, {reinterpret_cast<const char*>(text.data()), text.size()});
}

} // namespace

// What the page's decoding worker hands the worklet reads back as the very frames the engine's
// own decoding of the FLAC or Ogg file gives, at the file's rate and channel count.
TEST(RecordingDecoder, ACompressedRecordingBecomesAWavFileOfTheSameFrames) {
    for (const std::string name : {"C4.flac", "release-C4.ogg"}) {
        const std::vector<std::uint8_t> file = grandFile(name);
        const std::vector<std::uint8_t> wav = RecordingDecoder::decode(file);
        ASSERT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF") << name;
        ByteArray wavBytes(wav);
        const auto fromWav = WaveFile::createSample(wavBytes);
        const auto fromFile = SoundFile::createSample(ByteArray(file));
        ASSERT_TRUE(fromWav && fromFile) << name;
        EXPECT_EQ(fromWav->descriptor(), fromFile->descriptor()) << name;
        EXPECT_EQ(fromWav->descriptor().rate(), 48000u) << name;
        EXPECT_GT(fromWav->frameCount(), 10000) << name;
        EXPECT_EQ(bytesOf(*fromWav), bytesOf(*fromFile)) << name;
    }
    // A WAV file passes as it is; a damaged compressed one fails with the decoder's reason.
    const std::vector<std::uint8_t> wav(Piano::C4.begin(), Piano::C4.end());
    EXPECT_EQ(RecordingDecoder::decode(wav), wav);
    std::vector<std::uint8_t> damaged = grandFile("C4.flac");
    damaged.resize(200);
    std::fill(damaged.begin() + 4, damaged.end(), std::uint8_t{0x5a});
    EXPECT_EQ(errorOf([&] { RecordingDecoder::decode(damaged); }).rfind("Cannot decode sound", 0), 0u);
}

// The grand piano as the page builds it: its document, then its recordings one by one as the
// decoding worker hands them in, the zones' first and the dampers' release sounds after them.
TEST(RecordingDecoder, TheGrandPianosZonesAndReleaseSoundsArriveDecodedOneByOne) {
    WorkletEngine engine = grandFromItsDocument();
    ASSERT_EQ(engine.recordingCount(), 30u + 23u);
    for (std::size_t i = 0; i < engine.recordingCount(); ++i) EXPECT_EQ(engine.isReleaseSound(i), i >= 30) << i;
    const char* name = nullptr;
    int lowest = -1, highest = -1;
    ASSERT_EQ(halcyra_instrument_recording_info(engine.instrument(), 30, &name, &lowest, &highest, nullptr), HALCYRA_OK);
    EXPECT_STREQ(name, "release-A0.ogg");
    EXPECT_EQ(lowest, 21);  // A0, the keys its zone serves
    EXPECT_EQ(highest, 22); // A#0

    EXPECT_FALSE(engine.keyReady(60));
    engine.addRecording("C4.flac", RecordingDecoder::decode(grandFile("C4.flac")));
    EXPECT_TRUE(engine.keyReady(60));
    EXPECT_FALSE(engine.keyReady(63));

    // A key-up before the damper's sound has come ends the note with its fade alone; once it
    // has, with the thump, at a level well below the note's. Handed in decoded or as the FLAC
    // and Ogg files themselves, the piano sounds the same, value for value.
    WorkletEngine withRelease = grandFromItsDocument();
    WorkletEngine fromFiles = grandFromItsDocument();
    withRelease.addRecording("C4.flac", RecordingDecoder::decode(grandFile("C4.flac")));
    withRelease.addRecording("release-C4.ogg", RecordingDecoder::decode(grandFile("release-C4.ogg")));
    fromFiles.addRecording("release-C4.ogg", grandFile("release-C4.ogg")); // before its zone's recording
    fromFiles.addRecording("C4.flac", grandFile("C4.flac"));
    std::vector<std::vector<float>> heard;
    for (WorkletEngine* played : {&engine, &withRelease, &fromFiles}) {
        ASSERT_TRUE(played->noteOn(60, 100, 0));
        ASSERT_TRUE(played->noteOff(60, 0.5));
        heard.push_back(renderLeft(*played, 1.5));
    }
    const auto keyUp = static_cast<std::size_t>(0.5 * WorkletEngine::RATE + WorkletEngine::DEFAULT_EVENT_DELAY);
    EXPECT_TRUE(std::equal(heard[0].begin(), heard[0].begin() + keyUp, heard[1].begin()));
    EXPECT_EQ(heard[1], heard[2]);
    double note = 0, thump = 0;
    for (std::size_t i = keyUp; i < heard[0].size(); ++i) {
        note = std::max(note, std::fabs(double(heard[0][i])));
        thump = std::max(thump, std::fabs(double(heard[1][i]) - heard[0][i]));
    }
    const double level = 20 * std::log10(thump / note);
    EXPECT_GT(level, -40) << "the release sound is heard";
    EXPECT_LT(level, -6) << "below the note it ends";
}
