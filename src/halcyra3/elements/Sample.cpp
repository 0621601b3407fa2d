/*
 * Carries out an audio buffer's work on float frames that live in one kernel's memory.
 * Construction takes a block from the pool, falls back to the kernel, or lays a view over an
 * existing address; clones share the block object, and a registry keyed by address lets a view
 * find the owned block it starts in. An operation turns frame offsets into byte addresses, which
 * also proves the block is still alive, then refuses or trims the range and hands raw addresses to
 * the kernel. Edited channel vectors reach memory only through a commit, so the wrapper chosen for
 * a change decides whether it sees those edits. Kernel, pool and view position sit in one
 * program-wide object made on first use.
 */
#include "halcyra3/elements/Sample.h"

#include "halcyra3/elements/MemoryPool.h"
#include "halcyra3/formats/DecodedSound.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "halcyra3/utils/FreeList.h"
#include "halcyra3/utils/RecyclingAllocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>

namespace halcyra {
namespace {

constexpr const char* POINTER_OUT_OF_RANGE = "Sample pointer out of range.";

constexpr const char* USED_AFTER_DESTROY = "Sample used after destroy.";

// Sample memory as the buffers see it: the kernel, its pool and the one byte view over the
// whole memory, whose position every value read or write leaves behind it.
struct SampleMemory {
    // Must stay declared before pool: members are built in declaration order, and the pool's
    // constructor receives this reference.
    Kernel& kernel;
    detail::MemoryPool pool;
    // A byte address, not a frame or value index. getKernelMemoryUsage() subtracts it from the
    // memory size, so the channel vector copies and extractSound() have to keep it up to date.
    std::size_t viewPosition = 0;

    SampleMemory() : kernel(Kernel::instance()), pool(kernel) {}
};

// Null until sampleMemory() first runs. getKernelMemoryUsage() tests it directly, so that asking
// for the usage does not start the kernel.
SampleMemory* g_memory = nullptr;

// Starts the kernel and fills the pool on the first call.
SampleMemory& sampleMemory() {
    if (!g_memory) g_memory = new SampleMemory(); // lives for the rest of the program
    return *g_memory;
}

// Cuts towards zero, where std::floor goes down: -0.5 becomes -0, which still passes a >= 0 test,
// while floor would give -1. The two agree for values of 0 and above.
double wholePart(double x) { return std::trunc(x); }

} // namespace

// A run of sample memory and its users. An owned block goes back to the pool once; a view's
// block links to the owned block it lies in (when one does) and counts itself among its users.
struct Sample::Block : std::enable_shared_from_this<Sample::Block> {
    std::uint32_t address;
    // A double because frame counts may be fractional: 10.5 stereo frames make 21 values.
    // release() hands this count to the pool, which matches sizes exactly, so it must always
    // describe the block now at address.
    double values;
    bool owned;
    // Clones share the Block object, so setting this once makes address() fail for all of them.
    bool released = false;
    // Tells a view whose owner has gone from one that never started in an owned block. The weak
    // pointer yields null in both cases, but only the first must stop working.
    bool linked = false;        // views only: built on a buffer's block
    std::weak_ptr<Block> owner; // views only: that block
    std::size_t views = 0;      // owned blocks only: live views linked to this block

    Block(std::uint32_t a, double v, bool o) : address(a), values(v), owned(o) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Runs when the last sharer drops the block. A view only takes itself off its owner's count,
    // and only if the owner still exists; the weak pointer keeps it from touching a block that is
    // already gone.
    ~Block() {
        if (owned) {
            release();
        } else if (const auto block = owner.lock()) {
            --block->views;
        }
    }

    // Owned blocks by address: the blocks views can link to.
    using Registry = std::map<std::uint32_t, Block*, std::less<>,
                              detail::RecyclingAllocator<std::pair<const std::uint32_t, Block*>>>;
    // Never deleting the map lets buffers with static lifetime still erase their entry while the
    // program shuts down, whatever order statics are destroyed in.
    static Registry& registry() {
        static auto* blocks = new Registry(); // lives for the rest of the program
        return *blocks;
    }

    static std::shared_ptr<Block> makeOwned(std::uint32_t address, double values) {
        auto block = std::allocate_shared<Block>(detail::RecyclingAllocator<Block>(), address, values, true);
        // The map holds a plain pointer, so registration does not count as a user and does not
        // keep the block alive. In return, release() and moveTo() must keep the entry exact.
        registry()[address] = block.get();
        return block;
    }

    // A view of values values at address, linked to the owned block they lie in.
    static std::shared_ptr<Block> makeView(std::uint32_t address, double values) {
        auto block = std::allocate_shared<Block>(detail::RecyclingAllocator<Block>(), address, values, false);
        const auto& blocks = registry();
        // upper_bound() finds the first block starting after address, so the one before it is the
        // only candidate. With 512-value blocks at 4096 and 8192, address 5000 steps back to 4096,
        // whose end is 4096 + 2048 = 6144, and links to it; address 7000 steps back to the same
        // block but lies past its end and stays unlinked.
        if (auto it = blocks.upper_bound(address); it != blocks.begin()) {
            Block& candidate = *(--it)->second;
            if (address < candidate.address + candidate.values * sizeof(float)) {
                block->owner = candidate.weak_from_this();
                block->linked = true;
                ++candidate.views;
            }
        }
        return block;
    }

    // A view can end in three ways: it was destroyed itself, its owner was released by destroy(),
    // or its owner object is gone. An unlinked view has only the first.
    bool usable() const {
        if (released) return false;
        if (!linked) return true;
        const auto block = owner.lock();
        return block && !block->released;
    }

    // The buffers sharing this block and the views on it.
    std::size_t users() const { return static_cast<std::size_t>(weak_from_this().use_count()) + views; }

    // The old key is erased before address is overwritten, since afterwards it would be lost.
    // Views keep the address they were built with, so callers run checkSoleUser() before they move
    // a block.
    void moveTo(std::uint32_t newAddress, double newValues) {
        registry().erase(address);
        address = newAddress;
        values = newValues;
        registry()[address] = this;
    }

    // Both destroy() and the destructor come here, and the flag keeps the memory from being given
    // back twice. The registry entry goes before the memory does, because the pool may hand the
    // same address to a new block, which then registers itself under that key.
    void release() {
        if (released) return;
        registry().erase(address);
        sampleMemory().pool.release(address, values);
        released = true;
    }
};

void* Sample::operator new(std::size_t bytes) { return detail::FreeList::allocate(bytes); }
void Sample::operator delete(void* memory, std::size_t bytes) noexcept { detail::FreeList::deallocate(memory, bytes); }

// ---- the two-way cache between channel vectors and memory -----------------------------------
// Every change of memory goes through one of these two, and nothing else marks the vectors stale.

template <class Change>
decltype(auto) Sample::process(Change&& change) {
    // The write-back must come first: the change reads memory, and it would otherwise work on the
    // values from before the edits, which a later commit would then write over its result.
    writeBackIfStale();
    return overwrite(std::forward<Change>(change));
}

template <class Change>
decltype(auto) Sample::overwrite(Change&& change) {
    // A void result cannot be stored in a variable, hence the two branches. In both, the vectors
    // are marked stale only after change has returned, so a channelData() call inside it cannot
    // clear the mark too early.
    if constexpr (std::is_void_v<decltype(change())>) {
        change();
        invalidateChannelData();
    } else {
        // Held by value, so the caller gets a copy of its own even if change returned a reference.
        auto result = change();
        invalidateChannelData();
        return result;
    }
}

// ---- life of a buffer -----------------------------------------------------------------------

Sample::Sample(AudioDescriptor descriptor, double frames, bool zero, std::uint32_t address)
    : _frames(frames), _descriptor(descriptor) {
    SampleMemory& memory = sampleMemory();
    // The negated comparison refuses NaN as well as negative lengths, including the default of -1.
    // A length of 0 is accepted.
    if (!(frames >= 0)) throw Error("Zero length and variable size Samples are no longer supported in Halcyra.");
    const double values = frames * channelCount();
    if (address != 0) {
        // A view of frames that already lie in sample memory: they must lie inside one live
        // block, or the buffer would reach into its neighbours.
        if (values * sizeof(float) >= 4294967296.0) throw Error(POINTER_OUT_OF_RANGE);
        // The returned pointer is not used; the call is made for the kernel's check of the range.
        // A fractional value count is cut, so only whole values are asked for.
        memory.kernel.values(address, static_cast<std::size_t>(std::floor(values)) * sizeof(float));
        _block = Block::makeView(address, values);
        return;
    }
    // Only exact pool sizes are served here: 1024 stereo frames are 2048 values and can come from
    // the pool, while 1000 stereo frames are 2000 values and go to the kernel. Address 0 means
    // that no block was ready, which is also why 0 can mean "no external address" in the
    // constructor.
    std::uint32_t block = memory.pool.fetch(values, zero);
    if (block == 0) block = memory.kernel.allocate(frames, channelCount(), zero);
    _block = Block::makeOwned(block, values);
}

// The clone starts at position 0 with no vectors, marked stale. Edits still pending in the
// original's vectors are invisible to it until the original commits them.
Sample::Sample(std::shared_ptr<Block> block, AudioDescriptor descriptor, double frames)
    : _block(std::move(block)), _frames(frames), _descriptor(descriptor) {}

Sample::~Sample() = default;

// The one place where a block's state is tested before its address is used. Operations get their
// address here or through getSamplePointer() on each call and should not keep it across one that
// may move or release the block.
std::uint32_t Sample::address() const {
    if (!_block->usable()) throw Error(USED_AFTER_DESTROY);
    return _block->address;
}

bool Sample::destroyed() const { return !_block->usable(); }

void Sample::destroy() {
    if (_block->owned) {
        _block->release();
    } else {
        // Marks the view's own block only, so clones of the view end with it while the buffer it
        // lies in stays usable.
        _block->released = true;
    }
    // Empties this buffer's vectors only. With them gone, a later commitChannelData() finds
    // nothing to write and does not reach for the released address.
    for (auto& vector : _channelData) vector.clear();
}

std::shared_ptr<IAudioSource> Sample::clone() const { return cloneSample(); }

std::unique_ptr<Sample> Sample::cloneSample() const {
    address(); // a destroyed buffer has nothing left to share
    return std::unique_ptr<Sample>(new Sample(_block, _descriptor, _frames));
}

void Sample::checkSoleUser(const char* operation) const {
    // A single buffer without views counts 1; with one clone and one view the count is 3. Only 1
    // lets the caller move the block.
    if (_block->users() > 1) {
        throw Error(std::string("Sample.") + operation +
                    "() on a block that clones or views still use: they would keep its old place, format and length.");
    }
}

void Sample::realloc(double frames) {
    // Also returns for NaN. An equal count is not caught here and goes through the reallocation.
    if (!(frames >= _frames)) return; // a buffer never shrinks
    if (!_block->owned) throw Error("Sample.realloc() on a buffer built on an external address.");
    checkSoleUser("realloc");
    // Pending edits stay pending: the next commit writes the vectors' frames over the old ones
    // and leaves the added zeros.
    overwrite([&] {
        // The kernel needs the old length as well as the new one, so _frames changes only after it
        // has returned. If the reallocation throws, block, registry and length still describe the
        // old memory.
        const std::uint32_t moved = sampleMemory().kernel.reallocate(address(), _frames, frames, channelCount());
        _block->moveTo(moved, frames * channelCount());
        _frames = frames;
    });
}

double Sample::getKernelMemoryUsage() {
    if (!g_memory) return 0;
    return static_cast<double>(g_memory->kernel.memorySize()) - static_cast<double>(g_memory->viewPosition);
}

const detail::MemoryPool& Sample::pool() { return sampleMemory().pool; }

// ---- addresses and ranges -------------------------------------------------------------------

std::uint32_t Sample::getSamplePointer(double offset) const {
    // An offset equal to the frame count is allowed and gives the address just past the last
    // frame, as an empty run at the end needs. Fractions are cut: offset 3.9 in a stereo buffer
    // gives 3 x 2 x 4 = 24 bytes past the start.
    if (!(offset >= 0) || offset > _frames) throw Error(POINTER_OUT_OF_RANGE);
    const std::uint32_t first = address();
    // Only a buffer on an external address can claim frames past the 32-bit address space.
    const double bytes = std::floor(offset) * channelCount() * sizeof(float);
    // Compared as doubles before the cast, so that neither the cast nor the addition below can
    // leave the 32-bit range.
    if (bytes > static_cast<double>(std::numeric_limits<std::uint32_t>::max() - first)) {
        throw Error(POINTER_OUT_OF_RANGE);
    }
    return first + static_cast<std::uint32_t>(bytes);
}

void Sample::checkRange(double offset, double count) const {
    // Offset and count are cut separately, as the address calculation cuts the offset: in a
    // 10-frame buffer, offset 4.7 with count 6.9 is 4 + 6 = 10 and passes. The negated tests
    // refuse NaN.
    if (!(offset >= 0) || !(count >= 0) || std::floor(offset) + std::floor(count) > _frames) {
        throw Error(POINTER_OUT_OF_RANGE);
    }
}

void Sample::writeBackIfStale() {
    if (_sampleMemoryinvalid) commitChannelData();
}

std::unique_ptr<Sample> Sample::getSampleRange(double start, double end) {
    writeBackIfStale();
    const double n = wholePart(end - start);
    // A range that overruns the buffer fails before its block is allocated (a negative length
    // fails in the construction below, with its own words).
    if (n >= 0) {
        getSamplePointer(start);
        checkRange(start, n);
    }
    // The new block must be zeroed, because the frames are then added into it at a gain of 1,
    // which makes the mix a copy.
    auto range = std::make_unique<Sample>(_descriptor, n, true);
    const std::uint32_t source = getSamplePointer(start);
    sampleMemory().kernel.mix(range->address(), source, channelCount(), n, 1, 1);
    return range;
}

std::unique_ptr<Sample> Sample::getSample(double count) {
    auto block = getSampleRange(_position, _position + count);
    // Moves by the full count, fraction included, so cut frames do not add up to a drift: two
    // reads of 2.5 frames from 0 copy 2 frames each, from frames 0 and 2, and leave the position
    // at 5. A range that fails leaves the position alone.
    _position += count;
    return block;
}

void Sample::clear() {
    overwrite([&] { sampleMemory().kernel.setValues(address(), channelCount(), _frames, 0.0f); });
}

void Sample::setSamples(double value, double offset, double count) {
    // An offset past the end makes this count negative, but getSamplePointer() refuses that offset
    // before the count is used.
    if (count < 0) count = _frames - offset;
    overwrite([&] {
        const std::uint32_t target = getSamplePointer(offset);
        checkRange(offset, count);
        sampleMemory().kernel.setValues(target, channelCount(), count, static_cast<float>(value));
    });
}

void Sample::writeBytes(ByteArray& bytes, double offset, double count) const {
    if (count < 0) count = _frames;
    // The byte order stays set on the caller's array after this call.
    bytes.setEndian(Endian::Little);
    const std::uint32_t source = getSamplePointer(offset);
    checkRange(offset, count);
    sampleMemory().kernel.writeFloats(source, bytes, channelCount(), count);
}

void Sample::writePlanar(float* const* targets, double offset, double count) const {
    if (count < 0) count = _frames;
    const std::uint32_t source = getSamplePointer(offset);
    checkRange(offset, count);
    sampleMemory().kernel.writePlanar(source, channelCount(), count, targets);
}

// ---- channel vectors ------------------------------------------------------------------------

void Sample::checkChannel(int channel) const {
    // The sign is tested first, since a negative channel would turn into a huge number in the
    // cast.
    if (channel < 0 || static_cast<std::uint32_t>(channel) >= channelCount()) {
        throw Error("Invalid channel " + std::to_string(channel) + " of a " + std::to_string(channelCount()) +
                    "-channel Sample.");
    }
}

std::vector<double> Sample::getChannelVector(int channel, double offset, double count) const {
    if (count < 0) count = _frames;
    // The 0.0 must be the first argument: std::max then returns it for a NaN count, which gives an
    // empty vector.
    const double whole = std::max(0.0, wholePart(count));
    checkChannel(channel);
    const std::uint32_t first = getSamplePointer(offset) + 4u * static_cast<std::uint32_t>(channel);
    checkRange(offset, whole);
    const auto n = static_cast<std::size_t>(whole);
    std::vector<double> vector(n);
    SampleMemory& memory = sampleMemory();
    memory.viewPosition = first;
    if (n == 0) return vector;
    const std::size_t stride = channelCount();
    // The span ends at the channel's last value, not at the end of its frame. For 3 stereo frames
    // that is 2 x 2 + 1 = 5 values; asking for 6 from channel 1 would reach one value past the
    // buffer.
    const float* values = memory.kernel.values(first, ((n - 1) * stride + 1) * sizeof(float));
    for (std::size_t i = 0; i < n; ++i) vector[i] = values[i * stride];
    memory.viewPosition = first + ((n - 1) * stride + 1) * sizeof(float);
    return vector;
}

void Sample::vectorToSampleMemory(const std::vector<double>& vector, int channel, double offset, double count) {
    if (count < 0) count = _frames;
    const auto n = static_cast<std::size_t>(std::max(0.0, std::floor(count)));
    checkChannel(channel);
    // Checked before memory is reached, because the loop below reads n values from the vector
    // without testing its length.
    if (n > vector.size()) throw Error("Channel vector shorter than the range written from it.");
    const std::uint32_t first = getSamplePointer(offset) + 4u * static_cast<std::uint32_t>(channel);
    checkRange(offset, static_cast<double>(n));
    SampleMemory& memory = sampleMemory();
    memory.viewPosition = first;
    if (n == 0) return;
    const std::size_t stride = channelCount();
    float* values = memory.kernel.values(first, ((n - 1) * stride + 1) * sizeof(float));
    for (std::size_t i = 0; i < n; ++i) values[i * stride] = static_cast<float>(vector[i]);
    memory.viewPosition = first + ((n - 1) * stride + 1) * sizeof(float);
}

Sample::ChannelData& Sample::channelData() {
    if (_channelDatainvalid) {
        // Built aside and moved in at the end, so a read that throws leaves the old vectors and
        // the stale mark as they were.
        ChannelData data;
        data.reserve(channelCount());
        for (std::uint32_t c = 0; c < channelCount(); ++c) data.push_back(getChannelVector(static_cast<int>(c), 0, _frames));
        _channelData = std::move(data);
        _channelDatainvalid = false;
    }
    return _channelData;
}

void Sample::commitChannelData() {
    // Calling this without pending edits costs nothing, and it leaves the vectors' own stale mark
    // untouched.
    if (!_sampleMemoryinvalid) return;
    // Vectors that were never built (or were emptied by destroy) have nothing to write back.
    const bool complete = _channelData.size() == channelCount();
    if (complete) {
        // A vector cut short by hand writes back the frames it holds, and the vectors stay stale
        // so that the next read rebuilds them over the whole buffer. (Vectors pending over a
        // growth are short the same way: their frames are written, the added zeros stay.)
        bool cover = true;
        for (std::uint32_t c = 0; c < channelCount(); ++c) {
            const std::vector<double>& vector = _channelData[c];
            const double held = static_cast<double>(vector.size());
            cover = cover && held >= wholePart(_frames);
            // A vector longer than the buffer is cut to the buffer's length. One resized from 100
            // frames to 60 writes 60, clears cover, and the next channelData() returns 100 frames
            // again.
            vectorToSampleMemory(vector, static_cast<int>(c), 0, std::min(held, _frames));
        }
        _channelDatainvalid = !cover;
    }
    // Cleared last, so edits stay pending if a write above throws, for instance because a clone
    // destroyed the shared block.
    _sampleMemoryinvalid = false;
}

std::vector<double> Sample::getChannelSlice(int channel, double offset, double count) {
    return getChannelVector(channel, offset, count);
}

void Sample::commitSlice(const std::vector<double>& vector, int channel, double offset) {
    overwrite([&] { vectorToSampleMemory(vector, channel, offset, static_cast<double>(vector.size())); });
}

double Sample::getChannelSample(int channel, double frame) {
    // Must precede channelData(), which rebuilds stale vectors from memory and would replace
    // pending edits with the older values.
    writeBackIfStale();
    checkChannel(channel);
    const std::vector<double>& vector = channelData()[static_cast<std::size_t>(channel)];
    // A fractional frame count has its whole frames only.
    if (!(frame >= 0) || frame >= static_cast<double>(vector.size()) || frame != std::floor(frame)) {
        throw Error("Invalid read of frame " + std::to_string(frame) + " of the channel vector.");
    }
    return vector[static_cast<std::size_t>(frame)];
}

double Sample::getInterpolatedSample(int channel, double position) {
    // At position 2.25 between values 0.4 and 0.8 the result is 0.4 + 0.25 x 0.4 = 0.5. Both
    // neighbours are read even when the position is whole, so it must lie before the last whole
    // frame.
    const double i = wholePart(position);
    const double a = getChannelSample(channel, i);
    const double b = getChannelSample(channel, i + 1);
    return a + (position - i) * (b - a);
}

// ---- signal operations ----------------------------------------------------------------------

void Sample::mixIn(const Sample& source, double gain, double offset) {
    mixInDirectAccessSource(source, 0, gain, offset, _frames);
}

Sample::Run Sample::runWith(const IDirectAccessSource& source, double sourceOffset, double offset, double count) {
    if (count < 0) count = _frames;
    // Both addresses are taken before the trimming: that refuses offsets outside this buffer, so
    // the subtraction below cannot go negative. In a 512-frame buffer at offset 500, a count of 64
    // becomes 12, and a source with 10 frames left makes it 10.
    const std::uint32_t target = getSamplePointer(offset);
    const std::uint32_t from = source.getSamplePointer(sourceOffset);
    count = std::min(count, _frames - offset);
    count = std::min(count, source.frameCount() - sourceOffset);
    return {target, from, std::floor(count)};
}

void Sample::mixInDirectAccessSource(const IDirectAccessSource& source, double sourceOffset, double gain,
                                     double offset, double count) {
    process([&] {
        const Run run = runWith(source, sourceOffset, offset, count);
        sampleMemory().kernel.mix(run.target, run.source, channelCount(), run.frames, gain, gain);
    });
}

void Sample::blendDirectAccessSources(const IDirectAccessSource& first, double firstOffset, double firstGain,
                                      const IDirectAccessSource& second, double secondOffset, double secondGain,
                                      double offset, double count) {
    process([&] {
        const Run a = runWith(first, firstOffset, offset, count);
        const Run b = runWith(second, secondOffset, offset, count);
        // Each run is trimmed against this buffer and its own source, so the shorter of the two is
        // what all three buffers hold.
        sampleMemory().kernel.blend(a.target, a.source, b.source, channelCount(), std::min(a.frames, b.frames),
                                    firstGain, secondGain);
    });
}

void Sample::mixInPan(const Sample& source, double left, double right, double offset) {
    if (channelCount() != AudioDescriptor::CHANNELS_STEREO) throw Error("mixInPan() only works with stereo samples.");
    mixInPanDirectAccessSource(source, 0, left, right, offset, _frames);
}

void Sample::mixInPanDirectAccessSource(const IDirectAccessSource& source, double sourceOffset, double left,
                                        double right, double offset, double count) {
    process([&] {
        const Run run = runWith(source, sourceOffset, offset, count);
        sampleMemory().kernel.panMix(run.target, run.source, run.frames, left, right);
    });
}

void Sample::envelope(const Mod& ramp, double count, double offset) {
    if (count < 0) count = _frames;
    process([&] {
        const std::uint32_t target = getSamplePointer(offset);
        // Unlike the two-buffer operations, which trim their run, a range past the end is an error
        // here.
        checkRange(offset, count);
        sampleMemory().kernel.envelope(target, channelCount(), count, ramp);
    });
}

void Sample::multiplyIn(const Sample& source, double gain, double offset) {
    multiplyInDirectAccessSource(source, 0, gain, offset, _frames);
}

void Sample::multiplyInDirectAccessSource(const IDirectAccessSource& source, double sourceOffset, double gain,
                                          double offset, double count) {
    process([&] {
        const Run run = runWith(source, sourceOffset, offset, count);
        sampleMemory().kernel.multiply(run.target, run.source, channelCount(), run.frames, gain, gain);
    });
}

double Sample::wavetableInDirectAccessSource(const IDirectAccessSource& table, double tableSize, double phase,
                                             double step, double reset, double offset, double count,
                                             const Mod* ramp) {
    writeBackIfStale(); // before the checks: a refused call leaves pending edits written back
    if (count < 0) count = _frames;
    // The table size is a 32-bit integer: fractions cut, NaN (and anything out of range) 0.
    const double size = std::isnan(tableSize) || std::fabs(tableSize) > std::numeric_limits<std::int32_t>::max()
                            ? 0.0
                            : wholePart(tableSize);
    // The kernel is given the table's length in values rather than frames: 2048 stereo frames make
    // 4096. The limit therefore applies to the product, which keeps the cast to a 32-bit integer
    // in range.
    const double values = size * channelCount();
    if (!(size > 0) || values > std::numeric_limits<std::int32_t>::max() || std::isnan(phase) || std::isnan(step)) {
        throw Error("Bad parameters to Sample.wavetableInDirectAccessSource");
    }
    // Without a ramp a default-built Mod supplies both bend values.
    const Mod bend = ramp ? *ramp : Mod();
    return process([&] {
        const std::uint32_t target = getSamplePointer(offset);
        const std::uint32_t from = table.getSamplePointer();
        count = std::floor(std::min(count, _frames - offset));
        WavetableSettings settings{static_cast<std::int32_t>(values), phase, step, reset, bend.y1, bend.y2};
        sampleMemory().kernel.wavetable(target, from, channelCount(), count, settings);
        // Read from settings after the kernel call, which moves the phase on in place; callers
        // pass it back in to continue without a jump in the next block.
        return settings.phase;
    });
}

void Sample::resampleIn(const Sample& source, double step) { resampleInDirectAccessSource(source, 0, step, 0, _frames); }

void Sample::resampleInDirectAccessSource(const IDirectAccessSource& source, double sourcePosition, double step,
                                          double offset, double count) {
    if (count < 0) count = _frames;
    process([&] {
        const std::uint32_t target = getSamplePointer(offset);
        const std::uint32_t from = source.getSamplePointer();
        count = std::floor(std::min(count, _frames - offset));
        const double sourceFrames = source.frameCount();
        const double tableSize = (sourceFrames - 1) * source.descriptor().channels();
        // A source too short or too long is refused only when there are frames to write. With a
        // count of 0 the call goes on, and the clamp below keeps the cast to a 32-bit integer
        // valid: an empty mono source gives -1, handed over as 0.
        if (count > 0 && !(tableSize >= 1 && tableSize <= std::numeric_limits<std::int32_t>::max())) {
            throw Error("Bad parameters to Sample.resampleInDirectAccessSource");
        }
        const double handedSize =
            std::clamp(tableSize, 0.0, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
        WavetableSettings settings{static_cast<std::int32_t>(handedSize), sourcePosition / sourceFrames,
                                   step / sourceFrames, 0, 0, 0};
        // Resampled tables are shapes (envelopes), read as straight lines between their points.
        sampleMemory().kernel.wavetable(target, from, channelCount(), count, settings, Interpolation::Linear);
    });
}

void Sample::changeGain(double start, double end) {
    if (end < 0) end = start;
    process([&] { sampleMemory().kernel.changeGain(address(), channelCount(), _frames, start, end); });
}

LevelStats Sample::measureLevels(double limit) const {
    return sampleMemory().kernel.measure(address(), channelCount(), _frames, limit);
}

double Sample::measureEnergy(double offset, double count) const {
    // Counts only the frames after offset, so the default measures up to the end from any valid
    // offset.
    if (count < 0) count = _frames - offset;
    const std::uint32_t source = getSamplePointer(offset);
    checkRange(offset, count);
    return sampleMemory().kernel.sumOfSquares(source, channelCount(), count);
}

void Sample::readWavBytes(ByteArray& bytes, std::int32_t bits, std::int32_t channels, double frames) {
    const double n = std::floor(frames);
    // Compares total values, not frames, because the data may have another channel count than the
    // buffer: 50 frames of 4 channels are 200 values and fit a stereo buffer of 100 frames.
    if (!(n >= 0) || channels < 0 || n * channels > std::floor(_frames) * channelCount()) {
        throw Error(POINTER_OUT_OF_RANGE);
    }
    overwrite([&] { sampleMemory().kernel.readWavValues(address(), bytes, bits, channels, n); });
}

void Sample::readWavFloats(ByteArray& bytes, double frames, double offset) {
    const double n = std::floor(frames);
    checkRange(offset, n);
    // An empty read ends here without moving the byte position or marking the vectors stale.
    if (n == 0) return;
    // Every value must be there (else the byte buffer's end-of-data error) before one is written.
    const std::size_t start = bytes.position();
    bytes.consume(static_cast<std::size_t>(n) * channelCount() * sizeof(float));
    // consume() has moved the position past the values it checked, so it is put back for the
    // kernel to read them.
    bytes.setPosition(start);
    overwrite([&] {
        sampleMemory().kernel.readFloats(getSamplePointer(offset), bytes, channelCount(), n, channelCount());
    });
}

void Sample::writeWavBytes(ByteArray& bytes, double offset, double count) const {
    if (count < 0) count = _frames;
    const double n = std::floor(count);
    const std::uint32_t source = getSamplePointer(offset);
    checkRange(offset, n);
    sampleMemory().kernel.writeWavValues(source, bytes, channelCount(), n);
}

// ---- effects and conversions ----------------------------------------------------------------

double Sample::ringStrings(Sample& lines, Sample& scratch, std::span<StringState> strings, StringBankOutput& output,
                           double drive, double gain, double offset, double count) {
    if (channelCount() != AudioDescriptor::CHANNELS_STEREO) throw Error("Sample.ringStrings() needs a stereo buffer.");
    // Cut before the test, so a slightly negative offset such as -0.4 counts as 0.
    offset = wholePart(offset);
    if (!(offset >= 0 && offset <= wholePart(_frames))) throw Error("Sample.ringStrings() offset out of range.");
    const double frames = count < 0 ? wholePart(_frames) - offset : std::min(wholePart(count), wholePart(_frames) - offset);
    if (!(scratch.frameCount() * scratch.channelCount() >= 2 * frames)) {
        throw Error("Sample.ringStrings() needs two scratch values for each frame.");
    }
    double peak = 0;
    process([&] {
        // The nesting gives both buffers the same treatment: pending edits of each are in memory
        // before the kernel runs, and both sets of vectors are stale afterwards.
        lines.process([&] {
            peak = sampleMemory().kernel.strings(getSamplePointer(offset), frames, scratch.getSamplePointer(), strings,
                                                 output, drive, gain);
        });
    });
    return peak;
}

void Sample::delay(Sample& line, double dry, double wet, double feedback) {
    if (line.channelCount() != channelCount()) throw Error("Sample.delay() needs a line of the buffer's channel count.");
    const double length = wholePart(line.frameCount());
    // The line's whole frames are the delay: 22,050.7 frames give 22,050, half a second at 44,100
    // Hz. The length is held to the 32-bit limit before the cast.
    const DelaySettings settings{
        static_cast<std::int32_t>(std::min(length, static_cast<double>(std::numeric_limits<std::int32_t>::max()))),
        dry, wet, feedback};
    process([&] {
        line.process([&] {
            sampleMemory().kernel.delay(address(), line.getSamplePointer(), channelCount(), wholePart(_frames),
                                        settings);
        });
    });
}

void Sample::normalize(double peak) {
    process([&] { sampleMemory().kernel.normalize(address(), channelCount(), _frames, peak); });
}

void Sample::checkBiquadState(const Sample& state) const {
    if (state.channelCount() != channelCount() || state.frameCount() < BiquadCoefficients::STATE_FRAMES) {
        throw Error("Sample.biquad() needs a state buffer of the buffer's channel count and at least 4 frames.");
    }
}

void Sample::biquad(Sample& state, const BiquadCoefficients& coefficients) {
    checkBiquadState(state);
    process([&] {
        // Writes back edits made to the state's vectors too, so a state cleared or set through
        // them takes effect in this call.
        state.process([&] {
            sampleMemory().kernel.biquad(address(), state.getSamplePointer(), channelCount(), _frames, coefficients);
        });
    });
}

void Sample::biquadCascade(Sample& firstState, const BiquadCoefficients& first, Sample& secondState,
                           const BiquadCoefficients& second) {
    // Both states are checked before any buffer is touched, so a bad second state leaves the
    // signal as it was.
    checkBiquadState(firstState);
    checkBiquadState(secondState);
    process([&] {
        firstState.process([&] {
            secondState.process([&] {
                sampleMemory().kernel.biquadCascade(address(), firstState.getSamplePointer(),
                                                    secondState.getSamplePointer(), channelCount(), _frames, first,
                                                    second);
            });
        });
    });
}

void Sample::standardize() {
    const std::uint32_t rate = _descriptor.rate();
    // Comes before the ownership and user checks, so a view or a shared buffer already in the
    // target format passes without an error.
    if (rate == AudioDescriptor::RATE_44100 && channelCount() == AudioDescriptor::CHANNELS_STEREO) return;
    if (!_block->owned) throw Error("Sample.standardize() on a buffer built on an external address.");
    checkSoleUser("standardize");
    const double frames = wholePart(_frames);
    if (frames > 0 && rate == 0) throw Error("Sample.standardize() cannot convert a rate of 0 Hz.");
    // Every rate at its true ratio: 22,050 Hz doubles, 44,100 Hz keeps the count.
    const double standardFrames = frames > 0 ? std::round(frames * AudioDescriptor::RATE_44100 / rate) : 0;
    // Pending edits have to be written back while the old block, channel count and length still
    // hold; the vectors would not fit the new format.
    process([&] {
        Kernel& kernel = sampleMemory().kernel;
        const std::uint32_t old = address();
        const std::uint32_t block = kernel.allocate(standardFrames, AudioDescriptor::CHANNELS_STEREO, false);
        // No Block owns the new memory yet, so a failed conversion has to give it back here. The
        // old block is still in place and the buffer stays as it was.
        try {
            kernel.standardize(block, old, channelCount(), standardFrames, rate, frames);
        } catch (...) {
            kernel.release(block);
            throw;
        }
        kernel.release(old); // straight to the kernel: the pool keeps blocks of its own sizes only
        // Comes while the Block still holds the old address, which is the key moveTo() erases from
        // the registry.
        _block->moveTo(block, standardFrames * AudioDescriptor::CHANNELS_STEREO);
        _frames = standardFrames;
        _descriptor = AudioDescriptor(AudioDescriptor::RATE_44100, AudioDescriptor::CHANNELS_STEREO);
        _channelData.clear(); // of the old channel count
    });
}

void Sample::extractSound(const DecodedSound& sound, double start, double count) {
    overwrite([&] {
        SampleMemory& memory = sampleMemory();
        const std::uint32_t target = getSamplePointer(0);
        memory.viewPosition = target;
        const double n = std::max(0.0, wholePart(count));
        checkRange(0, n);
        // How many frames of the sound make one of this buffer, and how many of its values are kept.
        std::uint32_t step = 0;
        if (_descriptor.rate() == AudioDescriptor::RATE_44100) step = 1;
        if (_descriptor.rate() == AudioDescriptor::RATE_22050) step = 2;
        const bool known =
            channelCount() == AudioDescriptor::CHANNELS_MONO || channelCount() == AudioDescriptor::CHANNELS_STEREO;
        if (step != 0 && known && n > 0) {
            ByteArray decoded;
            decoded.setEndian(Endian::Little);
            // Count and start are in this buffer's frames and are scaled to the sound's: at 22,050
            // Hz, 100 frames from frame 10 ask for 200 frames from frame 20.
            sound.extract(decoded, step * n, step * wholePart(start));
            decoded.setPosition(0);
            // The last argument is the distance between the frames read, in values. The sound has
            // two values a frame, so it is 2 at 44,100 Hz and 4 at 22,050 Hz, which skips every
            // second frame; a mono buffer keeps the first value of each.
            const double written = memory.kernel.readFloats(target, decoded, channelCount(), n, 2 * step);
            memory.viewPosition = target + static_cast<std::size_t>(written) * channelCount() * sizeof(float);
        }
    });
}

void Sample::copy(const Sample& source, std::int32_t offset) {
    if (source.channelCount() != channelCount()) throw Error("Sample.copy() needs a source of the buffer's channel count.");
    process([&] {
        const std::uint32_t target = getSamplePointer(offset);
        const std::uint32_t from = source.getSamplePointer();
        // getSamplePointer() has already refused a negative offset or one past the end. A 64-frame
        // source copied to offset 500 of a 512-frame buffer gives min(12, 64) = 12 frames.
        const double count = std::min(wholePart(_frames) - offset, wholePart(source.frameCount()));
        sampleMemory().kernel.copy(target, from, channelCount(), count);
    });
}

void Sample::overdrive() {
    process([&] { sampleMemory().kernel.overdrive(address(), channelCount(), _frames); });
}

double Sample::limit(double threshold, double recovery, double gain) {
    // The result leaves the lambda through this variable. Passing it back in as gain for the next
    // block lets the limiter's recovery run on across the boundary.
    double after = gain;
    process([&] {
        after = sampleMemory().kernel.limit(address(), channelCount(), _frames, static_cast<float>(threshold), recovery,
                                            gain);
    });
    return after;
}

} // namespace halcyra
