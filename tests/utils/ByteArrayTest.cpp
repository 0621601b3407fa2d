/*
 * Checks that one position serves both reads and writes, that the byte order can change between
 * calls, and what happens at the end of the data.
 */
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/Error.h"

#include <gtest/gtest.h>

using namespace halcyra;

TEST(ByteArray, ReadsAndWritesInTheSelectedByteOrder) {
    ByteArray bytes;
    bytes.setEndian(Endian::Little);
    bytes.writeUnsignedInt(0x11223344);
    bytes.setEndian(Endian::Big);
    bytes.writeShort(0xAABB);
    bytes.writeUTFBytes("RIFF");
    ASSERT_EQ(bytes.length(), 10u);
    EXPECT_EQ(bytes.data()[0], 0x44);
    EXPECT_EQ(bytes.data()[4], 0xAA);

    bytes.setPosition(0);
    bytes.setEndian(Endian::Little);
    EXPECT_EQ(bytes.readUnsignedInt(), 0x11223344u);
    // Written big-endian as AA BB, then read little-endian, so the two bytes swap.
    EXPECT_EQ(bytes.readUnsignedShort(), 0xBBAA);
    EXPECT_EQ(bytes.readUTFBytes(4), "RIFF");
    EXPECT_EQ(bytes.bytesAvailable(), 0u);
}

TEST(ByteArray, ReadingPastTheEndFailsAndLeavesThePosition) {
    ByteArray bytes(std::vector<std::uint8_t>{1, 2, 3});
    bytes.setPosition(1);
    EXPECT_THROW(bytes.readUnsignedInt(), Error);
    EXPECT_EQ(bytes.position(), 1u);
    // The position may be set beyond the end; only a read from there fails, and the available
    // count is zero rather than wrapping round.
    bytes.setPosition(10);
    EXPECT_EQ(bytes.bytesAvailable(), 0u);
    EXPECT_THROW(bytes.readUnsignedByte(), Error);
}

TEST(ByteArray, WritingInsideOverwritesAndPastTheEndGrows) {
    ByteArray bytes(std::vector<std::uint8_t>{1, 2, 3});
    bytes.setPosition(2);
    // The first byte replaces the 3 at index 2 and the second extends the array to four; both are
    // 9, so the byte order does not matter.
    bytes.writeShort(0x0909);
    EXPECT_EQ(bytes.length(), 4u);
    EXPECT_EQ(bytes.data()[1], 2);
    EXPECT_EQ(bytes.data()[2], 9);
}
