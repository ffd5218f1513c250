/*
 * Checks the stored byte layout of a streamed resource by writing one into a buffer, inspecting
 * the bytes, then reading them back into a second object and comparing the two.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/File/StreamedResource.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

TEST(StreamedResource, StoredAsLengthBytesPaddingAndTwoCounts)
{
    StreamedResource resource;
    resource.m_Source = "clip.resS";
    resource.m_Offset = 12;
    // Needs more than 32 bits, so a size cut to its low half would fail both the byte check and
    // the round trip.
    resource.m_Size = 0x100000034ull;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    writer.Transfer(resource, "m_Resource");

    // Length, the 9 bytes, padding to 4, then both UInt64 as stored.
    ASSERT_EQ(4u + 9u + 3u + 8u + 8u, buffer.size());
    int32_t length = 0;
    memcpy(&length, buffer.data(), 4);
    EXPECT_EQ(9, length);
    EXPECT_EQ(0, memcmp(buffer.data() + 4, "clip.resS\0\0\0", 12));
    uint64_t size = 0;
    // The size begins at 24: 16 bytes of length, text and padding, then 8 for the offset.
    memcpy(&size, buffer.data() + 24, 8);
    EXPECT_EQ(resource.m_Size, size);

    StreamedResource back;
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    reader.Transfer(back, "m_Resource");
    EXPECT_FALSE(reader.HasError());
    EXPECT_TRUE(back == resource);
    back.m_Offset = 13;
    EXPECT_TRUE(back != resource);
}
