#include "halcyra3/kernel/SincTable.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace halcyra::detail {
namespace {

// Modified Bessel function of the first kind, order 0 (its series converges fast for the
// window's arguments).
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double bandSpeed(std::size_t band) { return std::exp2(static_cast<double>(band) / 4.0); }

struct Design {
    std::size_t taps;
    double cutoff; // cycles per table frame
    double beta;
};

Design bandDesign(std::size_t band) {
    // Band 0 reads slower than the table: every image of a tone f (at 1 - f, 1 + f, ... cycles
    // per table frame) comes out, so the kernel has to pass a 16 kHz tone of a 44,100 Hz table
    // (0.363) and stop its first image at 28.1 kHz (0.637). 20 taps at beta 9.25 keep that
    // image below -68 dB and those of a 1 kHz tone below -90 (8 taps left -19 dB at 15 kHz).
    // From speed 2 on, a band takes 16 taps per unit of speed: a transition narrow enough that a
    // tone at 0.34 cycles per table frame read at speed 2 stays below -90 dB (beta 9 keeps the
    // main lobe narrow). Below 2 the top of the table folds back only above 18 kHz, so fewer
    // taps do.
    constexpr std::size_t LOW_BANDS[] = {20, 12, 12, 24};
    const double speed = bandSpeed(band);
    const double beta = band == 0 ? 9.25 : band == 2 ? 10.0 : 9.0; // band 2: 12 taps keep 98 dB at 1 kHz
    const std::size_t taps =
        band < std::size(LOW_BANDS) ? LOW_BANDS[band] : static_cast<std::size_t>(std::ceil(16.0 * speed / 4.0)) * 4;
    return {taps, 0.5 / speed, beta};
}

} // namespace

const SincTable& SincTable::forStep(double step) {
    static std::array<std::unique_ptr<SincTable>, BANDS> tables;
    std::size_t band = 0;
    const double speed = std::fabs(step);
    while (band + 1 < BANDS && speed > bandSpeed(band) * (1 + 1e-9)) ++band;
    if (!tables[band]) {
        const Design d = bandDesign(band);
        tables[band] = std::make_unique<SincTable>(d.taps, d.cutoff, d.beta);
    }
    return *tables[band];
}

const SincTable& SincTable::forUnitStep() {
    // Beta 10 keeps the filter flat to -100 dB on low tones.
    static const SincTable table(8, 0.5, 10.0);
    return table;
}

SincTable::SincTable(std::size_t taps, double cutoff, double beta) : _taps(taps) {
    const double half = static_cast<double>(_taps) / 2.0;
    const double norm = besselI0(beta);

    std::vector<double> rows((PHASES + 1) * _taps);
    for (std::size_t p = 0; p <= PHASES; ++p) {
        const double f = static_cast<double>(p) / PHASES;
        double sum = 0;
        for (std::size_t j = 0; j < _taps; ++j) {
            const double x = static_cast<double>(j) - half + 1.0 - f; // tap's distance from the point
            const double r = std::fabs(x) / half;
            const double window = r >= 1 ? 0.0 : besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
            // At whole frames a cut at 0.5 is exactly the frame itself (sin would leave rounding dust).
            const bool whole = cutoff == 0.5 && p == 0;
            const double sinc = x == 0  ? 2 * cutoff
                                : whole ? 0.0
                                        : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            rows[p * _taps + j] = sinc * window;
            sum += sinc * window;
        }
        for (std::size_t j = 0; j < _taps; ++j) rows[p * _taps + j] /= sum;
    }
    _weights.resize(PHASES * _taps);
    _deltas.resize(PHASES * _taps);
    _stereoWeights.resize(2 * PHASES * _taps);
    _stereoDeltas.resize(2 * PHASES * _taps);
    for (std::size_t p = 0; p < PHASES; ++p) {
        for (std::size_t j = 0; j < _taps; ++j) {
            const auto w = static_cast<float>(rows[p * _taps + j]);
            const auto d = static_cast<float>(rows[(p + 1) * _taps + j] - rows[p * _taps + j]);
            const std::size_t i = p * _taps + j;
            _weights[i] = w;
            _deltas[i] = d;
            _stereoWeights[2 * i] = _stereoWeights[2 * i + 1] = w;
            _stereoDeltas[2 * i] = _stereoDeltas[2 * i + 1] = d;
        }
    }
}

} // namespace halcyra::detail
