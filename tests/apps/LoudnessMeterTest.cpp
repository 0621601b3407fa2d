#include "halcyra/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace halcyra;

namespace {

// A programme of parts, each a stereo sine of one amplitude for some seconds (0: silence).
struct Part {
    double amplitude;
    double seconds;
};

struct LoudnessCase {
    const char* name;
    std::vector<Part> parts;
    double lufs;
};

double measure(const std::vector<Part>& parts, double frequency = 997) {
    const AudioDescriptor stereo(44100, 2);
    LoudnessMeter meter(stereo);
    double t = 0;
    for (const Part& part : parts) {
        // Blocks that do not line up with the meter's 100 ms steps.
        for (double done = 0; done < part.seconds * 44100; done += 4096) {
            std::vector<double> values(static_cast<std::size_t>(std::min(4096.0, part.seconds * 44100 - done)));
            for (std::size_t i = 0; i < values.size(); ++i, ++t) {
                values[i] = part.amplitude * std::sin(2 * std::numbers::pi * frequency * t / 44100);
            }
            Sample block(stereo, static_cast<double>(values.size()));
            block.commitSlice(values, 0, 0);
            block.commitSlice(values, 1, 0);
            meter.add(block);
        }
    }
    return meter.integrated();
}

class LoudnessMeterCase : public testing::TestWithParam<LoudnessCase> {};

TEST_P(LoudnessMeterCase, MeasuresIntegratedLoudnessWithItsGates) {
    EXPECT_NEAR(measure(GetParam().parts), GetParam().lufs, 0.05);
}

// A sine in both channels at amplitude A reads 20 log10(A) LUFS near 1 kHz, where K-weighting
// is within a few hundredths of a dB of 0 and the -0.691 offset makes up for it.
INSTANTIATE_TEST_SUITE_P(
    Programmes, LoudnessMeterCase,
    testing::Values(LoudnessCase{"FullScale", {{1.0, 3}}, 0.0}, LoudnessCase{"Minus20", {{0.1, 3}}, -20.0},
                    // Silence falls below the absolute gate (-70 LUFS) and is not averaged in; of the
                    // 400 ms windows, 17 hold the tone alone and 3 overlap the silence by 1/4,
                    // 2/4 and 3/4, loud enough to count.
                    LoudnessCase{"SilenceIsGatedOut", {{0.1, 2}, {0, 4}}, -20.0 + 10 * std::log10(18.5 / 20)},
                    // -60 LUFS passes the absolute gate but not the relative one (10 LU below).
                    LoudnessCase{"QuietPassagesAreGatedOut", {{0.1, 2}, {0.001, 4}}, -20.0 + 10 * std::log10(18.5 / 20)},
                    // Two parts 6 dB apart, both within the relative gate: their mean square.
                    LoudnessCase{"LoudAndSoftAverageTheirPower", {{0.1, 2}, {0.05, 2}}, 10 * std::log10((0.01 + 0.0025) / 2)}),
    [](const testing::TestParamInfo<LoudnessCase>& param) { return std::string(param.param.name); });

TEST(LoudnessMeter, WeightsLowFrequenciesDownAndSilenceIsMinusInfinity) {
    EXPECT_LT(measure({{0.1, 3}}, 40), -22); // the high pass near 38 Hz takes several dB
    // The high shelf adds about 4 dB, less the 0.691 dB that sets 1 kHz to 0.
    EXPECT_NEAR(measure({{0.1, 3}}, 4000), -20 + 4.0 - 0.691, 0.2);
    EXPECT_EQ(measure({{0, 2}}), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(LoudnessMeter(AudioDescriptor(44100, 2)).integrated(), -std::numeric_limits<double>::infinity());
}

} // namespace
