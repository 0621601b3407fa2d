// The kernel's effects and conversions: delay, normalise, biquad, conversion to 44,100 Hz
// stereo, copy, overdrive and the float read of decoded sound.

#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/kernel/KernelCounts.h"

#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <soxr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace halcyra {
namespace {

using detail::checkedChannels;
using detail::wholeFrames;

// Compared for exact equality in convertToStandard: sound already at this rate skips the
// resampler.
constexpr double STANDARD_RATE = 44100;


// Recursive effects feed their output back: below the smallest normal float a tail is inaudible
// and, denormal, costs a hundred times the work of a normal value.
inline float flushDenormal(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

// Lengths count floats and the ranges are half open, so blocks that only touch do not overlap:
// with 4 values at 0 and 4 at 4, b < a + an is 4 < 4 and the answer is false.
bool overlaps(const float* a, std::size_t an, const float* b, std::size_t bn) { return a < b + bn && b < a + an; }

} // namespace

// Works in place on interleaved frames. The line must hold settings.length frames for each channel
// and be passed in again unchanged, oldest frame first, for an echo to carry over from one call to
// the next.
void Kernel::delay(std::uint32_t address, std::uint32_t line, std::uint32_t channels, double frames,
                   const DelaySettings& settings) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    float* x = checked(address, n * ch * sizeof(float), "delay");
    const auto dry = static_cast<float>(settings.dryMix);
    const auto wet = static_cast<float>(settings.wetMix);
    const auto feedback = static_cast<float>(settings.feedback);
    // Without a delay the wet part is the input itself, so both mixes fold into one factor; the
    // line is neither checked nor touched, and feedback plays no part.
    if (settings.length <= 0) {
        for (std::size_t i = 0; i < n * ch; ++i) x[i] *= dry + wet;
        return;
    }
    const std::size_t lineValues = static_cast<std::size_t>(settings.length) * ch;
    float* d = checked(line, lineValues * sizeof(float), "delay line");
    if (overlaps(x, n * ch, d, lineValues)) throw Error("DSP kernel: the delay line overlaps the signal.");
    // The line is read and refilled as a ring from its frame 0, and turned at the end so that its
    // oldest frame is frame 0 again: the line alone carries the state to the next call.
    std::size_t head = 0; // values
    for (std::size_t done = 0; done < n * ch;) {
        // A run stops at the end of the line or of the signal, whichever is nearer, so the inner
        // loop needs no wrap test. A mono line of 3 frames and 8 frames of signal give runs of 3,
        // 3 and 2, leaving head at 2.
        const std::size_t run = std::min(lineValues - head, n * ch - done);
        float* xs = x + done;
        float* ds = d + head;
        for (std::size_t k = 0; k < run; ++k) {
            const float in = xs[k];
            // The slot must be read before it is refilled below: it still holds what was stored
            // exactly one line length ago.
            const float delayed = ds[k];
            xs[k] = dry * in + wet * delayed;
            ds[k] = flushDenormal(in + feedback * delayed);
        }
        done += run;
        head += run;
        if (head == lineValues) head = 0;
    }
    // The oldest value sits at head, the next slot to be refilled. With 3 values and head 2, the
    // order d0 d1 d2 becomes d2 d0 d1; after a full last lap head is 0 and nothing moves.
    std::rotate(d, d + head, d + lineValues);
}

namespace {

// One stretch of a string, at most its delay long, so that every output it reads was written
// before the stretch: the loop has no dependence within it and runs as a vector loop.
void ringString(const float* __restrict feed, float* __restrict sum, const float* __restrict past,
                float* __restrict out, std::size_t count, float in, float a, float b) {
    // The caller puts past delay + 1 values before out, so past[j + 1] lies delay values back and
    // past[j] one further. With count at most delay, the highest index read is past[delay], the
    // value just before out[0]; a longer stretch would read values this loop is still writing and
    // break the __restrict promise.
    for (std::size_t j = 0; j < count; ++j) {
        const float y = in * feed[j] + a * past[j + 1] + b * past[j];
        out[j] = y;
        sum[j] += y;
    }
}

} // namespace

// Adds the sound of a bank of strings to a stereo signal in place. All strings are fed the same
// mono mix, their outputs are summed in the scratch, and the sum is filtered before it goes
// equally to both channels. Returns the largest filtered magnitude, taken before gain is applied.
double Kernel::strings(std::uint32_t address, double frames, std::uint32_t scratch, std::span<StringState> strings,
                       StringBankOutput& output, double drive, double gain) {
    const std::size_t n = wholeFrames(frames);
    if (n == 0) return 0;
    float* x = checked(address, 2 * n * sizeof(float), "strings");
    float* feed = checked(scratch, 2 * n * sizeof(float), "strings scratch");
    if (overlaps(x, 2 * n, feed, 2 * n)) throw Error("DSP kernel: the strings' scratch overlaps the signal.");
    // The scratch holds two mono blocks: the feed in its first n values, the sum of the strings in
    // the next n.
    float* sum = feed + n;
    // The 0.5 makes the feed the average of left and right, scaled by drive.
    const auto half = static_cast<float>(0.5 * drive);
    for (std::size_t i = 0; i < n; ++i) {
        feed[i] = half * (x[2 * i] + x[2 * i + 1]);
        sum[i] = 0;
    }
    for (StringState& string : strings) {
        const std::size_t kept = std::size_t{string.delay} + 1;
        // The loop below relies on each of these. A delay of at least 1 and room for one value
        // beyond the kept ones make every stretch advance, so it ends; head at or above kept means
        // a full history lies before it. A head equal to capacity is allowed, as the line is then
        // moved down first.
        if (string.delay < 1 || string.capacity < kept + 1 || string.head < kept || string.head > string.capacity) {
            throw Error("DSP kernel: a string's line does not hold its delay.");
        }
        float* line = checked(string.line, std::uint64_t{string.capacity} * sizeof(float), "string line");
        if (overlaps(line, string.capacity, x, 2 * n) || overlaps(line, string.capacity, feed, 2 * n)) {
            throw Error("DSP kernel: a string's line overlaps the signal.");
        }
        std::size_t head = string.head;
        for (std::size_t done = 0; done < n;) {
            if (head == string.capacity) {
                // Only the last delay + 1 values are still needed, so they go to the front and
                // writing resumes behind them. With delay 3 and capacity 8, values 4 to 7 move to
                // 0 to 3 and head becomes 4. The two ranges can overlap when capacity is less than
                // twice kept, hence memmove.
                std::memmove(line, line + head - kept, kept * sizeof(float));
                head = kept;
            }
            // A stretch is bounded by the frames left, by the delay (see ringString) and by the
            // room up to the end of the line.
            const std::size_t count = std::min({n - done, std::size_t{string.delay}, std::size_t{string.capacity} - head});
            ringString(feed + done, sum + done, line + head - kept, line + head, count, string.feed, string.a,
                       string.b);
            head += count;
            done += count;
            // Died away (both ends of its last round far below hearing): silence, before its
            // tail turns denormal. Checked each stretch, so no tail gets that far in between.
            const float last = line[head - 1];
            // The test for nonzero keeps a string that is already silent from being cleared again
            // at each stretch. The fill covers all the history the next stretch can read, so
            // without new feed the string stays at zero.
            if (last != 0 && std::fabs(last) < 1e-30f && std::fabs(line[head - kept]) < 1e-30f) {
                std::fill(line + head - kept, line + head, 0.0f);
            }
        }
        string.head = static_cast<std::uint32_t>(head);
    }
    float peak = 0;
    const auto g = static_cast<float>(gain);
    float lastIn = output.lastIn, lastOut = output.lastOut;
    for (std::size_t i = 0; i < n; ++i) {
        // The change in the sum plus a decaying share of the last output: a constant offset in the
        // sum adds nothing once it has settled. The last input and output go back into output, so
        // the next block continues without a step.
        const float passed = sum[i] - lastIn + output.pole * lastOut;
        lastIn = sum[i];
        lastOut = flushDenormal(passed);
        const float m = std::fabs(passed);
        peak = m > peak ? m : peak;
        x[2 * i] += g * passed;
        x[2 * i + 1] += g * passed;
    }
    output.lastIn = lastIn;
    output.lastOut = lastOut;
    return peak;
}

// One factor serves all channels, which keeps their balance. A largest magnitude of 0.25 and a
// peak of 1 give a factor of 4.
void Kernel::normalize(std::uint32_t address, std::uint32_t channels, double frames, double peak) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    float* x = checked(address, n * sizeof(float), "normalize");
    float largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float m = std::fabs(x[i]);
        largest = m > largest ? m : largest; // NaN never wins
    }
    // Silence would divide by zero, and an infinite value would give a factor of 0 and turn itself
    // into NaN; such blocks stay as they are.
    if (!(largest > 0) || !std::isfinite(largest)) return;
    const auto factor = static_cast<float>(peak / largest);
    for (std::size_t i = 0; i < n; ++i) x[i] *= factor;
}

namespace {

// One channel of a biquad, direct form I: the state is past inputs and outputs exactly as
// stored, so a block split anywhere gives the same values as one long block.
struct BiquadChannel {
    double x1, x2, y1, y2;

    // The state is laid out as frames too: x1 of every channel, then x2, y1 and y2. In stereo the
    // left channel owns values 0, 2, 4, 6 and the right one 1, 3, 5, 7.
    static BiquadChannel load(const float* state, std::size_t channels, std::size_t c) {
        return {state[c], state[channels + c], state[2 * channels + c], state[3 * channels + c]};
    }
    // Narrowing loses nothing: the inputs come from float samples, and the outputs were rounded to
    // float in step.
    void store(float* state, std::size_t channels, std::size_t c) const {
        state[c] = static_cast<float>(x1);
        state[channels + c] = static_cast<float>(x2);
        state[2 * channels + c] = static_cast<float>(y1);
        state[3 * channels + c] = static_cast<float>(y2);
    }
    float step(const BiquadCoefficients& q, double in) {
        // The sum is taken in double, then rounded and flushed before it enters the history, so
        // the feedback uses the very value that was output. The feedback terms are subtracted,
        // with the leading denominator coefficient taken as 1.
        const float out = flushDenormal(static_cast<float>(q.b0 * in + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2));
        // The older value has to be moved before the newer one is overwritten.
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    }
};

// The biquad of the coefficients over n frames of ch channels at x, with its state at s.
// Channels are independent recurrences; a stereo pair runs in one loop so that the two chains
// of multiply-adds overlap.
void runBiquad(float* x, float* s, std::size_t ch, std::size_t n, const BiquadCoefficients& k) {
    if (ch == 2) {
        BiquadChannel left = BiquadChannel::load(s, 2, 0), right = BiquadChannel::load(s, 2, 1);
        for (std::size_t i = 0; i < n; ++i) {
            x[2 * i] = left.step(k, x[2 * i]);
            x[2 * i + 1] = right.step(k, x[2 * i + 1]);
        }
        left.store(s, 2, 0);
        right.store(s, 2, 1);
        return;
    }
    for (std::size_t c = 0; c < ch; ++c) {
        BiquadChannel f = BiquadChannel::load(s, ch, c);
        for (std::size_t i = 0; i < n; ++i) x[i * ch + c] = f.step(k, x[i * ch + c]);
        f.store(s, ch, c);
    }
}

} // namespace

float* Kernel::checkedBiquadState(std::uint32_t state, std::size_t channels, const float* signal, std::size_t values) {
    float* s = checked(state, static_cast<std::size_t>(BiquadCoefficients::STATE_FRAMES) * channels * sizeof(float),
                       "biquad state");
    // The state is loaded before the loop and stored after it, so in shared memory the store would
    // land on finished samples.
    if (overlaps(signal, values, s, BiquadCoefficients::STATE_FRAMES * channels)) {
        throw Error("DSP kernel: the biquad state overlaps the signal.");
    }
    return s;
}

void Kernel::biquad(std::uint32_t address, std::uint32_t state, std::uint32_t channels, double frames,
                    const BiquadCoefficients& k) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    float* x = checked(address, n * ch * sizeof(float), "biquad");
    runBiquad(x, checkedBiquadState(state, ch, x, n * ch), ch, n, k);
}

void Kernel::biquadCascade(std::uint32_t address, std::uint32_t firstState, std::uint32_t secondState,
                           std::uint32_t channels, double frames, const BiquadCoefficients& first,
                           const BiquadCoefficients& second) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    float* x = checked(address, n * ch * sizeof(float), "biquad");
    float* s1 = checkedBiquadState(firstState, ch, x, n * ch);
    float* s2 = checkedBiquadState(secondState, ch, x, n * ch);
    const std::size_t stateValues = BiquadCoefficients::STATE_FRAMES * ch;
    // Each stage needs its own history: in shared memory the second stage would load or store over
    // the first one's values.
    if (overlaps(s1, stateValues, s2, stateValues)) throw Error("DSP kernel: the biquad states overlap.");
    if (_referenceLoops || ch != 2) { // stage after stage
        runBiquad(x, s1, ch, n, first);
        runBiquad(x, s2, ch, n, second);
        return;
    }
    // Four recurrences in flight: both stages of both channels. Each frame goes through the
    // first stage and then the second, with the same arithmetic as two separate passes.
    BiquadChannel left1 = BiquadChannel::load(s1, 2, 0), right1 = BiquadChannel::load(s1, 2, 1);
    BiquadChannel left2 = BiquadChannel::load(s2, 2, 0), right2 = BiquadChannel::load(s2, 2, 1);
    for (std::size_t i = 0; i < n; ++i) {
        // The first stage returns a float, just what a separate pass would have written to x and
        // read back, so this path and the stage-by-stage one agree.
        x[2 * i] = left2.step(second, left1.step(first, x[2 * i]));
        x[2 * i + 1] = right2.step(second, right1.step(first, x[2 * i + 1]));
    }
    left1.store(s1, 2, 0);
    right1.store(s1, 2, 1);
    left2.store(s2, 2, 0);
    right2.store(s2, 2, 1);
}

void Kernel::standardize(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames,
                         double rate, double sourceFrames) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t sn = wholeFrames(sourceFrames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0) return;
    float* out = checked(target, n * 2 * sizeof(float), "standardize");
    // With no source frames or channels the source address is not even checked, and the target
    // becomes silence.
    const float* in = sn > 0 && ch > 0 ? checked(source, sn * ch * sizeof(float), "standardize") : nullptr;
    if (in && overlaps(out, n * 2, in, sn * ch)) throw Error("DSP kernel: standardize between overlapping blocks.");
    convertToStandard(in, in ? sn : 0, channels, rate, out, n);
}

// Fills exactly frames stereo frames of target: a longer result is cut, a shorter one is followed
// by silence.
void Kernel::convertToStandard(const float* source, std::size_t sourceFrames, std::uint32_t channels, double rate,
                               float* target, std::size_t frames) {
    if (sourceFrames == 0 || channels == 0) {
        std::fill(target, target + 2 * frames, 0.0f);
        return;
    }
    // Written as a negation so that a NaN rate is refused too.
    if (!(rate > 0) || !std::isfinite(rate)) {
        throw Error("DSP kernel: cannot convert from a rate of " + std::to_string(rate) + " Hz.");
    }
    std::vector<float> stereo(2 * sourceFrames);
    // Mono goes to both sides; of more than two channels only the first two are used.
    const std::size_t second = channels > 1 ? 1 : 0;
    for (std::size_t i = 0; i < sourceFrames; ++i) {
        stereo[2 * i] = source[i * channels];
        stereo[2 * i + 1] = source[i * channels + second];
    }
    std::size_t written = 0;
    if (rate == STANDARD_RATE) {
        written = std::min(frames, sourceFrames);
        std::copy(stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(2 * written), target);
    } else {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        size_t done = 0;
        // Lengths here are frames per channel, not values. At 22,050 Hz, 100 source frames become
        // about 200; if 300 are wanted, the fill below supplies the rest.
        const soxr_error_t error = soxr_oneshot(rate, STANDARD_RATE, 2, stereo.data(), sourceFrames, nullptr, target,
                                                frames, &done, &io, &quality, nullptr);
        if (error) throw Error(std::string("DSP kernel: rate conversion failed: ") + error);
        written = std::min(done, frames);
    }
    std::fill(target + 2 * written, target + 2 * frames, 0.0f);
}

void Kernel::copy(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    float* t = checked(target, n * sizeof(float), "copy");
    const float* s = checked(source, n * sizeof(float), "copy");
    // Source and target may overlap, which memcpy would not allow.
    std::memmove(t, s, n * sizeof(float));
}

void Kernel::overdrive(std::uint32_t address, std::uint32_t channels, double frames) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    float* x = checked(address, n * sizeof(float), "overdrive");
    // Soft clipping: small values pass almost unchanged, large ones bend towards 1 or -1, so 0.1
    // gives about 0.0997 and 2 about 0.964.
    for (std::size_t i = 0; i < n; ++i) x[i] = std::tanh(x[i]);
}

// Pulls the gain down at once on a frame that is too loud and lets it climb back gradually. The
// returned gain is the state: the caller passes it to the next block so that a recovery continues
// across the border.
double Kernel::limit(std::uint32_t address, std::uint32_t channels, double frames, float threshold, double recovery,
                     double gain) {
    const std::size_t ch = checkedChannels(channels);
    const std::size_t n = wholeFrames(frames) * ch;
    if (n == 0) return gain;
    float* x = checked(address, n * sizeof(float), "limit");
    // Only at full gain can the block be skipped; a gain still recovering has to be applied even
    // to quiet frames.
    if (gain >= 1) {
        float largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float m = std::fabs(x[i]);
            largest = m > largest ? m : largest;
        }
        if (!(largest > threshold)) return 1; // the common case: nothing to do, values untouched
    }
    for (std::size_t i = 0; i < n; i += ch) {
        if (gain < 1) {
            // Each frame closes the share recovery of the gap to 1: from 0.5 with 0.1 the gain
            // goes to 0.55, then 0.595. The steps shrink for ever, so the next line ends the climb
            // once the gap is below 0.00001.
            gain += (1 - gain) * recovery;
            if (1 - gain < 1e-5) gain = 1;
        }
        // The loudest channel decides for the whole frame, so the stereo image does not shift.
        float largest = 0;
        for (std::size_t c = 0; c < ch; ++c) {
            const float m = std::fabs(x[i + c]);
            largest = m > largest ? m : largest;
        }
        if (gain < 1 || largest > threshold) {
            auto factor = static_cast<float>(gain);
            if (largest * factor > threshold) {
                // For a threshold of 0.8 and a largest value of 1.6 the factor becomes 0.5. It is
                // kept as the gain, so recovery starts from there with the next frame.
                factor = threshold / largest;
                while (largest * factor > threshold) factor = std::nextafter(factor, 0.0f); // rounded up: one step down
                gain = factor;
            }
            for (std::size_t c = 0; c < ch; ++c) x[i + c] *= factor;
        }
    }
    return gain;
}

// Reads frames that start stride floats apart and keeps the first channels floats of each. Returns
// the number of frames read, which is smaller than asked when the bytes run out.
double Kernel::readFloats(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames,
                          std::uint32_t stride) {
    const std::size_t ch = checkedChannels(channels);
    if (stride < ch) throw Error("DSP kernel: read floats with a stride shorter than a frame.");
    const std::size_t kept = ch * sizeof(float);
    const std::size_t group = std::size_t{stride} * sizeof(float);
    const std::size_t available = bytes.bytesAvailable();
    // The last group needs only its kept floats, not its full stride. With 2 channels, a stride of
    // 4 and 24 bytes left, (24 - 8) / 16 + 1 gives 2 groups. The test of group avoids a division
    // by zero when channels and stride are both 0.
    const std::size_t groups = available >= kept && group > 0 ? (available - kept) / group + 1 : 0;
    const std::size_t n = std::min(wholeFrames(frames), groups);
    if (n == 0 || ch == 0) return 0;
    float* x = checked(address, n * kept, "read floats");
    const std::uint8_t* p = bytes.data() + bytes.position();
    for (std::size_t i = 0; i < n; ++i) std::memcpy(x + i * ch, p + i * group, kept); // little-endian as memory
    // Skips whole groups, but a last group cut short after its kept floats would carry the
    // position beyond the end: in the case above 32 bytes are skipped where 24 remain, so it stops
    // at the length.
    bytes.setPosition(std::min(bytes.position() + n * group, bytes.length()));
    return static_cast<double>(n);
}

} // namespace halcyra
