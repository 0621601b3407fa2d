/*
 * Checks which recording frames a SamplerSource reads for its output. Most tests play a ramp
 * recording, whose values name the frame they came from, so a block can be turned back into read
 * positions and compared with the expected path. That path depends on the shift, the first frame,
 * the loop points and the bends. The source carries its phase from one getSample call to the next,
 * so the order and size of the reads matter until resetPosition or a clone starts afresh.
 */
#include "instruments/SamplerSource.h"

#include "halcyra3/elements/Sample.h"
#include "halcyra3/utils/Error.h"
#include "instruments/RecordingFixtures.h"
#include "support/ScopedInterpolation.h"

#include "support/Errors.h"
#include "support/StepModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace halcyra {
namespace {

using test::errorOf;
using test::rampFrame;
using test::rampRecording;

const AudioDescriptor STEREO_44100(44100, 2);

// Recording frames read by the frames of one block, from channel 0 of a ramp recording.
std::vector<double> framesRead(Sample& block) {
    std::vector<double> frames;
    // Silence comes out as frame -1, since a ramp value of 0 stands for no recording frame; frame
    // 0 holds 1.
    for (double value : block.channelData()[0]) frames.push_back(rampFrame(value));
    return frames;
}

std::vector<double> read(SamplerSource& source, double count) {
    auto block = source.getSample(count);
    // The values are copied out before destroy gives the block up; they must not be read from it
    // afterwards.
    std::vector<double> frames = framesRead(*block);
    block->destroy();
    return frames;
}

TEST(SamplerSource, FrameCountFollowsShiftAndFirstFrameUnlessItLoops) {
    SamplerSource source(STEREO_44100, rampRecording(88200));
    source.frequencyShift = 2;
    EXPECT_EQ(source.frameCount(), 44100);
    EXPECT_EQ(source.duration(), 1);
    source.firstFrame = 1001;
    // An odd number of remaining frames, 88,200 - 1,001 = 87,199, leaves half a frame over, which
    // is rounded down.
    EXPECT_EQ(source.frameCount(), 43599); // floor(87199 / 2)
    source.frequencyShift = 0.75;
    EXPECT_EQ(source.frameCount(), 116265); // floor(87199 / 0.75)

    // The end frame alone turns the loop on; the loop start is still 0 here. The length is then
    // fixed at 30 s and ignores shift and first frame.
    source.endFrame = 80000;
    for (double shift : {0.5, 1.0, 2.0}) {
        source.frequencyShift = shift;
        EXPECT_EQ(source.frameCount(), 1323000);
        EXPECT_EQ(source.duration(), SamplerSource::LOOP_MAX);
    }
}

TEST(SamplerSource, ARecordingAtAnotherRateIsReadAtTheRatioOfTheRates) {
    const test::ScopedInterpolation linear(Interpolation::Linear); // exact on the ramp
    SamplerSource source(STEREO_44100, rampRecording(22050, 22050));
    EXPECT_EQ(source.frameCount(), 44100);
    const std::vector<double> frames = read(source, 9);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Odd output frames fall midway between two recording frames: frame 3 reads position 1.5.
        EXPECT_NEAR(frames[k], 0.5 * static_cast<double>(k), 1e-4) << k;
    }
}

TEST(SamplerSource, ReadsEveryChannelOfItsRecording) {
    const test::ScopedInterpolation linear(Interpolation::Linear); // exact on the ramp
    SamplerSource source(STEREO_44100, rampRecording(1000));
    source.frequencyShift = 1.5;
    auto block = source.getSample(100);
    ASSERT_EQ(block->frameCount(), 100);
    const Sample::ChannelData& data = block->channelData();
    for (std::size_t k = 0; k < 100; ++k) {
        // The 1 is the ramp's offset: output frame 10 reads recording frame 15, which holds 16.
        EXPECT_NEAR(data[0][k], 1.5 * static_cast<double>(k) + 1, 1e-3) << k;
        EXPECT_FLOAT_EQ(data[1][k], -data[0][k]) << k;
    }
    EXPECT_EQ(source.position(), 100);
}

TEST(SamplerSource, EveryBlockFromPhaseZeroStartsAtTheFirstFrame) {
    SamplerSource source(STEREO_44100, rampRecording(10000));
    source.firstFrame = 1000;
    std::vector<double> frames = read(source, 4);
    EXPECT_NEAR(frames[0], 1000, 1e-4);
    EXPECT_NEAR(frames[3], 1003, 1e-4);
    frames = read(source, 2);
    EXPECT_NEAR(frames[0], 1004, 1e-4); // the second block goes on, it does not restart

    // Goes back to the first frame, 1,000, not to frame 0 of the recording: phase 0 stands for the
    // first frame. Without the reset the next read would go on at 1,006.
    source.resetPosition();
    EXPECT_EQ(source.position(), 0);
    EXPECT_EQ(source.phase(), 0);
    frames = read(source, 2);
    EXPECT_NEAR(frames[0], 1000, 1e-4);
}

TEST(SamplerSource, BlocksJoinWithoutSkippingOrRepeatingAFrame) {
    SamplerSource whole(STEREO_44100, rampRecording(20000));
    whole.frequencyShift = 1.37;
    const std::vector<double> expected = read(whole, 4000);

    SamplerSource pieces(STEREO_44100, rampRecording(20000));
    pieces.frequencyShift = 1.37;
    std::vector<double> joined;
    // The sizes add up to the 4,000 frames of the single read. With a shift of 1.37 the blocks end
    // between recording frames, so the fraction has to be carried over or the joined path would
    // drift.
    for (double count : {1.0, 511.0, 1024.0, 7.0, 2457.0}) {
        const std::vector<double> block = read(pieces, count);
        joined.insert(joined.end(), block.begin(), block.end());
    }
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t k = 0; k < joined.size(); ++k) {
        ASSERT_NEAR(joined[k], expected[k], 1e-3) << k;
    }
    EXPECT_EQ(pieces.position(), 4000);
}

TEST(SamplerSource, ALoopReturnsFromItsEndToItsStartForAsLongAsItPlays) {
    // Frames 0..99 form the table; frames from 100 on lie behind the loop end.
    SamplerSource source(STEREO_44100, rampRecording(400));
    // The loop is 40 frames long and its end is exclusive: output frame 99 reads 99, frame 100
    // returns to 60, and so does frame 140.
    source.startFrame = 60;
    source.endFrame = 100;
    const std::vector<double> frames = read(source, 200);
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_NEAR(frames[k], static_cast<double>(k), 1e-3) << k;
    }
    for (std::size_t k = 100; k < 200; ++k) {
        EXPECT_NEAR(frames[k], 60 + static_cast<double>((k - 100) % 40), 1e-3) << k;
    }
}

TEST(SamplerSource, WithoutALoopPointTheRecordingPlaysOnce) {
    // A loop start without an end does not make a loop.
    for (auto [start, end] : {std::pair{0.0, 0.0}, std::pair{60.0, 0.0}}) {
        SamplerSource source(STEREO_44100, rampRecording(100));
        source.startFrame = start;
        source.endFrame = end;
        EXPECT_EQ(source.frameCount(), 100);
        // Asks for 50 frames more than the recording has; the block must hold zeros there, not
        // leftovers or a repeat.
        auto block = source.getSample(150);
        const Sample::ChannelData& data = block->channelData();
        EXPECT_NEAR(data[0][99], 100, 1e-3);
        for (std::size_t k = 100; k < 150; ++k) EXPECT_EQ(data[0][k], 0) << k;
    }
}

TEST(SamplerSource, AClonePlaysFromTheStartWithTheTemplatesSettingsOverTheSameRecording) {
    auto recording = rampRecording(5000);
    SamplerSource source(STEREO_44100, recording);
    source.frequencyShift = 1.25;
    source.firstFrame = 300;
    source.startFrame = 2000;
    source.endFrame = 4000;
    // Moves the template on, so that a clone which copied its position would show it by not
    // starting at 300.
    read(source, 777);

    auto clone = std::dynamic_pointer_cast<SamplerSource>(source.clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->frequencyShift, 1.25);
    EXPECT_EQ(clone->firstFrame, 300);
    EXPECT_EQ(clone->startFrame, 2000);
    EXPECT_EQ(clone->endFrame, 4000);
    EXPECT_EQ(clone->generator(), source.generator());
    EXPECT_EQ(clone->position(), 0);
    EXPECT_EQ(clone->descriptor(), STEREO_44100);
    EXPECT_TRUE(clone->pitchModulations.empty());
    const std::vector<double> frames = read(*clone, 3);
    EXPECT_NEAR(frames[0], 300, 1e-3);
    // Two frames on at a shift of 1.25: 300 + 2.5.
    EXPECT_NEAR(frames[2], 302.5, 1e-3);
}

TEST(SamplerSource, PendingModulationsMoveIntoTheLineOnTheNextBlock) {
    SamplerSource source(STEREO_44100, rampRecording(20000));
    auto octave = std::make_shared<test::StepModulation>(99, 12); // bent an octave from frame 100 on
    source.pitchModulations.push_back(octave);

    // Reading the first block realizes the pending bend, which then moves from pitchModulations to
    // realizedModulations.
    const std::vector<double> frames = read(source, 300);
    EXPECT_TRUE(source.pitchModulations.empty());
    ASSERT_EQ(source.realizedModulations().size(), 1u);
    EXPECT_EQ(source.realizedModulations()[0], octave);
    EXPECT_EQ(octave->realized, 1);
    // Unbent up to the keyframe, an octave up (two recording frames per frame) behind it.
    EXPECT_NEAR(frames[99], 99, 1e-3);
    EXPECT_NEAR(frames[200] - frames[199], 2, 1e-3);
    EXPECT_NEAR(frames[299] - frames[298], 2, 1e-3);

    read(source, 10);
    EXPECT_EQ(octave->realized, 1); // realized once, kept in the line
    auto clone = std::dynamic_pointer_cast<SamplerSource>(source.clone());
    EXPECT_TRUE(clone->realizedModulations().empty());
    const std::vector<double> unbent = read(*clone, 300);
    // The clone took over none of the bends; with the octave it would be at about frame 499 by
    // now.
    EXPECT_NEAR(unbent[299], 299, 1e-3);
}

// A plain bend: the line runs from 0 semitones at frame `from` to `semitones` at frame `to`.
class TwoPointBend : public IPerformableModulation {
public:
    TwoPointBend(double from, double to, double semitones) : _from(from), _to(to), _semitones(semitones) {}
    void realize(IModulationData& data) override {
        // The 0 at the start holds the line in place until the bend begins. It also ends the ramp
        // down from an earlier bend, since all bends of a source add to one line.
        data.addKeyframe(std::make_shared<ModulationKeyframe>(_from, 0));
        data.addKeyframe(std::make_shared<ModulationKeyframe>(_to, _semitones));
    }

private:
    double _from;
    double _to;
    double _semitones;
};

TEST(SamplerSource, FramesBetweenKeyframesThatAreNotNeighboursFollowTheLine) {
    // The block comes from the pool: make sure the block it reuses holds old values.
    Sample(STEREO_44100, 512, false).setSamples(0.77);
    SamplerSource source(STEREO_44100, rampRecording(20000));
    source.pitchModulations.push_back(std::make_shared<TwoPointBend>(100, 300, 12));
    // Its keyframes count from the source's start and not from a block's: 700 is frame 188 of the
    // second block.
    source.pitchModulations.push_back(std::make_shared<TwoPointBend>(700, 900, -12));
    const std::vector<double> first = read(source, 512);
    const std::vector<double> second = read(source, 512); // the second bend starts in this block
    std::vector<double> frames = first;
    frames.insert(frames.end(), second.begin(), second.end());
    // Recording frames per output frame, just after block frame f: 2 to the bend / 12.
    const auto stepAt = [&](std::size_t f) { return frames[f + 1] - frames[f]; };
    const auto bentStep = [](double semitones) { return std::exp2(semitones / 12); };
    EXPECT_NEAR(stepAt(50), 1, 1e-3);
    for (std::size_t f : {120u, 150u, 200u, 250u, 290u}) {
        // The first bend climbs 12 semitones over 200 frames: at frame 150 it is at 3, a step of
        // about 1.189.
        const double bend = 12.0 * (static_cast<double>(f) - 100) / 200;
        EXPECT_NEAR(stepAt(f), bentStep(bend), 0.01) << "frame " << f;
    }
    // From 12 semitones at frame 300 the line runs to 0 at frame 700, then to -12 at 900,
    // which it holds after the last keyframe.
    EXPECT_NEAR(stepAt(400), bentStep(9), 0.01);
    EXPECT_NEAR(stepAt(600), bentStep(3), 0.01);
    EXPECT_NEAR(stepAt(800), bentStep(-6), 0.01);
    EXPECT_NEAR(stepAt(1000), 0.5, 1e-3);
    // Covers the seam between the blocks at 511 and 512 too: even when bent down, the read slows
    // but never stops or turns back.
    for (std::size_t f = 1; f < frames.size(); ++f) ASSERT_GT(frames[f], frames[f - 1]) << "frame " << f;
}

TEST(SamplerSource, ANonNumericShiftFailsOnTheFirstRead) {
    SamplerSource source(STEREO_44100, rampRecording(100));
    // Setting the field checks nothing; the value is first looked at when a block is read.
    source.frequencyShift = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(errorOf([&] { source.getSample(10); }), "Bad parameters to Sample.wavetableInDirectAccessSource");
}

} // namespace
} // namespace halcyra
