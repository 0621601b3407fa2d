#pragma once

#include "halcyra3/kernel/BackingMemory.h"
#include "halcyra3/kernel/BiquadCoefficients.h"
#include "halcyra3/kernel/BlockAllocator.h"
#include "halcyra3/kernel/DelaySettings.h"
#include "halcyra3/kernel/StringState.h"
#include "halcyra3/modulation/Mod.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace halcyra {

class ByteArray;

// Settings of one wavetable read, handed in and read back (phase) by Kernel::wavetable.
//
// Position convention of the read: callers give the reading point and its advance as fractions
// of the table (phase 1 is the table's end, tableSize / channels frames); the kernel turns them
// into a table-frame position once per call, reads in 32.32 fixed-point frames, wraps a loop by
// subtracting its length from that position (whole and fraction alike, nothing lost), and hands
// the frame position back as a fraction. Nothing else in the read keeps a position.
struct WavetableSettings {
    std::int32_t tableSize = 0; // table length in values (frames x channels)
    double phase = 0;           // reading point as a fraction of the table; 1 is its end
    double phaseAdd = 0;        // advance per output frame, same fraction
    double phaseReset = -1;     // where reading goes on past the end (loop start); -1: no return
    double y1 = 0;              // pitch bend in semitones at the first frame of the run
    double y2 = 0;              // pitch bend in semitones at the last frame of the run
};

// The level of a run of values: its largest magnitude and how many values lie beyond a limit.
struct LevelStats {
    double peak = 0;
    std::uint64_t beyond = 0;
};

// How the wavetable read reconstructs the signal between table values.
enum class Interpolation {
    Linear, // two-point
    Cubic,  // four-point cubic Hermite (Catmull-Rom)
    Sinc,   // Kaiser-windowed sinc whose cutoff follows the speed (the default)
};

// The DSP kernel: one flat, byte-addressed memory of 32-bit floats and every block operation
// the buffers hand to it. Addresses are unsigned 32-bit byte offsets; 0 never addresses a
// block. Blocks are 64-byte aligned.
//
// Safety contract: no operation reads or writes outside the block it was handed (each address
// range is checked against the live block that contains it) or outside sample memory; a bad
// request throws halcyra::Error before anything is touched. Counts are frames: fractions are
// cut, and a count of 0 or less does nothing.
//
// Not thread-safe: the engine uses it from one thread at a time (under the engine lock).
class Kernel {
public:
    static constexpr std::uint32_t ALIGNMENT = 64;

    // The one kernel of the program, made on first use.
    static Kernel& instance();
    static bool started();

    // Memory.
    std::uint32_t allocate(double frames, std::uint32_t channels, bool zero);
    // A block of newFrames x channels values whose first frames hold the old ones, the rest 0.
    std::uint32_t reallocate(std::uint32_t address, double frames, double newFrames, std::uint32_t channels);
    void release(std::uint32_t address);

    // Block operations (count = frames).
    void setValues(std::uint32_t address, std::uint32_t channels, double frames, float value);
    void mix(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames, double leftGain,
             double rightGain);
    void panMix(std::uint32_t target, std::uint32_t source, double frames, double leftGain, double rightGain);
    void multiply(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames,
                  double leftGain, double rightGain);
    // Overwrites the target frames with first x firstGain + second x secondGain, value by value
    // (a note and a share of its high band in one pass). The target may be either source.
    void blend(std::uint32_t target, std::uint32_t first, std::uint32_t second, std::uint32_t channels, double frames,
               double firstGain, double secondGain);
    // In place: a gain in dB running linearly from ramp.y1 at the first frame to ramp.y2 at the last.
    void envelope(std::uint32_t address, std::uint32_t channels, double frames, const Mod& ramp);
    // Overwrites the target frames with readings of the table (see WavetableSettings for the
    // position convention); settings.phase is left at the phase after the last frame. Reads
    // before the table or past its end without a loop are silent; a read's neighbours outside
    // the table's block are taken from its nearest frame.
    void wavetable(std::uint32_t target, std::uint32_t table, std::uint32_t channels, double frames,
                   WavetableSettings& settings) {
        wavetable(target, table, channels, frames, settings, _interpolation);
    }
    // The same with a read of its own instead of the kernel's setting.
    void wavetable(std::uint32_t target, std::uint32_t table, std::uint32_t channels, double frames,
                   WavetableSettings& settings, Interpolation mode);
    // In place: a factor running linearly from start at the first frame to end at the last.
    void changeGain(std::uint32_t address, std::uint32_t channels, double frames, double start, double end);
    // Appends the values as 32-bit little-endian floats at the byte buffer's position.
    void writeFloats(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames);
    // Copies channel c of the frames to targets[c], one plain array of frames floats per
    // channel (the planar layout audio APIs such as the web's take).
    void writePlanar(std::uint32_t address, std::uint32_t channels, double frames, float* const* targets);
    // Reads frames x channels little-endian PCM integers of 8 (unsigned), 16, 24 or 32 bits;
    // full scale becomes magnitude 1.0.
    void readWavValues(std::uint32_t address, ByteArray& bytes, std::int32_t bits, std::int32_t channels,
                       double frames);
    // Appends the values as 16-bit signed little-endian integers, rounded and clipped.
    void writeWavValues(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames);

    // Largest magnitude of the frames' values and how many exceed limit in magnitude (NaN counts).
    LevelStats measure(std::uint32_t address, std::uint32_t channels, double frames, double limit);
    // The sum of the squares of the frames' values (every channel), summed in double.
    double sumOfSquares(std::uint32_t address, std::uint32_t channels, double frames);

    // ---- effects and conversions (KernelEffects.cpp) ----
    // In place: out = dry x + wet d, where d is what entered the line length frames earlier, and
    // x + feedback d enters the line (denormal values become 0). The line (settings.length frames at line) holds the last frames fed in,
    // oldest first, when the call returns. Line and signal must not overlap.
    void delay(std::uint32_t address, std::uint32_t line, std::uint32_t channels, double frames,
               const DelaySettings& settings);
    // In place on stereo frames: a bank of strings (StringState) is fed drive x the middle of
    // the two channels, (left + right) / 2, and their outputs' sum, through the output's high
    // pass and times gain, is added to both channels. scratch holds 2 x frames values (the feed and the sum). Each string's line is
    // left holding its latest outputs, so consecutive calls ring on without a seam; a string
    // that has died away below 1e-30 is set to silence (its tail would turn denormal). Returns
    // the largest magnitude of the sum, before gain.
    double strings(std::uint32_t address, double frames, std::uint32_t scratch, std::span<StringState> strings,
                   StringBankOutput& output, double drive, double gain);
    // In place: every value scaled by peak / (largest magnitude). A silent run, or one whose
    // largest magnitude is not finite, is left as it is; NaN values are not measured.
    void normalize(std::uint32_t address, std::uint32_t channels, double frames, double peak);
    // In place: the biquad of the coefficients, direct form I, run per channel. state holds
    // BiquadCoefficients::STATE_FRAMES frames of the channel count: x[n-1], x[n-2], y[n-1],
    // y[n-2] (zeros for a fresh filter), read first and left at the values after the last frame,
    // so consecutive calls filter without a seam. Sums are taken in double; tails that would
    // turn denormal become 0.
    void biquad(std::uint32_t address, std::uint32_t state, std::uint32_t channels, double frames,
                const BiquadCoefficients& coefficients);
    // In place: the biquad of first and then that of second, each with its own state, in one
    // pass: the same values as the two biquad calls, for less than their time (a biquad's frames
    // wait on one another; the second stage's recurrence runs beside the first's).
    void biquadCascade(std::uint32_t address, std::uint32_t firstState, std::uint32_t secondState,
                       std::uint32_t channels, double frames, const BiquadCoefficients& first,
                       const BiquadCoefficients& second);
    // Writes frames frames of 44,100 Hz stereo at target: the sourceFrames frames of the source
    // (channels at rate) made stereo (mono doubled, more channels: the first two) and converted
    // by libsoxr at the true ratio; frames the conversion does not fill become 0.
    void standardize(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames, double rate,
                     double sourceFrames);
    // The same conversion between plain arrays (for the decoded sound).
    static void convertToStandard(const float* source, std::size_t sourceFrames, std::uint32_t channels, double rate,
                                  float* target, std::size_t frames);
    // Copies frames frames from source to target (the ranges may overlap).
    void copy(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames);
    // In place: every value x becomes tanh(x), a smooth saturation toward +-1 that leaves
    // quiet values almost as they are.
    void overdrive(std::uint32_t address, std::uint32_t channels, double frames);
    // In place: a peak limiter with an instant attack. `gain` is the factor reached after the
    // frame before (1: none); per frame it recovers towards 1 by `recovery` of the way (snapping
    // to 1 within 1e-5), then falls to threshold / the frame's largest magnitude where the frame
    // would pass threshold (so that no scaled value does, in floats), and scales the frame. Returns the gain after the last frame. While
    // the gain is 1 and no value passes threshold, values are left exactly as they are. NaN values
    // are not measured.
    double limit(std::uint32_t address, std::uint32_t channels, double frames, float threshold, double recovery,
                 double gain);
    // Reads up to frames groups of stride little-endian floats from the byte buffer's position,
    // keeping the first channels values of each group; stops when the bytes end. Returns the
    // frames written.
    double readFloats(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames,
                      std::uint32_t stride);

    // Settings.
    Interpolation interpolation() const { return _interpolation; }
    void setInterpolation(Interpolation interpolation) { _interpolation = interpolation; }
    // Every value through the plain per-value loops instead of the fast ones (which must give
    // the same values): for checking the fast loops against them.
    bool referenceLoops() const { return _referenceLoops; }
    void setReferenceLoops(bool reference) { _referenceLoops = reference; }

    // The most bytes sample memory may grow to (by default all that 32-bit addresses reach). A
    // request beyond it fails with "Sample memory exhausted: ..." and leaves every block as it
    // was, so the engine goes on working once the request's owner lets go.
    void setMemoryLimit(std::size_t bytes) { _limit = bytes; }
    std::size_t memoryLimit() const { return _limit; }
    // Makes sample memory at least `bytes` large now (within the limit), so that blocks up to it
    // never wait for a growth later: for a caller that may not stall while it plays, where
    // growing copies what is there (no address range could be reserved, as in WebAssembly).
    void reserveMemory(std::size_t bytes) { grow(bytes); }

    // Inspection.
    std::size_t memorySize() const { return _capacity; }   // bytes of sample memory
    std::size_t bytesInUse() const { return _blocks.bytesInUse(); } // bytes in live blocks
    std::size_t blocksInUse() const { return _blocks.blockCount(); }
    bool isBlock(std::uint32_t address) const { return _blocks.isBlock(address); }
    // The first broken invariant of the block bookkeeping, or "" (see BlockAllocator.h).
    std::string memoryFault() const { return _blocks.selfCheck(); }
    // Values of sample memory, for the byte view; valid until the next allocation.
    float* values(std::uint32_t address, std::size_t bytes);

    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel();

private:
    Kernel();

    template <class Op>
    void combine(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames, double leftGain,
                 double rightGain, const char* operation, Op op);
    std::uint32_t allocateBytes(std::uint64_t bytes, bool zero);
    void grow(std::uint64_t needed);
    // The values [address, address + bytes) inside one live block, or an Error.
    float* checked(std::uint32_t address, std::uint64_t bytes, const char* operation);
    // The values of a biquad state (STATE_FRAMES frames of the channel count), checked, and
    // apart from the values it filters.
    float* checkedBiquadState(std::uint32_t state, std::size_t channels, const float* signal, std::size_t values);
    // The live block containing address, or an Error.
    detail::BlockAllocator::Block blockAt(std::uint32_t address, const char* operation) const;

    detail::BackingMemory _memory;
    std::size_t _limit; // set by setMemoryLimit; all of MAX_MEMORY at first
    std::size_t _capacity = 0;
    detail::BlockAllocator _blocks;       // which bytes are live blocks and which are free
    std::uint64_t _neverUsed = ALIGNMENT; // first byte never handed out: zero from the system
    Interpolation _interpolation = Interpolation::Sinc;
    bool _referenceLoops = false;
};

} // namespace halcyra
