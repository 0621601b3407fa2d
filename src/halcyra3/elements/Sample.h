#pragma once

#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/IAudioSource.h"
#include "halcyra3/elements/IDirectAccessSource.h"
#include "halcyra3/elements/IRandomAccessSource.h"
#include "halcyra3/kernel/BiquadCoefficients.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/modulation/Mod.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace halcyra {

class ByteArray;
class DecodedSound;
namespace detail {
class MemoryPool;
}

/// The engine's audio buffer: a run of interleaved 32-bit float frames in sample memory, known
/// by the byte address of its first frame, with a format, a length, a read position and, on
/// demand, a copy of each channel as a vector of doubles.
///
/// Frame f, channel c of a buffer at address A lies at A + 4 x (f x channels + c). Every range
/// an operation touches is checked against the buffer: an offset or range end outside it fails
/// with "Sample pointer out of range." before memory is touched.
///
/// The channel vectors and memory form a two-way cache kept by two flags: the vectors are stale
/// after any change of memory; memory is stale after invalidateSampleMemory() until the next
/// commitChannelData(), which every processing operation runs first. Every change of memory
/// runs through one of two wrappers, which keep the flags: process() (a processing operation:
/// pending edits go back to memory first) and overwrite() (values written straight to memory,
/// such as setSamples, clear, slices, byte reads and growth: pending edits stay pending, and the
/// next commit writes them over it). Reading operations write pending edits back only where they
/// say so.
///
/// Ownership: a buffer built without an address owns its block; clones share it. One destroy()
/// among the sharers releases the block (after which none of them may be used); a block that
/// nobody destroyed is released when its last sharer goes away. A buffer built on an external
/// address (a view) releases nothing and keeps nothing alive, but holds a link to the buffer
/// block it lies in: once that block is released, the view fails with "Sample used after
/// destroy." instead of reaching memory that now belongs to another buffer. Clones and views
/// are users of the block; realloc() and standardize(), which move it, refuse a block with more
/// than one user.
class Sample final : public IAudioSource, public IDirectAccessSource, public IRandomAccessSource {
public:
    /// One vector of values per channel.
    using ChannelData = std::vector<std::vector<double>>;

    /// A buffer of frames frames in the format: a new block (zeroed unless zero is false), or, with
    /// an address, a view over the live block there.
    explicit Sample(AudioDescriptor descriptor, double frames = -1, bool zero = true, std::uint32_t address = 0);
    ~Sample() override;
    /// Buffers are made and dropped per voice per block: their memory is recycled, not taken
    /// from the system allocator each time.
    static void* operator new(std::size_t bytes);
    /// Gives a buffer's memory back for the next one.
    static void operator delete(void* memory, std::size_t bytes) noexcept;
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    /// The buffer's format.
    AudioDescriptor descriptor() const override { return _descriptor; }
    /// Frames it holds.
    double frameCount() const override { return _frames; }
    /// Values per frame.
    double channels() const { return _descriptor.channels(); }
    /// frameCount() in seconds.
    double duration() const { return _frames / _descriptor.rate(); }
    /// The frame getSample() reads next.
    double position() const override { return _position; }
    /// Moves the read position.
    void setPosition(double position) { _position = position; }
    /// Back to frame 0.
    void resetPosition() override { _position = 0; }
    /// Moves the read position count frames on.
    void useSample(double count) override { _position += count; }
    /// Nothing to do: a buffer is always complete.
    void fill(double /*end*/ = -1) override {}

    /// The sample-memory address of frame offset.
    std::uint32_t getSamplePointer(double offset = 0) const override;
    /// A new buffer holding a copy of frames start to end (end excluded); the position stays.
    std::unique_ptr<Sample> getSampleRange(double start, double end) override;
    /// A new buffer holding a copy of the next count frames from the position, which moves on.
    std::unique_ptr<Sample> getSample(double count) override;
    /// A buffer sharing this one's block, with a position and channel vectors of its own.
    std::shared_ptr<IAudioSource> clone() const override;
    std::unique_ptr<Sample> cloneSample() const; ///< clone(), typed
    /// Sets every value to 0.
    void clear();
    /// Sets count frames from offset (all to the end by default) to value.
    void setSamples(double value, double offset = 0, double count = -1);
    /// Grows the buffer to frames frames, keeping its frames and adding zeros; fewer changes nothing.
    /// Pending channel edits stay pending (the next commit writes the vectors' own frames).
    void realloc(double frames);
    /// Appends count frames from offset (all by default) to bytes as little-endian 32-bit floats.
    void writeBytes(ByteArray& bytes, double offset = 0, double count = -1) const;
    /// Copies count frames from offset on (all by default) to one array per channel: targets
    /// holds channels() arrays of at least count floats each.
    void writePlanar(float* const* targets, double offset = 0, double count = -1) const;
    /// Releases the block now, once among the buffers that share it.
    void destroy();
    /// Whether destroy() was called.
    bool destroyed() const;
    /// Bytes of the byte view over sample memory from its position to its end.
    static double getKernelMemoryUsage();
    /// The pool of ready blocks, for inspection; starts the kernel.
    static const detail::MemoryPool& pool();

    /// The values as one vector per channel, rebuilt from memory when stale.
    ChannelData& channelData();
    /// Marks memory stale after the vectors from channelData() were edited in place.
    void invalidateSampleMemory() { _sampleMemoryinvalid = true; }
    /// Writes edited channel vectors back into memory.
    void commitChannelData();
    /// A new vector of count values of one channel from frame offset, read from memory as it is.
    std::vector<double> getChannelSlice(int channel, double offset, double count);
    /// Writes the vector into one channel from frame offset, at once.
    void commitSlice(const std::vector<double>& vector, int channel, double offset);
    /// The value of one channel at a whole frame.
    double getChannelSample(int channel, double frame);
    /// The value of one channel at a fractional frame, on the straight line between its neighbours.
    double getInterpolatedSample(int channel, double position);

    /// Adds the source's frames, times the factor gain, into this buffer from frame offset.
    void mixIn(const Sample& source, double gain = 0, double offset = 0);
    /// The same from a source's memory, count frames from sourceOffset.
    void mixInDirectAccessSource(const IDirectAccessSource& source, double sourceOffset = 0, double gain = 0,
                                 double offset = 0, double count = -1);
    /// Overwrites count frames from offset with first's frames from firstOffset times firstGain
    /// plus second's from secondOffset times secondGain (factors), as many as all three hold.
    void blendDirectAccessSources(const IDirectAccessSource& first, double firstOffset, double firstGain,
                                  const IDirectAccessSource& second, double secondOffset, double secondGain,
                                  double offset, double count);
    /// Adds the source's frames into this stereo buffer with factors for left and right.
    void mixInPan(const Sample& source, double left = 1, double right = 1, double offset = 0);
    /// The same from a source's memory, count frames from sourceOffset.
    void mixInPanDirectAccessSource(const IDirectAccessSource& source, double sourceOffset = 0, double left = 1,
                                    double right = 1, double offset = 0, double count = -1);
    /// Multiplies count frames from offset by the decibel ramp's factors.
    void envelope(const Mod& ramp, double count = -1, double offset = 0);
    /// Multiplies this buffer's frames from offset by the source's frames times gain.
    void multiplyIn(const Sample& source, double gain = 1, double offset = 0);
    /// The same from a source's memory, count frames from sourceOffset.
    void multiplyInDirectAccessSource(const IDirectAccessSource& source, double sourceOffset = 0, double gain = 1,
                                      double offset = 0, double count = -1);
    /// Reads the table (tableSize frames from its frame 0) at the moving phase into frames from
    /// offset on; returns the phase after the last frame. ramp: pitch bend in semitones.
    /// Pending channel edits are written back before the parameters are checked.
    double wavetableInDirectAccessSource(const IDirectAccessSource& table, double tableSize, double phase,
                                         double step, double reset, double offset, double count,
                                         const Mod* ramp = nullptr);
    /// Reads the source as a table at a fixed step, straight lines between its frames (for
    /// envelope shapes, which must not ring).
    void resampleIn(const Sample& source, double step);
    /// The same from a source's memory, from sourcePosition, into count frames from offset.
    void resampleInDirectAccessSource(const IDirectAccessSource& source, double sourcePosition = 0, double step = 1,
                                      double offset = 0, double count = -1);
    /// Scales every value by start, or by a straight ramp from start at the first frame to end at the last.
    void changeGain(double start = 1, double end = -1);
    /// The largest magnitude of the buffer's values, and how many exceed limit in magnitude
    /// (by default: how many a 16-bit WAV file would clip).
    LevelStats measureLevels(double limit = 32767.0 / 32768.0) const;
    /// The sum of the squares of the values of count frames from offset (count < 0: to the end):
    /// the signal's energy, for loudness meters.
    double measureEnergy(double offset = 0, double count = -1) const;
    /// Reads frames frames of WAV PCM (bits per value, channels per frame) from bytes into the buffer.
    void readWavBytes(ByteArray& bytes, std::int32_t bits, std::int32_t channels, double frames);
    /// Reads frames frames of 32-bit little-endian floats of this buffer's channel count into
    /// the frames from offset on.
    void readWavFloats(ByteArray& bytes, double frames, double offset = 0);
    /// Appends count frames from offset (all by default) to bytes as 16-bit WAV PCM.
    void writeWavBytes(ByteArray& bytes, double offset = 0, double count = -1) const;

    // ---- effects and conversions ----
    // Each writes pending channel edits back first (of every buffer it changes), is one kernel
    // call, and leaves the channel vectors of the buffers it changed stale.

    /// A feedback delay through line, whose frame count (cut to whole frames) is the delay and
    /// whose frames are the effect's state: it holds the last frames fed into it, oldest first,
    /// so a line kept between calls continues the echo across blocks (clear it to start fresh).
    /// Each frame becomes dry x + wet d, and x + feedback d enters the line, d being what entered
    /// it line-length frames before. The line has this buffer's channel count.
    void delay(Sample& line, double dry = 0, double wet = 1, double feedback = 0);
    /// Rings a bank of strings with this stereo buffer and adds their sound to it (Kernel::strings):
    /// each string is fed drive x the middle of the channels, and the strings' sum, times gain,
    /// goes into both, through the output's high pass. Every string's line lies in `lines`; scratch holds at least two values
    /// for each frame rung. count frames from offset (-1: to the end). Returns the largest
    /// magnitude of the sum, before gain.
    double ringStrings(Sample& lines, Sample& scratch, std::span<StringState> strings, StringBankOutput& output,
                       double drive, double gain, double offset = 0, double count = -1);
    /// Scales every value by one factor so that the largest magnitude becomes peak. A silent
    /// buffer (or one holding an infinite value) is left as it is.
    void normalize(double peak = 0.99);
    /// Filters every channel with the biquad of the coefficients. state is the filter's memory:
    /// a buffer of this channel count and at least BiquadCoefficients::STATE_FRAMES frames,
    /// cleared for a fresh filter; the same state handed to consecutive blocks filters them
    /// without a seam.
    void biquad(Sample& state, const BiquadCoefficients& coefficients);
    /// Filters every channel with two biquads in series, first then second, each with its own
    /// state (as for biquad): the values of biquad(firstState, first) followed by
    /// biquad(secondState, second), in one pass that takes less time than the two.
    void biquadCascade(Sample& firstState, const BiquadCoefficients& first, Sample& secondState,
                       const BiquadCoefficients& second);
    /// Converts the buffer to 44,100 Hz stereo in a new block (mono doubled, more channels: the
    /// first two; other rates converted at their true ratio, frame count round(frames x 44100 /
    /// rate)). A 44,100 Hz stereo buffer is not changed. The old block goes back to the kernel,
    /// so no clone of this buffer may be in use.
    void standardize();
    /// Writes count frames of the sound, from its frame start on (both in frames of this
    /// buffer's rate), into this buffer from frame 0: 44,100 Hz stereo straight, 22,050 Hz every
    /// second frame of the sound, mono the left channel. Any other format is left as it is. Where
    /// the sound ends early, the rest keeps its values; count must not exceed frameCount.
    void extractSound(const DecodedSound& sound, double start, double count);
    /// Overwrites this buffer's frames from frame offset on with the source's frames from its
    /// frame 0, as many as both hold (a copy that replaces where mixIn adds). The source has this
    /// buffer's channel count and may be this buffer itself.
    void copy(const Sample& source, std::int32_t offset = 0);
    /// Saturates every value smoothly: x becomes tanh(x).
    void overdrive();
    /// Limits the peaks to threshold (a factor): see PeakLimiter. `gain` is the limiter's factor
    /// after the frame before this buffer (1: none); returns it after the last frame.
    double limit(double threshold, double recovery, double gain);

private:
    struct Block;

    Sample(std::shared_ptr<Block> block, AudioDescriptor descriptor, double frames); ///< a clone
    void checkSoleUser(const char* operation) const;
    // A filter state fit for this buffer's biquads (its channel count, STATE_FRAMES frames), or an Error.
    void checkBiquadState(const Sample& state) const;

    /// The run a two-buffer operation works on: both start addresses, and the whole frames from
    /// there that both buffers hold (a negative count: as many as this buffer holds).
    struct Run {
        std::uint32_t target;
        std::uint32_t source;
        double frames;
    };
    Run runWith(const IDirectAccessSource& source, double sourceOffset, double offset, double count);

    std::uint32_t address() const; ///< frame 0; fails once the block is released
    std::uint32_t channelCount() const { return _descriptor.channels(); }
    void checkRange(double offset, double count) const;
    void writeBackIfStale();
    /// Runs change, which alters memory and returns what it computes; the channel vectors are
    /// stale after it. process() writes pending edits back first, overwrite() leaves them pending.
    template <class Change>
    decltype(auto) process(Change&& change);
    template <class Change>
    decltype(auto) overwrite(Change&& change);
    void invalidateChannelData() { _channelDatainvalid = true; } // by process() and overwrite() only
    std::vector<double> getChannelVector(int channel = 0, double offset = 0, double count = -1) const;
    void vectorToSampleMemory(const std::vector<double>& vector, int channel = 0, double offset = 0,
                              double count = -1);
    void checkChannel(int channel) const;

    std::shared_ptr<Block> _block;
    ChannelData _channelData;
    double _frames;
    bool _channelDatainvalid = true;
    bool _sampleMemoryinvalid = false;
    AudioDescriptor _descriptor;
    double _position = 0;
};

} // namespace halcyra
