#include <gtest/gtest.h>

#include "Runtime/Containers/dynamic_bitset.h"

namespace
{
TEST(DynamicBitset, ResizeFillsNewBitsAndKeepsOldOnes)
{
    dynamic_bitset bits(kMemParticles);
    EXPECT_EQ(bits.get_memory_label(), MemLabelId(kMemParticles));
    bits.resize(5, false);
    bits.set(1);
    bits.resize(40, true);
    EXPECT_EQ(bits.num_blocks(), 2u);
    EXPECT_TRUE(bits.test(1));
    EXPECT_FALSE(bits.test(0));
    EXPECT_FALSE(bits.test(4));
    EXPECT_TRUE(bits.test(5));
    EXPECT_TRUE(bits.test(39));
    EXPECT_EQ(bits.count(), 36u);

    // Shrinking clears the bits above the last valid one: growing again with
    // zeros must not bring them back.
    bits.resize(33, false);
    bits.resize(40, false);
    EXPECT_EQ(bits.count(), 29u);
    bits.resize(0, false);
    EXPECT_EQ(bits.num_blocks(), 0u);

    dynamic_bitset sized(70, true, kMemManager);
    EXPECT_EQ(sized.size(), 70u);
    EXPECT_EQ(sized.count(), 70u);
    EXPECT_EQ(sized.get_memory_label(), MemLabelId(kMemManager));
}
}
