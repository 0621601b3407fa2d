/*
 * Owns the sample memory and runs the basic block operations on it: gains, ramps, mixing, level
 * measuring and conversion to and from byte data. A typical operation turns its frame count into a
 * number of values, returns early when there are none, has checked turn the address into a
 * pointer, and then runs plain loops over interleaved floats. Allocation goes through
 * allocateBytes, which asks the block allocator for room and calls grow only when the present
 * capacity has none. Growing may move the memory, so a pointer from checked must not be kept
 * across an allocation.
 */
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/kernel/KernelCounts.h"

#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace halcyra {
namespace {

using detail::checkedChannels;
using detail::wholeFrames;

static_assert(std::endian::native == std::endian::little,
              "sample memory is kept little-endian and written out with memcpy");

// Comes to 4294967232, still a multiple of 64. Stopping short of 2^32 lets the end of the last
// block fit in 32 bits, and lets the capacity fit where size_t has only 32 bits.
constexpr std::uint64_t MAX_MEMORY = 0x1'0000'0000ull - Kernel::ALIGNMENT; // addresses are 32-bit
// 32 MiB, taken by the constructor and the starting point of the doubling in grow.
constexpr std::size_t INITIAL_MEMORY = std::size_t{32} << 20;

// Null until the first call of instance; started reads just that.
Kernel* g_kernel = nullptr;


// Gains of a dB ramp are computed exactly at every chunk start and by a running product inside
// the chunk, so the per-value loop below is a plain multiply the compiler vectorises.
constexpr std::size_t RAMP_CHUNK = 256;

// 0, 1, 2, ... as floats, so that a linear ramp over a chunk is one vectorised multiply-add.
constexpr auto FRAME_INDEX = [] {
    std::array<float, RAMP_CHUNK> index{};
    for (std::size_t k = 0; k < RAMP_CHUNK; ++k) index[k] = static_cast<float>(k);
    return index;
}();

// Multiplies each frame by its gain. For mono and stereo the gains are first spread to one per
// value, so the multiply itself is one flat loop the compiler vectorises.
void scaleFrames(float* x, const float* gains, std::size_t frames, std::size_t channels) {
    // Callers pass at most RAMP_CHUNK frames at a time; the stereo branch relies on it, as its
    // spread array has room for no more.
    if (channels == 1) {
        for (std::size_t k = 0; k < frames; ++k) x[k] *= gains[k];
    } else if (channels == 2) {
        float spread[2 * RAMP_CHUNK];
        for (std::size_t k = 0; k < frames; ++k) spread[2 * k] = spread[2 * k + 1] = gains[k];
        for (std::size_t i = 0; i < 2 * frames; ++i) x[i] *= spread[i];
    } else {
        // With three or more channels each gain is applied across its frame directly, with no
        // spread array: in frame 2 of a 6-channel run, gains[2] scales values 12 to 17.
        for (std::size_t k = 0; k < frames; ++k) {
            for (std::size_t c = 0; c < channels; ++c) x[k * channels + c] *= gains[k];
        }
    }
}

// The gains of a dB ramp over one chunk: g0 x ratio^k, as eight interleaved running products so
// that the multiplications do not wait on each other.
void rampGains(float* gains, std::size_t length, double g0, double ratio) {
    // Lane j starts at g0 x ratio^j and moves on by ratio^8 per pass, so gain 11 comes from lane 3
    // in the second pass: g0 x ratio^3 x ratio^8.
    constexpr std::size_t LANES = 8;
    double lane[LANES];
    lane[0] = g0;
    for (std::size_t j = 1; j < LANES; ++j) lane[j] = lane[j - 1] * ratio;
    const double stride = ratio * ratio * ratio * ratio * ratio * ratio * ratio * ratio;
    // Writes whole groups of eight, so a length of 5 fills 8 gains. The array must have room up to
    // the next multiple of eight; one of RAMP_CHUNK (256) entries has it for each length up to
    // 256.
    for (std::size_t k = 0; k < length; k += LANES) {
        for (std::size_t j = 0; j < LANES; ++j) gains[k + j] = static_cast<float>(lane[j]);
        for (std::size_t j = 0; j < LANES; ++j) lane[j] *= stride;
    }
}

} // namespace

// ---- memory ---------------------------------------------------------------------------------

Kernel& Kernel::instance() {
    // There is no lock around this test, so the first call falls under the same
    // one-thread-at-a-time rule as the operations.
    if (!g_kernel) g_kernel = new Kernel(); // lives for the rest of the program
    return *g_kernel;
}

// Asks without making the kernel, so a caller can look at it without causing the first memory to
// be taken.
bool Kernel::started() { return g_kernel != nullptr; }

// The first 64 bytes are never a block, so address 0 never names one.
Kernel::Kernel() : _memory(MAX_MEMORY), _limit(MAX_MEMORY), _blocks(ALIGNMENT, ALIGNMENT) { grow(INITIAL_MEMORY); }

Kernel::~Kernel() = default;

// Raises the capacity to at least needed by doubling, cut off at the limit: from 32 MiB, a need of
// 100 MiB goes through 64 to 128 MiB. It throws before anything changes when needed is over the
// limit.
void Kernel::grow(std::uint64_t needed) {
    const std::uint64_t most = std::min<std::uint64_t>(_limit, MAX_MEMORY);
    if (needed > most) {
        throw Error("Sample memory exhausted: " + std::to_string(needed) + " bytes needed, at most " +
                    std::to_string(most) + " available.");
    }
    // Starting from the present capacity means memory never shrinks here, even after the limit was
    // set lower. The loop below ends because needed is at most most, the value the doubling stops
    // at.
    std::size_t capacity = std::max<std::size_t>(_capacity, std::min<std::uint64_t>(INITIAL_MEMORY, most));
    while (capacity < needed) capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity * 2ull, most));
    // Reached without change when the capacity already suffices, as when reserveMemory asks for
    // less than there is.
    if (capacity == _capacity) return;
    _memory.grow(capacity, _blocks.top());
    // Set only after the backing memory has grown, so a growth that throws leaves the old capacity
    // in force.
    _capacity = capacity;
}

std::uint32_t Kernel::allocateBytes(std::uint64_t bytes, bool zero) {
    // Comes first so that the sums of address and size further on stay far from overflowing 64
    // bits.
    if (bytes > MAX_MEMORY) throw Error("Sample memory exhausted: cannot allocate " + std::to_string(bytes) + " bytes.");
    auto block = _blocks.allocate(bytes, _capacity);
    if (!block) { // only the top has room: grow memory to it
        grow(_blocks.topAfter(bytes));
        // Must succeed now, since the capacity reaches topAfter(bytes); the result is used below
        // without another test.
        block = _blocks.allocate(bytes, _capacity);
    }
    const std::uint32_t address = block->address;
    // Bytes never handed out before still read as zero where the system gave them so.
    if (zero && (address < _neverUsed || !_memory.freshBytesAreZero())) {
        // Clears only the part that was handed out before. With _neverUsed at 1024 and a block of
        // 256 bytes at 960, just 64 bytes are cleared where fresh bytes read as zero. The
        // condition above keeps this subtraction from going below 0.
        const std::uint64_t used = _memory.freshBytesAreZero() ? _neverUsed - address : bytes;
        std::memset(_memory.data() + address, 0, std::min<std::uint64_t>(bytes, used));
    }
    // Counts the block's whole capacity, not just the bytes asked for, so padding behind the
    // values is treated as used and gets cleared if it is handed out again.
    _neverUsed = std::max<std::uint64_t>(_neverUsed, std::uint64_t{address} + block->capacity);
    return address;
}

std::uint32_t Kernel::allocate(double frames, std::uint32_t channels, bool zero) {
    // Multiplied in 64 bits, so a huge request reaches the size test in allocateBytes instead of
    // wrapping to a small number where size_t has 32 bits.
    const std::uint64_t values = static_cast<std::uint64_t>(wholeFrames(frames)) * checkedChannels(channels);
    return allocateBytes(values * sizeof(float), zero);
}

std::uint32_t Kernel::reallocate(std::uint32_t address, double frames, double newFrames, std::uint32_t channels) {
    const auto block = blockAt(address, "reallocate");
    // blockAt also accepts an address inside a block, but only a block's start may be resized or
    // released.
    if (block.address != address) throw Error("DSP kernel: reallocate of an address that is not a block.");
    // Limited to the block's real size, so a frame count that is too large cannot make the copy
    // read into a neighbour.
    const std::uint64_t oldBytes = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(wholeFrames(frames)) * checkedChannels(channels) * sizeof(float), block.size);
    const std::uint64_t newBytes = static_cast<std::uint64_t>(wholeFrames(newFrames)) * channels * sizeof(float);
    // Tried first because a resize in place keeps the address and needs no copy. The bytes after
    // the old values may hold leftovers, so they are cleared here.
    if (_blocks.resize(address, newBytes)) {
        if (newBytes > oldBytes) std::memset(_memory.data() + address + oldBytes, 0, newBytes - oldBytes);
        return address;
    }
    const std::uint32_t moved = allocateBytes(newBytes, false); // may grow memory: take pointers after
    std::memcpy(_memory.data() + moved, _memory.data() + address, oldBytes);
    std::memset(_memory.data() + moved + oldBytes, 0, newBytes - oldBytes);
    // Released only after the copy. If allocateBytes throws above, the old block is still live
    // with its values, and the caller's address stays good.
    release(address);
    return moved;
}

void Kernel::release(std::uint32_t address) {
    if (!_blocks.release(address)) throw Error("DSP kernel: release of an address that is not a block.");
}

detail::BlockAllocator::Block Kernel::blockAt(std::uint32_t address, const char* operation) const {
    // Finds a block by its start alone, so address may still lie past its end. The callers settle
    // that: checked compares with the end, reallocate with the start.
    const auto block = _blocks.blockAtOrBelow(address);
    if (!block) {
        throw Error(std::string("DSP kernel: ") + operation + " at address " + std::to_string(address) +
                    ", which lies in no block of sample memory.");
    }
    return *block;
}

float* Kernel::checked(std::uint32_t address, std::uint64_t bytes, const char* operation) {
    const auto block = blockAt(address, operation);
    const std::uint64_t end = std::uint64_t{block.address} + block.size;
    // Compares with the room left instead of adding bytes to address, and the first test keeps end
    // - address from wrapping. In a block at 64 of 400 bytes (end 464), 64 bytes at address 400
    // fit and 68 do not.
    if (address > end || bytes > end - address) {
        throw Error(std::string("DSP kernel: ") + operation + " of " + std::to_string(bytes) + " bytes at address " +
                    std::to_string(address) + " runs outside its block of sample memory.");
    }
    return reinterpret_cast<float*>(_memory.data() + address);
}

// Unlike the block operations, a request for 0 bytes is checked too and throws when the address is
// in no block.
float* Kernel::values(std::uint32_t address, std::size_t bytes) { return checked(address, bytes, "value access"); }

// ---- block operations -----------------------------------------------------------------------

// Two-buffer operations: each target value is combined with the source value at the same place
// times its channel's gain (left for channel 0, right for channel 1 of a stereo pair, left
// otherwise). One flat loop when the gains agree, which is how every caller hands them.
template <class Op>
void Kernel::combine(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames,
                     double leftGain, double rightGain, const char* operation, Op op) {
    const std::size_t frameCount = wholeFrames(frames);
    const std::size_t n = frameCount * checkedChannels(channels);
    // An empty run returns before the addresses are looked at, so it passes even with address 0.
    if (n == 0) return;
    // Both ranges are checked before the loop, so a bad source leaves the target untouched.
    float* t = checked(target, n * sizeof(float), operation);
    const float* s = checked(source, n * sizeof(float), operation);
    const float gl = static_cast<float>(leftGain);
    const float gr = static_cast<float>(rightGain);
    // The gains are compared as floats, so two doubles that round to the same float take the flat
    // loop.
    if (channels == 2 && gl != gr) {
        for (std::size_t i = 0; i < frameCount; ++i) {
            op(t[2 * i], s[2 * i] * gl);
            op(t[2 * i + 1], s[2 * i + 1] * gr);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) op(t[i], s[i] * gl);
    }
}

void Kernel::setValues(std::uint32_t address, std::uint32_t channels, double frames, float value) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    float* x = checked(address, n * sizeof(float), "set values");
    std::fill(x, x + n, value);
}

void Kernel::mix(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames, double leftGain,
                 double rightGain) {
    combine(target, source, channels, frames, leftGain, rightGain, "mix", [](float& t, float v) { t += v; });
}

// Spreads a mono source over a stereo target, adding to what is there: source value 2 goes to
// target values 4 and 5. The target range is therefore checked for twice as many values as the
// source.
void Kernel::panMix(std::uint32_t target, std::uint32_t source, double frames, double leftGain, double rightGain) {
    const std::size_t n = wholeFrames(frames);
    if (n == 0) return;
    float* t = checked(target, 2 * n * sizeof(float), "pan-mix");
    const float* s = checked(source, n * sizeof(float), "pan-mix");
    const float gl = static_cast<float>(leftGain);
    const float gr = static_cast<float>(rightGain);
    for (std::size_t i = 0; i < n; ++i) {
        t[2 * i] += s[i] * gl;
        t[2 * i + 1] += s[i] * gr;
    }
}

void Kernel::multiply(std::uint32_t target, std::uint32_t source, std::uint32_t channels, double frames,
                      double leftGain, double rightGain) {
    // The gain scales the source before the product, so a gain of 0 silences the target instead of
    // leaving it as it was.
    combine(target, source, channels, frames, leftGain, rightGain, "multiply", [](float& t, float v) { t *= v; });
}

void Kernel::blend(std::uint32_t target, std::uint32_t first, std::uint32_t second, std::uint32_t channels,
                   double frames, double firstGain, double secondGain) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    float* t = checked(target, n * sizeof(float), "blend");
    const float* a = checked(first, n * sizeof(float), "blend");
    const float* b = checked(second, n * sizeof(float), "blend");
    const float ga = static_cast<float>(firstGain);
    const float gb = static_cast<float>(secondGain);
    // Both sources are read at i before the target is written at i, which is why the target may be
    // the same run as either one.
    for (std::size_t i = 0; i < n; ++i) t[i] = a[i] * ga + b[i] * gb;
}

void Kernel::envelope(std::uint32_t address, std::uint32_t channels, double frames, const Mod& ramp) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    float* x = checked(address, n * ch * sizeof(float), "envelope");
    // Divides by n - 1 so that the last frame lands on y2; a single frame gets y1. From 0 to -6 dB
    // over 4 frames the slope is -2 dB, the ratio about 0.794, and the gains about 1, 0.794, 0.631
    // and 0.501.
    const double slope = n > 1 ? (ramp.y2 - ramp.y1) / static_cast<double>(n - 1) : 0.0;
    const double ratio = std::pow(10.0, slope / 20.0);
    // Two powers per call: each chunk's first gain is the last chunk's times the chunk's ratio
    // (in double, so sixteen chunks of a block drift by a few parts in 10^16).
    const double chunkRatio = std::pow(10.0, slope * static_cast<double>(RAMP_CHUNK) / 20.0);
    double first = std::pow(10.0, ramp.y1 / 20.0);
    float gains[RAMP_CHUNK];
    for (std::size_t start = 0; start < n; start += RAMP_CHUNK, first *= chunkRatio) {
        const std::size_t length = std::min(RAMP_CHUNK, n - start);
        rampGains(gains, length, first, ratio);
        scaleFrames(x + start * ch, gains, length, ch);
    }
}

void Kernel::changeGain(std::uint32_t address, std::uint32_t channels, double frames, double start, double end) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    float* x = checked(address, n * ch * sizeof(float), "change gain");
    // A constant factor needs no ramp, and a single frame must not reach the division by n - 1
    // below; it gets start.
    if (start == end || n == 1) {
        const float g = static_cast<float>(start);
        for (std::size_t i = 0; i < n * ch; ++i) x[i] *= g;
        return;
    }
    const double slope = (end - start) / static_cast<double>(n - 1);
    float gains[RAMP_CHUNK];
    for (std::size_t first = 0; first < n; first += RAMP_CHUNK) {
        const std::size_t length = std::min(RAMP_CHUNK, n - first);
        // Worked out afresh from start in double for each chunk, so rounding does not build up
        // along the run. 600 frames make chunks of 256, 256 and 88, starting at frames 0, 256 and
        // 512.
        const auto g0 = static_cast<float>(start + slope * static_cast<double>(first));
        const auto dg = static_cast<float>(slope);
        for (std::size_t k = 0; k < length; ++k) gains[k] = g0 + dg * FRAME_INDEX[k];
        scaleFrames(x + first * ch, gains, length, ch);
    }
}

LevelStats Kernel::measure(std::uint32_t address, std::uint32_t channels, double frames, double limit) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return {};
    const float* x = checked(address, n * sizeof(float), "measure");
    const float bound = static_cast<float>(limit);
    float peak = 0.0f;
    std::uint64_t beyond = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        // The order of the arguments matters: std::max returns its first argument when the
        // comparison is false, so a NaN never replaces the peak.
        peak = std::max(peak, a);
        // Written as a negated <= so that NaN counts as beyond; a value exactly at the bound does
        // not.
        beyond += !(a <= bound);
    }
    return {peak, beyond};
}

double Kernel::sumOfSquares(std::uint32_t address, std::uint32_t channels, double frames) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return 0;
    const float* x = checked(address, n * sizeof(float), "sum of squares");
    double sum = 0;
    // The cast makes the product a double as well: the square of 1e20 would overflow a float.
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

void Kernel::writeFloats(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    const float* x = checked(address, n * sizeof(float), "write floats");
    // The range was checked before produce is called, so a bad address throws with the byte buffer
    // unchanged. The copy is byte for byte, which gives little-endian floats only because of the
    // assertion at the top.
    std::memcpy(bytes.produce(n * sizeof(float)), x, n * sizeof(float));
}

void Kernel::writePlanar(std::uint32_t address, std::uint32_t channels, double frames, float* const* targets) {
    const std::size_t n = wholeFrames(frames);
    const std::size_t ch = checkedChannels(channels);
    if (n == 0 || ch == 0) return;
    const float* x = checked(address, n * ch * sizeof(float), "write planar");
    for (std::size_t c = 0; c < ch; ++c) {
        float* out = targets[c];
        // Picks every ch-th value: for stereo, channel 1 takes values 1, 3, 5 and so on. The
        // target arrays are plain memory outside the kernel's checks, so the caller must give ch
        // pointers with room for n floats each.
        for (std::size_t i = 0; i < n; ++i) out[i] = x[i * ch + c];
    }
}

void Kernel::readWavValues(std::uint32_t address, ByteArray& bytes, std::int32_t bits, std::int32_t channels,
                           double frames) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw Error("Cannot decode WAV data of " + std::to_string(bits) +
                    " bits per value: only 8, 16, 24 and 32 bits are supported.");
    }
    // Tested before the cast to unsigned, which would turn -1 into 4294967295 channels.
    if (channels < 0) throw Error("DSP kernel: bad channel count " + std::to_string(channels) + ".");
    const std::size_t n = wholeFrames(frames) * checkedChannels(static_cast<std::uint32_t>(channels));
    if (n == 0) return;
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    // Checked before the bytes are consumed, so a bad address does not move the buffer's position.
    float* x = checked(address, n * sizeof(float), "read WAV values");
    const std::uint8_t* p = bytes.consume(n * width); // fails before anything is written
    switch (bits) {
    case 8:
        // 8-bit values are unsigned with silence at 128: 0 becomes -1.0, and 255 becomes 127/128,
        // about 0.992.
        for (std::size_t i = 0; i < n; ++i) x[i] = (static_cast<float>(p[i]) - 128.0f) * (1.0f / 128.0f);
        break;
    case 16:
        for (std::size_t i = 0; i < n; ++i) {
            // The cast to 16 bits brings back the sign: bytes 00 80 (hex) give -32768, which
            // becomes -1.0.
            const auto v = static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            x[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
        break;
    case 24:
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* q = p + 3 * i;
            // Places the three bytes at the top of the word, so that the signed shift right by 8
            // below extends the sign: FF FF FF becomes FFFFFF00, and then -1.
            const auto u = static_cast<std::uint32_t>(q[0] << 8 | q[1] << 16 | q[2] << 24);
            x[i] = static_cast<float>(static_cast<std::int32_t>(u) >> 8) * (1.0f / 8388608.0f);
        }
        break;
    // Only 32 bits gets here, since other widths were refused at the start.
    default:
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* q = p + 4 * i;
            const auto u = static_cast<std::uint32_t>(q[0]) | static_cast<std::uint32_t>(q[1]) << 8 |
                           static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[3]) << 24;
            // A double holds any 32-bit integer exactly, so the value is rounded just once, on the
            // way to float. The largest positive integer rounds to exactly 1.0.
            x[i] = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) * (1.0 / 2147483648.0));
        }
        break;
    }
}

void Kernel::writeWavValues(std::uint32_t address, ByteArray& bytes, std::uint32_t channels, double frames) {
    const std::size_t n = wholeFrames(frames) * checkedChannels(channels);
    if (n == 0) return;
    const float* x = checked(address, n * sizeof(float), "write WAV values");
    std::uint8_t* p = bytes.produce(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The 16-bit range is lopsided: 1.0 scales to 32768 and is clipped to 32767, while -1.0
        // gives -32768 exactly. Infinities are clipped in the same way. NaN needs its own test
        // because clamp would let it through to the integer cast, whose result would then be
        // undefined.
        float v = x[i] * 32768.0f;
        v = v == v ? std::clamp(v, -32768.0f, 32767.0f) : 0.0f; // NaN writes silence
        // Halves round away from zero; the clamp above keeps the sum inside 16 bits.
        const auto s = static_cast<std::int16_t>(static_cast<std::int32_t>(v + std::copysign(0.5f, v)));
        // Low byte first, written byte by byte: 0.5 scales to 16384 and is stored as 00 40 (hex).
        p[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
        p[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
}

} // namespace halcyra
