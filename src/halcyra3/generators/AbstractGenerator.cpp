/*
 * Generates a fixed-length buffer from front to back, on demand. A request through fill() or
 * getSampleRange() is clamped to the buffer, then the stretch from _position to the target is
 * produced channel by channel in generateChannel() and committed to _sample. _position moves last,
 * so every channel's slice starts at the same frame and the next request continues from there.
 */
#include "halcyra3/generators/AbstractGenerator.h"

#include "halcyra3/utils/Error.h"

#include <cmath>
#include <cstddef>

namespace halcyra {

AbstractGenerator::AbstractGenerator(AudioDescriptor descriptor, double duration)
    : _sample(descriptor, std::floor(duration * descriptor.rate())) {}

double AbstractGenerator::clampTarget(double target) const {
    return target < 0 || target > frameCount() ? frameCount() : target;
}

void AbstractGenerator::fill(double target) {
    target = clampTarget(target);
    // A NaN target passes clampTarget() unchanged and also stops here, as does one already
    // covered.
    if (!(target > _position)) return;
    const double count = target - _position;
    const auto frames = static_cast<std::size_t>(std::floor(count));
    for (std::uint32_t c = 0; c < descriptor().channels(); ++c) {
        std::vector<double> values(frames, 0.0);
        generateChannel(values, static_cast<int>(c), count);
        _sample.commitSlice(values, static_cast<int>(c), _position);
    }
    _position = target;
}

std::unique_ptr<Sample> AbstractGenerator::getSampleRange(double from, double to) {
    if (to > frameCount()) to = frameCount();
    const double count = to - from;
    fill(to);
    auto range = std::make_unique<Sample>(descriptor(), count); // a negative count fails here
    range->mixInDirectAccessSource(_sample, from, 1, 0, count);
    return range;
}

void AbstractGenerator::destroy() { _sample.destroy(); }

void AbstractGenerator::generateExponentialTable(Sample& buffer, double start, double end) {
    const auto n = static_cast<std::size_t>(buffer.frameCount());
    if (n == 0) return;
    // The shape is computed once per table; readers then resample the table, never the curve.
    std::vector<double> table(n);
    const double ratio = end / start;
    table[0] = start;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // With n = 5 the exponents are 0, 1/3, 2/3 and 1, then end follows again. The loop bound
        // keeps n = 2 away from a division by zero.
        table[i] = start * std::pow(ratio, static_cast<double>(i) / static_cast<double>(n - 2));
    }
    table[n - 1] = end;
    for (std::uint32_t c = 0; c < buffer.descriptor().channels(); ++c) buffer.commitSlice(table, static_cast<int>(c), 0);
}

void AbstractGenerator::generateChannel(std::vector<double>& /*values*/, int /*channel*/, double /*count*/) {
    // A subclass must supply this unless its own fill() bypasses it.
    throw Error("generateChannel() not overridden");
}

} // namespace halcyra
