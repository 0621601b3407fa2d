#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/kernel/KernelCounts.h"
#include "halcyra3/kernel/SincTable.h"

#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace halcyra {
namespace {

using detail::checkedChannels;
using detail::SincTable;
using detail::wholeFrames;

// Inlined into each of the read's clones (readTable), so each is compiled for its clone's CPU.
#define HALCYRA_INLINE [[gnu::always_inline]] inline

// A reading position in table frames, 32.32 fixed point.
using Fixed = std::int64_t;
constexpr double FIXED_ONE = 4294967296.0;
// Positions and steps stay far inside the 31 integer bits: tables hold at most 2^30 frames
// (sample memory is 4 GB of floats), and a run that leaves the table for good ends as silence.
constexpr double FRAME_LIMIT = 1073741824.0; // 2^30
constexpr double STEP_LIMIT = 268435456.0;   // 2^28

Fixed toFixed(double frames) { return static_cast<Fixed>(std::llround(frames * FIXED_ONE)); }
double toFrames(Fixed position) { return static_cast<double>(position) / FIXED_ONE; }

struct TableRun {
    const float* values;
    std::int64_t lastFrame; // last table frame inside the table's block
    Fixed end;              // reading wraps or stops here
    Fixed reset;            // loop start; negative: no loop
};

HALCYRA_INLINE float fractionOf(std::uint32_t frac) { return static_cast<float>(frac) * 0x1p-32f; }

// Each read takes the frames from BEFORE frames before the point's own frame to AFTER frames
// after it. fast() may read them all unchecked; reference() clamps each into the block and is
// the plain per-value form every fast loop must agree with.
template <std::size_t CH>
struct LinearRead {
    std::size_t ch;
    std::int64_t before() const { return 0; }
    std::int64_t after() const { return 1; }
    HALCYRA_INLINE void fast(float* o, const float* t, std::int64_t i0, std::uint32_t frac) const {
        const std::size_t n = CH ? CH : ch;
        const float f = fractionOf(frac);
        const float* a = t + i0 * static_cast<std::int64_t>(n);
        for (std::size_t c = 0; c < n; ++c) o[c] = a[c] + f * (a[c + n] - a[c]);
    }
    HALCYRA_INLINE void reference(float* o, const float* t, std::int64_t last, std::int64_t i0, std::uint32_t frac) const {
        const float f = fractionOf(frac);
        const std::int64_t i1 = std::min(i0 + 1, last);
        for (std::size_t c = 0; c < ch; ++c) {
            const float a = t[i0 * ch + c];
            const float b = t[i1 * ch + c];
            o[c] = a + f * (b - a);
        }
    }
};

template <std::size_t CH>
struct CubicRead { // four-point Catmull-Rom
    std::size_t ch;
    std::int64_t before() const { return 1; }
    std::int64_t after() const { return 2; }
    HALCYRA_INLINE static float at(float y0, float y1, float y2, float y3, float f) {
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        return ((c3 * f + c2) * f + c1) * f + y1;
    }
    HALCYRA_INLINE void fast(float* o, const float* t, std::int64_t i0, std::uint32_t frac) const {
        const std::size_t n = CH ? CH : ch;
        const float f = fractionOf(frac);
        const float* a = t + (i0 - 1) * static_cast<std::int64_t>(n);
        for (std::size_t c = 0; c < n; ++c) o[c] = at(a[c], a[c + n], a[c + 2 * n], a[c + 3 * n], f);
    }
    HALCYRA_INLINE void reference(float* o, const float* t, std::int64_t last, std::int64_t i0, std::uint32_t frac) const {
        const float f = fractionOf(frac);
        const std::int64_t im = std::max<std::int64_t>(i0 - 1, 0);
        const std::int64_t i1 = std::min(i0 + 1, last);
        const std::int64_t i2 = std::min(i0 + 2, last);
        for (std::size_t c = 0; c < ch; ++c) o[c] = at(t[im * ch + c], t[i0 * ch + c], t[i1 * ch + c], t[i2 * ch + c], f);
    }
};

template <std::size_t CH>
struct SincRead {
    std::size_t ch;
    const SincTable& table;
    static constexpr std::uint32_t PHASE_SHIFT = 24; // 32 fraction bits = 8 phase bits + 24 for the weight
    static_assert(SincTable::PHASES == 1u << (32 - PHASE_SHIFT));
    std::int64_t before() const { return static_cast<std::int64_t>(table.taps() / 2) - 1; }
    std::int64_t after() const { return static_cast<std::int64_t>(table.taps() / 2); }
    HALCYRA_INLINE static float weightOf(std::uint32_t frac) { return static_cast<float>(frac & 0xFFFFFF) * 0x1p-24f; }

    HALCYRA_INLINE void fast(float* o, const float* t, std::int64_t i0, std::uint32_t frac) const {
        const std::size_t phase = frac >> PHASE_SHIFT;
        const float w = weightOf(frac);
        const std::size_t chunks = table.taps() / 4;
        if constexpr (CH == 1) {
            const float* x = t + (i0 - before());
            const float* b = table.weights(phase);
            const float* d = table.deltas(phase);
            float acc[4] = {};
            for (std::size_t k = 0; k < chunks; ++k) {
                for (std::size_t j = 0; j < 4; ++j) acc[j] += (b[4 * k + j] + w * d[4 * k + j]) * x[4 * k + j];
            }
            o[0] = (acc[0] + acc[2]) + (acc[1] + acc[3]);
        } else if constexpr (CH == 2) {
            // Interleaved frames against weights given twice: 8 values per 4 taps, no shuffles.
            const float* x = t + 2 * (i0 - before());
            const float* b = table.stereoWeights(phase);
            const float* d = table.stereoDeltas(phase);
            float acc[8] = {};
            for (std::size_t k = 0; k < chunks; ++k) {
                for (std::size_t j = 0; j < 8; ++j) acc[j] += (b[8 * k + j] + w * d[8 * k + j]) * x[8 * k + j];
            }
            const float left = (acc[0] + acc[4]) + (acc[2] + acc[6]);
            const float right = (acc[1] + acc[5]) + (acc[3] + acc[7]);
            o[0] = left;
            o[1] = right;
        } else {
            const std::int64_t first = i0 - before();
            reference(o, t, first + static_cast<std::int64_t>(table.taps()), i0, frac);
        }
    }
    HALCYRA_INLINE void reference(float* o, const float* t, std::int64_t last, std::int64_t i0, std::uint32_t frac) const {
        const std::size_t phase = frac >> PHASE_SHIFT;
        const float w = weightOf(frac);
        const float* b = table.weights(phase);
        const float* d = table.deltas(phase);
        const std::int64_t first = i0 - before();
        for (std::size_t c = 0; c < ch; ++c) {
            float acc = 0;
            for (std::size_t j = 0; j < table.taps(); ++j) {
                const std::int64_t k = std::clamp<std::int64_t>(first + static_cast<std::int64_t>(j), 0, last);
                acc += (b[j] + w * d[j]) * t[k * static_cast<std::int64_t>(ch) + static_cast<std::int64_t>(c)];
            }
            o[c] = acc;
        }
    }
};

// A read that stays on whole frames (one table frame per output frame, from a whole frame, with
// a loop between whole frames): each of the reads above gives there exactly the frame it lies
// on, so the fast form copies it. Its reference is the plain form of the read it stands for.
template <std::size_t CH>
struct CopyRead {
    std::size_t ch;
    std::int64_t before() const { return 0; }
    std::int64_t after() const { return 0; }
    HALCYRA_INLINE void fast(float* o, const float* t, std::int64_t i0, std::uint32_t) const {
        const std::size_t n = CH ? CH : ch;
        const float* a = t + i0 * static_cast<std::int64_t>(n);
        for (std::size_t c = 0; c < n; ++c) o[c] = a[c];
    }
    HALCYRA_INLINE void reference(float* o, const float* t, std::int64_t, std::int64_t i0, std::uint32_t frac) const {
        fast(o, t, i0, frac);
    }
};

// Reads frames output frames from pos on and returns the position after the last one. Where
// the step is constant and every frame a read takes lies in the block, frames go through
// fast() without checks; other frames (the table's edges, bends) through reference(). Once the
// reading has left the table for good the rest is silence.
template <std::size_t CH, class Read>
HALCYRA_INLINE double readRun(float* out, const TableRun& run, std::size_t ch, std::size_t frames, Fixed pos,
                              double step, double stepRatio, const Read& read, bool referenceOnly) {
    const bool loops = run.reset >= 0 && run.reset < run.end;
    const Fixed loopLength = run.end - run.reset;
    const bool bends = stepRatio != 1.0;
    Fixed increment = toFixed(step);
    const Fixed low = Fixed{read.before()} << 32;
    const Fixed high = std::min(run.end, (run.lastFrame - read.after() + 1) * (Fixed{1} << 32));
    for (std::size_t i = 0; i < frames;) {
        if (loops && pos >= run.end) pos = run.reset + (pos - run.end) % loopLength;
        if (!referenceOnly && !bends && increment > 0 && pos >= low && pos < high) {
            const auto room = static_cast<std::uint64_t>(high - pos);
            const auto inc = static_cast<std::uint64_t>(increment);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - i, (room + inc - 1) / inc));
            float* o = out + i * ch;
            for (std::size_t k = 0; k < n; ++k) {
                read.fast(o + k * ch, run.values, pos >> 32, static_cast<std::uint32_t>(pos));
                pos += increment;
            }
            i += n;
            continue;
        }
        const bool past = pos >= run.end || (pos >> 32) > run.lastFrame;
        if ((past && !loops && step >= 0) || (pos < 0 && step <= 0)) {
            // Left the table for good: silence, and the position moves on as the steps say.
            std::fill(out + i * ch, out + frames * ch, 0.0f);
            double at = toFrames(pos);
            for (; i < frames; ++i) {
                at += step;
                step *= stepRatio;
            }
            return at;
        }
        float* o = out + i * ch;
        if (pos < 0 || past) {
            std::fill(o, o + ch, 0.0f);
        } else {
            read.reference(o, run.values, run.lastFrame, pos >> 32, static_cast<std::uint32_t>(pos));
        }
        pos += increment;
        if (bends) {
            step *= stepRatio;
            increment = toFixed(step);
        }
        ++i;
    }
    if (loops && pos >= run.end) pos = run.reset + (pos - run.end) % loopLength;
    return toFrames(pos);
}

template <template <std::size_t> class Read, class... Extra>
HALCYRA_INLINE double readChannels(float* out, const TableRun& run, std::size_t ch, std::size_t frames, Fixed pos,
                                   double step, double stepRatio, bool referenceOnly, const Extra&... extra) {
    switch (ch) {
    case 1: return readRun<1>(out, run, 1, frames, pos, step, stepRatio, Read<1>{1, extra...}, referenceOnly);
    case 2: return readRun<2>(out, run, 2, frames, pos, step, stepRatio, Read<2>{2, extra...}, referenceOnly);
    default: return readRun<0>(out, run, ch, frames, pos, step, stepRatio, Read<0>{ch, extra...}, referenceOnly);
    }
}

// The whole read, one clone per CPU kind where the build can pick one at load time: with AVX2
// and FMA a sinc frame takes eight values per multiply-add (see BM_Wavetable). Not under
// ThreadSanitizer: the clones' resolver runs while the program loads, before the sanitizer's
// runtime is set up, and crashes every program of that build.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
double readTable(Interpolation mode, float* out, const TableRun& run, std::size_t ch, std::size_t frames, Fixed from,
                 double step, double stepRatio, bool referenceOnly, const SincTable& sinc) {
    switch (mode) {
    case Interpolation::Linear:
        return readChannels<LinearRead>(out, run, ch, frames, from, step, stepRatio, referenceOnly);
    case Interpolation::Cubic:
        return readChannels<CubicRead>(out, run, ch, frames, from, step, stepRatio, referenceOnly);
    case Interpolation::Sinc:
        break;
    }
    return readChannels<SincRead>(out, run, ch, frames, from, step, stepRatio, referenceOnly, sinc);
}

// A copy needs no clone of its own.
double copyFrames(float* out, const TableRun& run, std::size_t ch, std::size_t frames, Fixed from, double step) {
    return readChannels<CopyRead>(out, run, ch, frames, from, step, 1.0, false);
}

} // namespace

void Kernel::wavetable(std::uint32_t target, std::uint32_t table, std::uint32_t channels, double frames,
                       WavetableSettings& settings, Interpolation mode) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    if (settings.tableSize <= 0 || std::isnan(settings.phase) || std::isnan(settings.phaseAdd)) {
        throw Error("DSP kernel: bad wavetable settings.");
    }
    float* out = checked(target, n * ch * sizeof(float), "wavetable");
    const auto block = blockAt(table, "wavetable");
    const std::uint64_t blockEnd = std::uint64_t{block.address} + block.size;
    const std::uint64_t readable = blockEnd > table ? (blockEnd - table) / (ch * sizeof(float)) : 0;

    const double tableFrames = static_cast<double>(settings.tableSize) / static_cast<double>(ch);
    double step = settings.phaseAdd * tableFrames;
    double stepRatio = 1.0;
    if (settings.y1 != 0 || settings.y2 != 0) { // pitch bend in semitones, linear over the run
        step *= std::exp2(settings.y1 / 12.0);
        if (n > 1) stepRatio = std::exp2((settings.y2 - settings.y1) / (12.0 * static_cast<double>(n - 1)));
    }
    const double lastStep = step * std::pow(stepRatio, static_cast<double>(n - 1));
    const double end = std::min(tableFrames, FRAME_LIMIT);
    const double reset = settings.phaseReset >= 0 ? settings.phaseReset * tableFrames : -1.0;
    const bool loops = reset >= 0 && reset < end;
    double start = settings.phase * tableFrames;
    if (loops && start >= end) start = reset + std::fmod(start - end, end - reset);
    if (readable == 0 || (!loops && start >= end && step >= 0)) { // nothing to read: silence
        std::fill(out, out + n * ch, 0.0f);
        double at = start;
        for (std::size_t i = 0; i < n; ++i, step *= stepRatio) at += step;
        settings.phase = at / tableFrames;
        return;
    }
    if (!(start > -FRAME_LIMIT) || !(std::fabs(step) < STEP_LIMIT) || !(std::fabs(lastStep) < STEP_LIMIT)) {
        throw Error("DSP kernel: wavetable position or step out of range.");
    }
    const TableRun run{reinterpret_cast<const float*>(_memory.data() + table), static_cast<std::int64_t>(readable - 1),
                       toFixed(end), loops ? toFixed(reset) : Fixed{-1}};
    const Fixed from = toFixed(start);
    const double fastest = std::max(std::fabs(step), std::fabs(lastStep));
    constexpr Fixed oneFrame = Fixed{1} << 32;
    const bool unitStep = stepRatio == 1.0 && std::llabs(toFixed(step)) == oneFrame;
    const auto whole = [](Fixed position) { return position % oneFrame == 0; };
    const bool wholeFrames =
        unitStep && toFixed(step) > 0 && whole(from) && (!loops || (whole(run.reset) && whole(run.end)));
    const SincTable& sinc = mode != Interpolation::Sinc ? SincTable::forStep(0)
                            : unitStep                  ? SincTable::forUnitStep()
                                                        : SincTable::forStep(fastest);
    const double position = wholeFrames && !_referenceLoops
                                ? copyFrames(out, run, ch, n, from, step)
                                : readTable(mode, out, run, ch, n, from, step, stepRatio, _referenceLoops, sinc);
    settings.phase = position / tableFrames;
}

} // namespace halcyra
