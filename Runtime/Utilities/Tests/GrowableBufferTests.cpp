/*
 * Checks that a GrowableBuffer grows in whole steps, survives appending its own bytes and copies
 * deeply.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Runtime/Utilities/GrowableBuffer.h"

namespace
{
TEST(GrowableBuffer, GrowsInStepsAndCopies)
{
    GrowableBuffer buffer(kMemTempAlloc, 16);
    EXPECT_EQ(0u, buffer.GetCapacity());
    buffer.Append("0123456789", 10);
    // Capacity is rounded up to a multiple of the step of 16: 10 bytes need one step, and the 20
    // bytes below need two, so 32.
    EXPECT_EQ(16u, buffer.GetCapacity());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.GetData()) % 64);
    buffer.Append(buffer.GetData(), 10);  // from its own bytes, across a reallocation
    EXPECT_EQ(20u, buffer.GetSize());
    EXPECT_EQ(32u, buffer.GetCapacity());
    EXPECT_EQ(0, std::memcmp("01234567890123456789", buffer.GetData(), 20));

    const GrowableBuffer copy(buffer);
    EXPECT_TRUE(copy.GetMemLabel() == MemLabelId(kMemTempAlloc));
    EXPECT_EQ(32u, copy.GetCapacity());
    EXPECT_EQ(20u, copy.GetSize());
    EXPECT_EQ(16u, copy.GetGrowthStep());
    // The copy owns a separate block, with the same label, step and capacity.
    EXPECT_NE(buffer.GetData(), copy.GetData());
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), copy.GetData(), 20));

    const GrowableBuffer empty(kMemTempAlloc);
    const GrowableBuffer emptyCopy(empty);
    // A buffer that never held data has no block, and copying it must not allocate one.
    EXPECT_EQ(nullptr, emptyCopy.GetData());
}
}
