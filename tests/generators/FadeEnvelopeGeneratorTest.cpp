/*
 * Checks the fade envelopes against a decibel formula worked out independently in fadeOutDecibels.
 * An envelope is filled like other generators, in one go or in pieces, from a lookup table that is
 * made on filling and resampled to the envelope's length. The tests cover both directions, seams
 * between fills, an unknown type and the release of the two buffers.
 */
#include "halcyra3/generators/FadeEnvelopeGenerator.h"

#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/AudioUtils.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halcyra;

namespace {

const AudioDescriptor STEREO(44100, 2);
const AudioDescriptor MONO(44100, 1);

double decibels(double factor) { return 20 * std::log10(factor); }

// Level of frame i of an envelope of n frames: the table is read at i / n x 1024 table frames,
// which the resampler maps onto the table's span (x 1024 / 1025); along the table the level
// falls linearly from 0 dB at entry 0 to the floor at entry 1023.
double fadeOutDecibels(double i, double n) {
    // For n = 11025, frame 5512 reads table frame 511.45, about half way down in decibels, and the
    // last frame, 11024, reads 1022.91, just short of the floor.
    const double tableFrame = i / n * 1024 * 1024 / 1025;
    return decibels(AudioUtils::MINIMUM_SIGNAL) * tableFrame / 1023;
}

} // namespace

TEST(FadeEnvelopeGenerator, FadeOutFallsLinearlyInDecibelsFromOne) {
    FadeEnvelopeGenerator envelope(STEREO, 0.25, "fadeOut");
    EXPECT_EQ(envelope.frameCount(), 11025.0);
    EXPECT_EQ(envelope.type(), FadeEnvelopeGenerator::FADE_OUT);
    envelope.fill();
    EXPECT_EQ(envelope.position(), 11025.0);
    auto frames = envelope.getSampleRange(0, 11025);
    EXPECT_FLOAT_EQ(frames->getChannelSample(0, 0), 1.0);
    EXPECT_FLOAT_EQ(frames->getChannelSample(1, 0), 1.0);
    // Besides the ends and the middle, 1 and 11024 catch a table read that is shifted by a frame.
    for (double i : {1.0, 1000.0, 5512.0, 11000.0, 11024.0}) {
        EXPECT_NEAR(decibels(frames->getChannelSample(0, i)), fadeOutDecibels(i, 11025), 1e-3) << "frame " << i;
        EXPECT_EQ(frames->getChannelSample(1, i), frames->getChannelSample(0, i));
    }
}

TEST(FadeEnvelopeGenerator, FadeInRisesFromTheMinimumSignal) {
    FadeEnvelopeGenerator envelope(MONO, 0.25, "fadeIn");
    // No fill() is needed first, because getSampleRange() fills up to the end it is asked for.
    auto frames = envelope.getSampleRange(0, 11025);
    EXPECT_FLOAT_EQ(frames->getChannelSample(0, 0), AudioUtils::MINIMUM_SIGNAL);
    // The mirror of the fade-out: the same decibels measured up from the floor.
    const double floor = decibels(AudioUtils::MINIMUM_SIGNAL);
    for (double i : {100.0, 5512.0, 11024.0}) {
        EXPECT_NEAR(decibels(frames->getChannelSample(0, i)), floor - fadeOutDecibels(i, 11025), 1e-3);
    }
}

TEST(FadeEnvelopeGenerator, FillsInPiecesExactlyAsInOneGo) {
    FadeEnvelopeGenerator whole(MONO, 0.25, "fadeOut");
    FadeEnvelopeGenerator pieces(MONO, 0.25, "fadeOut");
    whole.fill();
    pieces.fill(500);
    // This target lies behind position 500, so nothing is generated and the position stays.
    pieces.fill(300);
    EXPECT_EQ(pieces.position(), 500.0);
    pieces.useSample(4000);
    EXPECT_EQ(pieces.position(), 4500.0);
    pieces.fill(20000);
    EXPECT_EQ(pieces.position(), 11025.0);
    auto a = whole.getSampleRange(0, 11025);
    auto b = pieces.getSampleRange(0, 11025);
    // The frames on both sides of each seam, 499/500 and 4499/4500, show that a piece resumes the
    // table where the last one stopped.
    for (double i : {0.0, 499.0, 500.0, 4499.0, 4500.0, 11024.0}) {
        EXPECT_FLOAT_EQ(b->getChannelSample(0, i), a->getChannelSample(0, i)) << "frame " << i;
    }
}

TEST(FadeEnvelopeGenerator, LaterFillsOfAWholeEnvelopeChangeNothing) {
    FadeEnvelopeGenerator envelope(MONO, 0.25, "fadeOut");
    envelope.fill();
    auto before = envelope.getSampleRange(0, 400);
    envelope.fill(300);
    // The position is already at the end, so the target 11025 + 100 is cut back and nothing is
    // rewritten.
    envelope.useSample(100);
    EXPECT_EQ(envelope.position(), 11025.0);
    auto after = envelope.getSampleRange(0, 400);
    EXPECT_EQ(after->getChannelSample(0, 299), before->getChannelSample(0, 299));
}

TEST(FadeEnvelopeGenerator, UnknownTypeIsSilent) {
    // An unrecognised type is not an error at construction or on filling; the frames simply stay
    // 0.
    FadeEnvelopeGenerator envelope(STEREO, 0.01, "fadeSideways");
    auto frames = envelope.getSampleRange(0, envelope.frameCount());
    for (double i : {0.0, 200.0, 440.0}) {
        EXPECT_EQ(frames->getChannelSample(0, i), 0.0);
        EXPECT_EQ(frames->getChannelSample(1, i), 0.0);
    }
}

TEST(FadeEnvelopeGenerator, DestroyReleasesTheTableOnlyOnceItIsMade) {
    // Mono 441 and 1025 frames: sizes the block pool does not keep, so each release reaches
    // the kernel.
    Kernel& kernel = Kernel::instance();
    {
        FadeEnvelopeGenerator unfilled(MONO, 0.01, "fadeOut");
        // Counted after construction, so the output buffer is already included and destroy() must
        // give back exactly that one block.
        const auto blocks = kernel.blocksInUse();
        unfilled.destroy();
        EXPECT_EQ(kernel.blocksInUse(), blocks - 1);
        EXPECT_THROW(unfilled.getSamplePointer(0), Error);
    }
    {
        FadeEnvelopeGenerator filled(MONO, 0.01, "fadeOut");
        filled.fill();
        // Counted after fill(), when the table exists as well: the output buffer and the table
        // make the two blocks released.
        const auto blocks = kernel.blocksInUse();
        filled.destroy();
        EXPECT_EQ(kernel.blocksInUse(), blocks - 2);
    }
}
