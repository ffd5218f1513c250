/*
 * Checks the ring buffer on one thread for growth, block release and the size limit, then with a
 * producer and a consumer thread running at once. Elements have to come out in push order
 * throughout.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Runtime/Containers/dynamic_ringbuffer.h"

namespace
{
TEST(DynamicRingbuffer, GrowsByDoublingBlocksAndFreesReadOnes)
{
    dynamic_ringbuffer<int32_t> ring(1024, 4294967295ull, kMemDefault);
    // 1025 pushes are one more than the first block holds, so the last one adds a block of 2048.
    for (int i = 0; i < 1025; ++i)
        ASSERT_TRUE(ring.push_back(i));
    EXPECT_EQ(ring.block_count(), 2u);
    EXPECT_EQ(ring.capacity(), 1024u + 2048u);
    int32_t v = -1;
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE(ring.pop_front(v));
        EXPECT_EQ(v, i);
    }
    ASSERT_TRUE(ring.pop_front(v)); // steps into the second block, freeing the first
    EXPECT_EQ(v, 1024);
    EXPECT_EQ(ring.block_count(), 1u);
    EXPECT_FALSE(ring.pop_front(v));
    EXPECT_TRUE(ring.empty());
}

TEST(DynamicRingbuffer, LimitStopsGrowth)
{
    dynamic_ringbuffer<int32_t> ring(4, 8, kMemDefault);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ring.push_back(i));
    EXPECT_FALSE(ring.push_back(4)); // 4 + 8 would pass the limit
}

TEST(DynamicRingbuffer, OneProducerOneConsumerSeeEveryEntryInOrder)
{
    dynamic_ringbuffer<int32_t> ring(16, 4294967295ull, kMemDefault);
    constexpr int kCount = 100000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
            ring.push_back(i);
    });
    int next = 0;
    while (next < kCount)
    {
        int32_t v;
        // A failed pop only means the buffer is empty for now, so the loop tries again; v is read
        // only after a success.
        if (ring.pop_front(v))
        {
            ASSERT_EQ(v, next++);
        }
    }
    producer.join();
}
}
