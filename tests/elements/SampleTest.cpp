/*
 * Exercises Sample buffers against the shared Kernel and the block pool behind them, mostly by
 * writing a known pattern, running one operation and reading single frames back. Pool and kernel
 * are common to the tests in a process, so block counts are compared with a value taken just
 * before, and a leaked block would upset later counts. Much of the code turns on two states. A
 * block may have clones and views that must fail once it is released, and channel vectors may hold
 * edits that memory lacks until they are committed. Range tests place a neighbouring buffer nearby
 * or recheck state, to show that a refused call changed nothing.
 */
#include "halcyra3/elements/MemoryPool.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/kernel/Kernel.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace halcyra;
using halcyra::test::errorOf;

namespace {

const AudioDescriptor STEREO(44100, 2);
const AudioDescriptor MONO(44100, 1);

// A buffer whose channel c, frame f holds f + 1000 c.
std::unique_ptr<Sample> rampSample(AudioDescriptor descriptor, double frames) {
    // The buffer is filled channel by channel through commitSlice(). The offset of 1000 tells
    // channels apart: in stereo, frame 19 holds 19 on channel 0 and 1019 on channel 1. Such small
    // whole numbers are exact in a 32-bit float, so tests can compare with EXPECT_EQ.
    auto s = std::make_unique<Sample>(descriptor, frames);
    for (std::uint32_t c = 0; c < descriptor.channels(); ++c) {
        std::vector<double> v(static_cast<std::size_t>(frames));
        for (std::size_t f = 0; f < v.size(); ++f) v[f] = static_cast<double>(f) + 1000.0 * c;
        s->commitSlice(v, static_cast<int>(c), 0);
    }
    return s;
}

// Compares the message and not just the type, because other refusals, such as use after destroy,
// also raise an Error and must not pass for a range check.
void expectPointerOutOfRange(const std::function<void()>& operation) {
    EXPECT_EQ(errorOf(operation), "Sample pointer out of range.");
}

} // namespace

TEST(SampleConstruction, NeedsAFrameCountAndAcceptsZero) {
    EXPECT_EQ(errorOf([] { Sample s(STEREO); }),
              "Zero length and variable size Samples are no longer supported in Halcyra.");
    EXPECT_TRUE(Kernel::started()); // started all the same
    Sample empty(STEREO, 0);
    EXPECT_EQ(empty.frameCount(), 0);
    // A buffer of zero frames still has a usable, non-zero address, so code that asks for the
    // pointer needs no special case for it.
    EXPECT_NE(empty.getSamplePointer(0), 0u);
}

TEST(SamplePool, StartsWith64BlocksOfEachSizeAndReusesExactSizesLastInFirstOut) {
    // Holds only while no pool block is out on loan, so buffers made by earlier tests must have
    // given theirs back.
    for (std::size_t size : detail::MemoryPool::sizes) EXPECT_EQ(Sample::pool().available(size), 64u) << size;

    auto a = std::make_unique<Sample>(STEREO, 4096); // 8192 values: a pool block
    EXPECT_EQ(Sample::pool().available(8192), 63u);
    EXPECT_EQ(a->getChannelSample(1, 4095), 0.0); // cleared
    const std::uint32_t address = a->getSamplePointer();
    // destroy() returns the block at once, while the object itself lives on until the end of the
    // test.
    a->destroy();
    EXPECT_EQ(Sample::pool().available(8192), 64u);
    // Pool sizes count values, not frames: 4096 stereo frames and 8192 mono frames both need 8192
    // values, so this buffer takes the block just returned, on top of its stack.
    Sample b(MONO, 8192);
    EXPECT_EQ(b.getSamplePointer(), address);

    // Blocks resting in the pool still count as in use by the kernel, so this number moves only
    // when a block is taken from or given back to the kernel itself.
    const std::size_t before = Kernel::instance().blocksInUse();
    Sample odd(MONO, 1000); // no pool size: straight from the kernel
    EXPECT_EQ(Kernel::instance().blocksInUse(), before + 1);
    // A request for 1000 values is not rounded up to the 1024 size, whose stack stays full.
    EXPECT_EQ(Sample::pool().available(1024), 64u);
    odd.destroy();
    EXPECT_EQ(Kernel::instance().blocksInUse(), before);
}

TEST(SamplePool, AllocatesFromTheKernelWhenAStackIsEmptyAndKeepsAtMost64) {
    std::vector<std::unique_ptr<Sample>> held;
    // Empties the 4096 stack completely, so that the next request of that size has to go to the
    // kernel.
    for (int i = 0; i < 64; ++i) held.push_back(std::make_unique<Sample>(MONO, 4096, false));
    EXPECT_EQ(Sample::pool().available(4096), 0u);
    const std::size_t before = Kernel::instance().blocksInUse();
    auto extra = std::make_unique<Sample>(MONO, 4096, false);
    EXPECT_EQ(Kernel::instance().blocksInUse(), before + 1);
    extra->destroy(); // the stack has room: it joins the pool
    EXPECT_EQ(Sample::pool().available(4096), 1u);
    EXPECT_EQ(Kernel::instance().blocksInUse(), before + 1);
    // The stack already holds the extra block, so 63 of these 64 fit and the last goes back to the
    // kernel. That brings the count from before + 1 down to before.
    held.clear(); // 64 more come back, and the stack keeps 64 of the 65
    EXPECT_EQ(Sample::pool().available(4096), 64u);
    EXPECT_EQ(Kernel::instance().blocksInUse(), before);
}

TEST(SamplePointer, AddressesWholeFramesInsideTheBuffer) {
    Sample stereo(STEREO, 10);
    Sample mono(MONO, 10);
    const std::uint32_t a = stereo.getSamplePointer();
    // A value takes 4 bytes, so a stereo frame takes 8 and a mono frame 4: frame 3 lies at 3 x 8 =
    // 24 bytes here and at 3 x 4 = 12 in the mono buffer.
    EXPECT_EQ(stereo.getSamplePointer(3), a + 24);
    EXPECT_EQ(mono.getSamplePointer(3), mono.getSamplePointer() + 12);
    // A fraction is cut before the address is formed: 2.75 gives frame 2, or 16 bytes. Scaling
    // first would give 22, in the middle of a value.
    EXPECT_EQ(stereo.getSamplePointer(2.75), a + 16);
    // The position just past the last frame is a valid address, as an end mark; one frame further
    // is refused.
    EXPECT_EQ(stereo.getSamplePointer(10), a + 80);
    // NaN compares false with everything, so a check that merely asks whether the value is too
    // small or too large would let it through.
    for (double bad : {11.0, -1.0, std::nan("")}) expectPointerOutOfRange([&] { stereo.getSamplePointer(bad); });
}

TEST(SamplePointer, AViewOnAnExternalAddressMustLieInsideOneBlock) {
    Sample block(MONO, 10);
    Sample neighbour(MONO, 10);
    block.setSamples(0.5, 0, 10);
    // A view of frames 2 to 9 shares them.
    Sample view(MONO, 8, false, block.getSamplePointer(2));
    // Frame 0 of the view is frame 2 of the block, so the write must show up there.
    view.setSamples(0.25, 0, 1);
    EXPECT_EQ(block.getChannelSample(0, 2), 0.25);
    // Views that claim more frames than their block holds would reach into the neighbour, or
    // wrap past 32 bits onto other blocks: refused when built.
    for (double frames : {11.0, 2e9, 1e30}) {
        // At 4 bytes a frame, 2e9 frames are 8e9 bytes, beyond the 2^32 that a 32-bit address can
        // span. The length has to be checked before it is narrowed, or it could wrap to something
        // that seems to fit.
        EXPECT_THROW(Sample(MONO, frames, false, block.getSamplePointer()), Error) << frames;
    }
    EXPECT_THROW(Sample(MONO, 1, false, 7), Error); // inside no block
    EXPECT_EQ(neighbour.getChannelSample(0, 0), 0);
}

TEST(SampleRange, CopiesFramesAndLeavesThePosition) {
    auto s = rampSample(STEREO, 30);
    // The end is exclusive: frames 10 to 19 are copied, so the last one holds 1019 on channel 1.
    auto r = s->getSampleRange(10, 20);
    EXPECT_EQ(r->frameCount(), 10);
    EXPECT_EQ(r->getChannelSample(0, 0), 10);
    EXPECT_EQ(r->getChannelSample(1, 9), 1019);
    EXPECT_EQ(s->position(), 0);
    // The span of 4.5 frames is cut to 4 and the start to frame 2.
    auto f = s->getSampleRange(2.5, 7);
    EXPECT_EQ(f->frameCount(), 4);
    EXPECT_EQ(f->getChannelSample(0, 0), 2);

    // Unlike getSampleRange(), getSample() reads from the position and advances it, so the second
    // call starts at frame 5.
    auto first = s->getSample(5);
    auto second = s->getSample(5);
    EXPECT_EQ(first->getChannelSample(0, 4), 4);
    EXPECT_EQ(second->getChannelSample(0, 0), 5);
    EXPECT_EQ(s->position(), 10);

    // An end before the start gives a negative length, which is refused with the same message as a
    // buffer built without a frame count.
    EXPECT_EQ(errorOf([&] { s->getSampleRange(20, 10); }),
              "Zero length and variable size Samples are no longer supported in Halcyra.");
    // Range ends are checked too: an overrun would read the neighbouring block.
    expectPointerOutOfRange([&] { s->getSampleRange(25, 31); });
    expectPointerOutOfRange([&] { s->getSampleRange(0, 1e10); }); // before any block is asked for
    // From 28, five frames would end at 33 of 30. The refused read must leave the position alone,
    // so a caller can retry with a smaller count.
    s->setPosition(28);
    expectPointerOutOfRange([&] { s->getSample(5); });
    EXPECT_EQ(s->position(), 28);
}

TEST(SampleRange, WritesAreCheckedAgainstTheBufferEnd) {
    Sample s(STEREO, 10);
    Sample neighbour(STEREO, 10);
    ByteArray bytes;
    // The calls in this test overrun the 10 frames by one, apart from the 1e30 count: here offset
    // 5 plus count 6 makes 11. Each has a valid start, so a check of the offset alone would miss
    // them.
    expectPointerOutOfRange([&] { s.setSamples(1, 5, 6); });
    expectPointerOutOfRange([&] { s.commitSlice(std::vector<double>(4, 1.0), 0, 7); });
    expectPointerOutOfRange([&] { s.getChannelSlice(1, 8, 3); });
    expectPointerOutOfRange([&] { s.getChannelSlice(1, 0, 1e30); });
    expectPointerOutOfRange([&] { s.writeBytes(bytes, 5, 6); });
    expectPointerOutOfRange([&] { s.envelope(Mod(), 6, 5); });
    // 100 bytes hold 25 frames of 16-bit stereo, so the input is long enough for 11 and it is the
    // buffer's end that causes the refusal.
    ByteArray pcm(std::vector<std::uint8_t>(100, 0x7F));
    expectPointerOutOfRange([&] { s.readWavBytes(pcm, 16, 2, 11); });
    EXPECT_EQ(neighbour.getChannelSample(0, 0), 0);
    // The range is checked before the first byte is written, so a failed writeBytes() leaves no
    // partial output.
    EXPECT_EQ(bytes.length(), 0u);
}

TEST(SampleClone, SharesTheBlockWithItsOwnPositionAndIsReleasedOnce) {
    auto s = rampSample(STEREO, 20);
    auto c = s->cloneSample();
    EXPECT_EQ(c->getSamplePointer(), s->getSamplePointer());
    EXPECT_EQ(c->position(), 0);
    c->setSamples(0.5, 0, 1);
    EXPECT_EQ(s->getChannelSample(0, 0), 0.5);
    // Moves the position of s by 5 while the clone stays at 0: the sharers have the frames in
    // common, not the position.
    s->useSample(5);
    EXPECT_EQ(c->position(), 0);

    const std::size_t before = Kernel::instance().blocksInUse();
    c->destroy();
    // destroy() does not wait for the other sharers. It releases the block for all of them, and s
    // then reports itself destroyed too.
    EXPECT_EQ(Kernel::instance().blocksInUse(), before - 1);
    EXPECT_TRUE(s->destroyed());
    EXPECT_THROW(s->getSamplePointer(), Error);
    s->destroy(); // a second destroy among the sharers releases nothing
    // Both destructors run on a block that is already released; the count must not drop a second
    // time.
    c.reset();
    s.reset();
    EXPECT_EQ(Kernel::instance().blocksInUse(), before - 1);
}

TEST(SampleClone, ADestroyedBufferFailsInsteadOfReadingItsEmptiedVectors) {
    Sample s(MONO, 4);
    // Fills the vectors first, so the read after destroy() would be answered from them if the
    // destroyed state were not checked beforehand.
    EXPECT_EQ(s.getChannelSample(0, 3), 0); // vectors current
    s.destroy();
    EXPECT_THROW(s.getChannelSample(0, 3), Error);
    // Marks edits as pending, so the range read would want to write them back into the released
    // block. It has to fail before that.
    s.invalidateSampleMemory();
    EXPECT_EQ(errorOf([&] { s.getSampleRange(0, 4); }), "Sample used after destroy.");
}

TEST(SampleClone, AnUndestroyedBlockIsReleasedWithItsLastSharer) {
    Sample::pool(); // the kernel and its pool start before counting
    const std::size_t before = Kernel::instance().blocksInUse();
    // 77 values match no pool size, so the block comes from the kernel and its release shows in
    // blocksInUse(). A pool block would hide it.
    auto s = std::make_unique<Sample>(MONO, 77);
    auto c = s->clone();
    s.reset();
    EXPECT_EQ(Kernel::instance().blocksInUse(), before + 1);
    c.reset();
    EXPECT_EQ(Kernel::instance().blocksInUse(), before);
}

TEST(SampleView, FailsOnceTheBlockItLiesInIsReleased) {
    // The owner's block is handed to a new buffer after destroy (the pool reuses it last in,
    // first out): a write through the old view must fail, not change the new buffer.
    struct Case {
        const char* name;
        // Takes the owner by reference to its pointer, so a case can either destroy the buffer or
        // drop the object itself.
        std::function<void(std::unique_ptr<Sample>&)> end;
    };
    const std::vector<Case> cases{
        {"destroy", [](std::unique_ptr<Sample>& owner) { owner->destroy(); }},
        {"last sharer gone", [](std::unique_ptr<Sample>& owner) { owner.reset(); }},
        {"destroy through a clone", [](std::unique_ptr<Sample>& owner) { owner->cloneSample()->destroy(); }},
    };
    for (const Case& c : cases) {
        auto owner = std::make_unique<Sample>(STEREO, 256);
        // Covers frames 10 to 109 of the owner's 256.
        Sample view(STEREO, 100, false, owner->getSamplePointer(10));
        // Starts at frame 5 of the view, which is frame 15 of the owner. A view built on a view
        // must also fail when the owner's block goes, though it was never linked to the owner by
        // name.
        auto viewOfView = std::make_unique<Sample>(STEREO, 10, false, view.getSamplePointer(5));
        c.end(owner);
        Sample successor(STEREO, 256); // gets the same block from the pool
        EXPECT_TRUE(view.destroyed()) << c.name;
        for (const std::function<void()>& use : std::vector<std::function<void()>>{
                 [&] { view.setSamples(0.77); },
                 [&] { view.getSamplePointer(); },
                 [&] { viewOfView->clear(); },
                 [&] { successor.mixIn(view); },
                 [&] { view.cloneSample(); },
             }) {
            // Reads, writes and cloning fail alike, also where the dead view is merely the source
            // of a mix into a live buffer.
            EXPECT_EQ(test::errorOf(use), "Sample used after destroy.") << c.name;
        }
        // The successor started out cleared, so a peak of 0 shows that none of the refused writes
        // reached the reused block.
        EXPECT_EQ(successor.measureLevels().peak, 0) << c.name;
    }
}

TEST(SampleView, LivesWithItsOwnerAndOnFramesNoBufferOwns) {
    Sample owner(MONO, 8);
    {
        // The inner scope ends the view first: its end must not release or alter the block, which
        // still belongs to the owner.
        Sample view(MONO, 4, false, owner.getSamplePointer(4));
        view.setSamples(0.5);
        EXPECT_FALSE(view.destroyed());
    }
    EXPECT_EQ(owner.getChannelSample(0, 7), 0.5);
    // A block straight from the kernel has no owning buffer: a view on it keeps working.
    Kernel& kernel = Kernel::instance();
    const std::uint32_t raw = kernel.allocate(4, 1, true);
    {
        Sample view(MONO, 4, false, raw);
        view.setSamples(0.25);
        EXPECT_EQ(view.getChannelSample(0, 3), 0.25);
    }
    // The view did not take over the block, so the test has to release it.
    kernel.release(raw);
}

TEST(SampleSharing, BlocksWithOtherUsersAreNotMoved) {
    const std::string refusedRealloc =
        "Sample.realloc() on a block that clones or views still use: they would keep its old place, format and length.";
    const std::string refusedStandardize =
        "Sample.standardize() on a block that clones or views still use: they would keep its old place, format and length.";
    auto s = rampSample(AudioDescriptor(22050, 1), 100);
    const std::uint32_t at = s->getSamplePointer();
    {
        auto clone = s->cloneSample();
        // Growing moves the frames to another block, which would leave the clone with the old
        // address and length, so the call is refused outright.
        EXPECT_EQ(test::errorOf([&] { s->realloc(1000); }), refusedRealloc);
        // The refusal works from either side: a clone may not move the block any more than the
        // buffer it was cloned from.
        EXPECT_EQ(test::errorOf([&] { clone->standardize(); }), refusedStandardize);
        EXPECT_EQ(clone->getSamplePointer(), at);
        // The refused calls left address and content as they were.
        EXPECT_EQ(clone->getChannelSample(0, 99), 99);
    }
    {
        Sample view(AudioDescriptor(22050, 1), 10, false, s->getSamplePointer(90));
        // A view blocks the move just as a clone does. It covers frames 90 to 99, so its frame 9
        // must still read 99.
        EXPECT_EQ(test::errorOf([&] { s->standardize(); }), refusedStandardize);
        EXPECT_EQ(view.getChannelSample(0, 9), 99);
    }
    // Once the other users are gone the block moves as before.
    s->realloc(1000);
    EXPECT_EQ(s->frameCount(), 1000);
    EXPECT_EQ(s->getChannelSample(0, 99), 99);
    s->standardize();
    // Converting 22050 Hz mono to 44100 Hz stereo doubles the frame count, from 1000 to 2000.
    EXPECT_EQ(s->frameCount(), 2000);
    // A view built after the move links to the block in its new place.
    Sample view(STEREO, 1, false, s->getSamplePointer(1999));
    s->destroy();
    EXPECT_EQ(test::errorOf([&] { view.getSamplePointer(); }), "Sample used after destroy.");
}

TEST(SampleChannelVectors, EditsReachMemoryOnlyAfterInvalidateAndCommit) {
    Sample s(MONO, 4);
    s.setSamples(1, 0, 4);
    // A: memory current -> B: both current.
    auto& data = s.channelData();
    EXPECT_EQ(data[0][2], 1);
    // Edited in place without saying so: memory unchanged, and the edit is dropped on rebuild.
    data[0][2] = 9;
    // The range is copied from memory. Without invalidateSampleMemory() the buffer can't know of
    // the edit, so memory still gives 1.
    EXPECT_EQ(s.getSampleRange(0, 4)->getChannelSample(0, 2), 1);
    s.setSamples(1, 0, 1); // memory changes: vectors stale
    EXPECT_EQ(s.channelData()[0][2], 1);
    // C: edits pending, written back by the next range read.
    s.channelData()[0][2] = 9;
    s.invalidateSampleMemory();
    // getSampleRange() commits pending edits before it copies, so the 9 arrives in memory and in
    // the copy.
    EXPECT_EQ(s.getSampleRange(0, 4)->getChannelSample(0, 2), 9);
    // D: edits pending over a newer change; the commit writes the edits over it.
    s.channelData()[0][3] = 7;
    s.invalidateSampleMemory();
    s.setSamples(5, 0, 4);
    // The commit writes the whole vectors, not just the edited frame: memory held 5 throughout,
    // and frame 0 goes back to the 1 that the vectors still had.
    s.commitChannelData();
    auto copy = s.getSampleRange(0, 4);
    EXPECT_EQ(copy->getChannelSample(0, 0), 1);
    EXPECT_EQ(copy->getChannelSample(0, 3), 7);
    // D, read instead of committed: the vectors come from memory and the edits are dropped.
    s.channelData()[0][3] = 3;
    s.invalidateSampleMemory();
    s.setSamples(5, 0, 4);
    // With both sides out of date, reading the vectors lets memory win, whereas committing lets
    // the vectors win. The order of these two calls decides which change survives.
    EXPECT_EQ(s.channelData()[0][3], 5);
    // Must do nothing: the rebuild also cleared the pending mark, otherwise old values could be
    // written again.
    s.commitChannelData();
    EXPECT_EQ(s.getSampleRange(0, 4)->getChannelSample(0, 3), 5);
}

TEST(SampleChannelVectors, EditsPendingOverAGrowthStayPendingUntilTheNextCommit) {
    Sample s(MONO, 4);
    s.setSamples(1, 0, 4);
    s.channelData()[0][1] = 7;
    s.invalidateSampleMemory();
    s.realloc(8); // the vectors still cover the first 4 frames only
    EXPECT_EQ(s.frameCount(), 8);
    // getChannelSlice() reads memory as it is and commits nothing, unlike getSampleRange(), so it
    // can look at memory while an edit is pending.
    EXPECT_EQ(s.getChannelSlice(0, 0, 8), (std::vector<double>{1, 1, 1, 1, 0, 0, 0, 0})); // memory: the old value
    // Writing 8 frames from vectors of 4 would read past their end, so the commit is bounded by
    // the vectors' own length.
    s.commitChannelData(); // the vectors' own 4 frames; the added zeros stay
    EXPECT_EQ(s.getChannelSlice(0, 0, 8), (std::vector<double>{1, 7, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(s.channelData()[0].size(), 8u); // rebuilt over the grown buffer
    EXPECT_EQ(s.getChannelSample(0, 1), 7);
    EXPECT_EQ(s.getChannelSample(0, 7), 0);
}

// Frame 1 of a buffer of ones is edited to 7 and memory marked stale; then one operation. A
// processing operation writes the edit back first (it works on 7) and leaves the vectors stale;
// a plain write works on memory as it was and leaves the edit pending, so the commit after it
// writes the 7 over it.
TEST(SampleChannelVectors, ProcessingOperationsWriteEditsBackFirstAndPlainWritesLeaveThemPending) {
    struct Case {
        const char* operation;
        std::function<void(Sample&)> run;
        double frameOneAfter;       // in memory, straight after the operation
        double frameOneAfterCommit; // in memory and in the vectors after commitChannelData()
    };
    // For normalize the peak is the edited 7, so it is scaled by 0.5 / 7 to exactly 0.5. Had the
    // edit been ignored, the peak would have been 1 and frame 1 would also end at 0.5, but the
    // later commit would then bring the 7 back.
    const Case cases[] = {
        {"changeGain", [](Sample& s) { s.changeGain(2); }, 14, 14},
        {"normalize", [](Sample& s) { s.normalize(0.5); }, 0.5, 0.5},
        {"overdrive", [](Sample& s) { s.overdrive(); }, std::tanh(7.0f), std::tanh(7.0f)},
        {"realloc", [](Sample& s) { s.realloc(8); }, 1, 7},
        {"clear", [](Sample& s) { s.clear(); }, 0, 7},
        {"setSamples", [](Sample& s) { s.setSamples(3, 1, 1); }, 3, 7},
        {"commitSlice", [](Sample& s) { s.commitSlice({5, 5}, 0, 0); }, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Sample s(MONO, 4);
        s.setSamples(1);
        s.channelData()[0][1] = 7;
        s.invalidateSampleMemory();
        c.run(s);
        // Read through getChannelSlice(), since a call that commits first would hide the
        // difference between the two groups.
        EXPECT_FLOAT_EQ(static_cast<float>(s.getChannelSlice(0, 1, 1)[0]), static_cast<float>(c.frameOneAfter));
        s.commitChannelData();
        EXPECT_FLOAT_EQ(static_cast<float>(s.getChannelSlice(0, 1, 1)[0]), static_cast<float>(c.frameOneAfterCommit));
        // getChannelSample() answers from the vectors, so this also checks that they agree with
        // memory after the commit.
        EXPECT_FLOAT_EQ(static_cast<float>(s.getChannelSample(0, 1)), static_cast<float>(c.frameOneAfterCommit));
    }
}

TEST(SampleChannelVectors, AFractionalFrameCountHasOnlyItsWholeFrames) {
    Sample s(MONO, 10.5);
    s.setSamples(1, 0, 10);
    EXPECT_EQ(s.getChannelSample(0, 9), 1);
    // The limit here is 10.5 - 1 = 9.5.
    EXPECT_THROW(s.getChannelSample(0, 10), Error); // past frameCount - 1
    // Position 9.25 is below 9.5, yet interpolating needs frames 9 and 10, and frame 10 does not
    // exist. The check has to use whole frames.
    EXPECT_THROW(s.getInterpolatedSample(0, 9.25), Error);
}

TEST(SampleChannelVectors, SlicesSingleValuesAndInterpolation) {
    auto s = rampSample(STEREO, 200);
    std::vector<double> slice(100, -1.0);
    // 100 values from offset 10 cover frames 10 to 109 of channel 1. The reads on both sides of
    // each edge catch a slice that is off by one.
    s->commitSlice(slice, 1, 10);
    EXPECT_EQ(s->getChannelSample(1, 9), 1009);
    EXPECT_EQ(s->getChannelSample(1, 10), -1);
    EXPECT_EQ(s->getChannelSample(1, 109), -1);
    EXPECT_EQ(s->getChannelSample(1, 110), 1110);
    EXPECT_EQ(s->getChannelSample(0, 50), 50); // the left channel is untouched
    // A quarter of the way from frame 2 to frame 3: 0.75 x 2 + 0.25 x 3 = 2.25.
    EXPECT_DOUBLE_EQ(s->getInterpolatedSample(0, 2.25), 2.25);
    EXPECT_EQ(s->getChannelSlice(0, 3, 2), (std::vector<double>{3, 4}));
    // getChannelSample() needs a whole frame number: 1.5 is refused here, not cut or interpolated.
    for (double bad : {200.0, -1.0, 1.5}) EXPECT_THROW(s->getChannelSample(0, bad), Error) << bad;
    EXPECT_THROW(s->getChannelSample(2, 0), Error);
}

TEST(SampleGrowth, ReallocKeepsFramesAddsZerosAndNeverShrinks) {
    auto s = rampSample(MONO, 10);
    // A request below the current length is ignored without an error.
    s->realloc(5);
    EXPECT_EQ(s->frameCount(), 10);
    s->realloc(5000);
    EXPECT_EQ(s->frameCount(), 5000);
    EXPECT_EQ(s->getChannelSample(0, 9), 9);
    EXPECT_EQ(s->getChannelSample(0, 10), 0);
    EXPECT_EQ(s->getChannelSample(0, 4999), 0);
}

TEST(SampleBytes, WritesLittleEndianFloatsAndWavValues) {
    Sample s(STEREO, 4096);
    s.setSamples(0.5, 0, 4096);
    ByteArray bytes;
    bytes.setEndian(Endian::Big);
    s.writeBytes(bytes);
    // 4096 frames x 2 channels x 4 bytes.
    EXPECT_EQ(bytes.length(), 32768u);
    // writeBytes() switches the target to little endian and leaves it so, whatever was set before;
    // later reads of the array depend on this.
    EXPECT_EQ(bytes.endian(), Endian::Little);
    bytes.setPosition(0);
    EXPECT_EQ(bytes.readFloat(), 0.5f);

    Sample ten(STEREO, 10);
    ByteArray wav;
    ten.writeWavBytes(wav);
    // Wav values take 2 bytes each: 10 frames x 2 channels x 2 bytes = 40.
    EXPECT_EQ(wav.length(), 40u);
}

TEST(SampleBytes, WritesPlanarChannelsFromAnOffsetAndChecksTheRange) {
    auto s = rampSample(STEREO, 300);
    std::vector<float> left(300, -1.0f), right(300, -1.0f);
    float* const targets[] = {left.data(), right.data()};
    // Target index i receives frame i + 5, so the last one, 259, holds frame 264. The offset
    // applies to the source only and the targets are filled from their start.
    s->writePlanar(targets, 5, 260);
    for (std::size_t i : {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{259}}) {
        EXPECT_EQ(left[i], static_cast<float>(i + 5)) << i;
        EXPECT_EQ(right[i], static_cast<float>(i + 1005)) << i;
    }
    EXPECT_EQ(left[260], -1.0f); // nothing past the count
    s->writePlanar(targets);
    EXPECT_EQ(right[299], 1299.0f);
    // 200 + 101 = 301 is one frame past the end.
    expectPointerOutOfRange([&] { s->writePlanar(targets, 200, 101); });

    auto mono = rampSample(MONO, 4);
    float* const one[] = {left.data()};
    mono->writePlanar(one, 1, 3);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(left[2], 3.0f);
}

TEST(SampleMemoryUsage, IsTheViewFromItsPositionToTheEnd) {
    Sample s(MONO, 10);
    // Done for its side effect: the slice read leaves the shared memory view at the end of these
    // 10 frames, and getKernelMemoryUsage() measures from there. Another read in between would
    // change the result.
    s.getChannelSlice(0, 0, 10);
    const double end = s.getSamplePointer(10);
    EXPECT_EQ(Sample::getKernelMemoryUsage(), static_cast<double>(Kernel::instance().memorySize()) - end);
}

TEST(SampleMix, ClampsToBothBuffers) {
    auto source = rampSample(MONO, 100);
    Sample target(MONO, 50);
    // From offset 10 the target has room for 40 frames, so frame 49 receives source frame 39.
    // Frame 10 reads 0 because source frame 0 holds 0, not because it was skipped.
    target.mixIn(*source, 1, 10);
    EXPECT_EQ(target.getChannelSample(0, 9), 0);
    EXPECT_EQ(target.getChannelSample(0, 10), 0);
    EXPECT_EQ(target.getChannelSample(0, 49), 39);

    Sample counted(MONO, 100);
    // The source has 10 frames left from frame 90, so the count of 50 is cut to 10. Gain 2 gives 2
    // x 90 = 180 up to 2 x 99 = 198.
    counted.mixInDirectAccessSource(*source, 90, 2, 0, 50);
    EXPECT_EQ(counted.getChannelSample(0, 0), 180);
    EXPECT_EQ(counted.getChannelSample(0, 9), 198);
    EXPECT_EQ(counted.getChannelSample(0, 10), 0);

    Sample silent(MONO, 100);
    silent.mixIn(*source); // the default gain is 0
    EXPECT_EQ(silent.getChannelSample(0, 50), 0);
    // Counts are cut to fit, but an offset past the end is an error.
    expectPointerOutOfRange([&] { silent.mixIn(*source, 1, 101); });
}

TEST(SampleMix, PanMixNeedsAStereoTarget) {
    auto mono = rampSample(MONO, 10);
    Sample target(MONO, 10);
    EXPECT_EQ(errorOf([&] { target.mixInPan(*mono, 1, 1); }), "mixInPan() only works with stereo samples.");
    EXPECT_EQ(target.getChannelSample(0, 5), 0);
    Sample stereo(STEREO, 10);
    // Offset 2 puts source frame 1, which holds 1, at target frame 3, so the two channels show the
    // left and right gains directly.
    stereo.mixInPan(*mono, 0.25, 0.5, 2);
    EXPECT_EQ(stereo.getChannelSample(0, 3), 0.25);
    EXPECT_EQ(stereo.getChannelSample(1, 3), 0.5);
}

TEST(SampleGain, MultiplyEnvelopeAndChangeGain) {
    auto s = rampSample(MONO, 5);
    s->changeGain(0.5);
    EXPECT_EQ(s->getChannelSample(0, 4), 2);
    // With two values the gain runs in a straight line and reaches the second on the last frame.
    // Frame 2 of 5 gets gain 0.5, so its value of 1 becomes 0.5.
    s->changeGain(1, 0);
    EXPECT_EQ(s->getChannelSample(0, 2), 0.5);
    EXPECT_EQ(s->getChannelSample(0, 4), 0);

    auto x = rampSample(MONO, 4);
    auto y = rampSample(MONO, 4);
    x->multiplyIn(*y, 2);
    // Both inputs hold 3 here: 3 x 3 x gain 2 = 18.
    EXPECT_EQ(x->getChannelSample(0, 3), 18);

    Sample ones(MONO, 4);
    ones.setSamples(1, 0, 4);
    // Levels are in decibels, and -20 dB is a factor of 10^(-20/20) = 0.1. The count of 2 comes
    // before the offset of 1, so frames 1 and 2 change while 0 and 3 keep their 1.
    ones.envelope(Mod(-20, -20, -20, -20), 2, 1);
    EXPECT_EQ(ones.getChannelSample(0, 0), 1);
    EXPECT_NEAR(ones.getChannelSample(0, 1), 0.1, 1e-7);
    EXPECT_EQ(ones.getChannelSample(0, 3), 1);
}

TEST(SampleWavetable, ReadsTheTableInFramesOfTheBuffersChannels) {
    auto table = rampSample(STEREO, 1001);
    Sample out(STEREO, 4);
    // 1000 frames of a stereo table are 2000 values: phase 0.5 reads frame 500.
    const double phase = out.wavetableInDirectAccessSource(*table, 1000, 0.5, 0.001, -1, 0, 4);
    EXPECT_EQ(out.getChannelSample(0, 0), 500);
    // The phase grows by 0.001 a frame, or one table frame: output frame 3 reads table frame 503,
    // which is 1503 on channel 1.
    EXPECT_EQ(out.getChannelSample(1, 3), 1503);
    // The returned phase is the one for the next frame, 0.5 + 4 x 0.001, so a following call can
    // carry on without a jump.
    EXPECT_DOUBLE_EQ(phase, 0.504);
    // A count beyond the buffer is cut; the offset is checked.
    EXPECT_NO_THROW(out.wavetableInDirectAccessSource(*table, 1000, 0, 0.001, -1, 2, 100));
    expectPointerOutOfRange([&] { out.wavetableInDirectAccessSource(*table, 1000, 0, 0.001, -1, 5, 1); });
}

TEST(SampleWavetable, RefusesBadParameters) {
    auto table = rampSample(MONO, 10);
    Sample out(MONO, 4);
    const double nan = std::nan("");
    // Each set has one bad value among good ones, so every check is tested by itself. A table size
    // of 0.5 is refused because it holds no whole frame.
    for (auto [size, phase, step] : {std::tuple{0.0, 0.0, 0.1}, {0.5, 0.0, 0.1}, {nan, 0.0, 0.1}, {10.0, nan, 0.1},
                                     {10.0, 0.0, nan}}) {
        EXPECT_EQ(errorOf([&] { out.wavetableInDirectAccessSource(*table, size, phase, step, -1, 0, 4); }),
                  "Bad parameters to Sample.wavetableInDirectAccessSource")
            << size << " " << phase << " " << step;
    }
}

TEST(SampleWavetable, ARefusedCallHasWrittenPendingEditsBackAndChangedNothingElse) {
    auto table = rampSample(MONO, 10);
    Sample out(MONO, 4);
    out.setSamples(1);
    out.channelData()[0][1] = 7;
    out.invalidateSampleMemory();
    // The size of 0 is refused after the pending edit has been written back, so the commit happens
    // even though the call fails.
    EXPECT_EQ(errorOf([&] { out.wavetableInDirectAccessSource(*table, 0, 0, 0.1, -1, 0, 4); }),
              "Bad parameters to Sample.wavetableInDirectAccessSource");
    EXPECT_EQ(out.getChannelSlice(0, 0, 4), (std::vector<double>{1, 7, 1, 1}));
    EXPECT_EQ(out.channelData()[0], (std::vector<double>{1, 7, 1, 1}));
    // Nothing is pending any more: a plain write now is not overwritten by a later commit.
    out.setSamples(2, 1, 1);
    // Were the edit still pending, this commit would put the 7 back over the 2.
    out.commitChannelData();
    EXPECT_EQ(out.getChannelSlice(0, 0, 4), (std::vector<double>{1, 2, 1, 1}));
    EXPECT_EQ(table->getChannelSlice(0, 0, 3), (std::vector<double>{0, 1, 2}));
}

TEST(SampleResample, MapsTheWholeSourceOntoItsFirstToLastFrame) {
    auto table = rampSample(MONO, 1025);
    Sample out(MONO, 3);
    // tableSize 1024, phase 512/1025, phaseAdd 2/1025: the reading point is 512 x 1024/1025.
    out.resampleInDirectAccessSource(*table, 512, 2, 0, 3);
    // The table holds its own frame numbers, so the result shows the reading point itself: 512 x
    // 1024 / 1025 is about 511.5.
    EXPECT_NEAR(out.getChannelSample(0, 0), 512.0 * 1024 / 1025, 1e-3);
    EXPECT_NEAR(out.getChannelSample(0, 1), 514.0 * 1024 / 1025, 1e-3);
    Sample whole(MONO, 1025);
    whole.resampleIn(*table, 1);
    // The last frame reads at about 1023.001, between frames 1023 and 1024, so interpolation stays
    // inside the table.
    EXPECT_NEAR(whole.getChannelSample(0, 1024), 1024.0 * 1024 / 1025, 1e-3);
}

TEST(SampleLevels, MeasuresThePeakAndTheValuesA16BitFileWouldClip) {
    Sample s(STEREO, 4);
    s.commitSlice({0.5, -1.25, 0.999, 1.0}, 0, 0);
    s.commitSlice({0.0, 0.25, -0.3, std::nan("")}, 1, 0);
    const LevelStats levels = s.measureLevels();
    EXPECT_DOUBLE_EQ(levels.peak, 1.25);
    // A value of 1.0 counts as beyond because 16-bit samples reach only 32767 / 32768, while 0.999
    // still fits. The NaN is counted here but leaves the peak at 1.25.
    EXPECT_EQ(levels.beyond, 3u); // -1.25, 1.0 and the NaN
    EXPECT_EQ(Sample(STEREO, 0).measureLevels().peak, 0);
}

TEST(SampleLevels, MeasuresTheEnergyOfEveryChannel) {
    Sample s(STEREO, 3);
    s.commitSlice({0.5, -0.25, 1.0}, 0, 0);
    s.commitSlice({-2.0, 0.0, 0.125}, 1, 0);
    // The sum of the squares over both channels, not divided by the number of values: 5.328125.
    EXPECT_DOUBLE_EQ(s.measureEnergy(), 0.25 + 0.0625 + 1.0 + 4.0 + 0.015625);
    // Arguments are offset and count: frame 1 alone gives (-0.25)^2 + 0^2. With the count left
    // out, the sum runs on to the end.
    EXPECT_DOUBLE_EQ(s.measureEnergy(1, 1), 0.0625);
    EXPECT_DOUBLE_EQ(s.measureEnergy(1), 0.0625 + 1.0 + 0.015625);
    // Offset 2 plus count 2 passes the 3 frames, and this is refused, not cut.
    EXPECT_THROW(s.measureEnergy(2, 2), Error);
    EXPECT_EQ(Sample(STEREO, 0).measureEnergy(), 0);
}
