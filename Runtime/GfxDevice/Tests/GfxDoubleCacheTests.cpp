// The lock-free cache: one value per key under concurrency, growth with the old
// table kept readable until two frame ends, and the device's MRU caches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"

namespace
{
// Exercises the lock-free cache from outside with racing threads, growth from 32 to 64 buckets and
// the LocklessGet policy, then checks the device's vertex declaration lookup. A table replaced by
// growth goes to a deletion list that outlives the single cache, and each
// ProcessGfxDoubleCacheDeletions call stands for one frame end. Tests therefore call it in pairs
// to drain that list.
struct Key
{
    uint32_t a;
    uint32_t b;
};

struct DeclarationsOnDevice : gfxtest::RecordingDeviceTest
{
};
}

TEST(GfxDoubleCache, OneValuePerKeyUnderConcurrency)
{
    GfxDoubleCache<Key, intptr_t> cache(kMemGfxDevice);
    std::atomic<int> created {0};
    intptr_t results[2] = {0, 0};
    auto ask = [&](int i) {
        // fetch_add hands every run of the creator a new number, 100 then 101, so a second
        // creation shows in the count and, if both values escape, in unequal results.
        results[i] = cache.Get(Key {7, 9}, [&](const Key&) { return intptr_t(100 + created.fetch_add(1)); });
    };
    std::thread t1(ask, 0), t2(ask, 1);
    t1.join();
    t2.join();
    EXPECT_EQ(1, created.load());
    EXPECT_EQ(results[0], results[1]);
}

TEST(GfxDoubleCache, GrowthKeepsTheOldTableUntilTwoFrameEnds)
{
    // Drains tables left by earlier tests, because the pending count is later expected to be
    // exactly 0.
    ProcessGfxDoubleCacheDeletions();
    ProcessGfxDoubleCacheDeletions();
    GfxDoubleCache<Key, intptr_t> cache(kMemGfxDevice);
    EXPECT_EQ(32u, cache.BucketCount());
    for (uint32_t i = 0; i < 16; ++i)
        cache.Get(Key {i, 0}, [](const Key& k) { return intptr_t(k.a + 1); });
    EXPECT_EQ(32u, cache.BucketCount());
    // Held only to look into the old table after the growth; it must not be read past the second
    // frame end.
    const auto* before = cache.CurrentTable();
    cache.Get(Key {16, 0}, [](const Key& k) { return intptr_t(k.a + 1); });
    EXPECT_EQ(64u, cache.BucketCount());  // the 17th entry grows the table
    EXPECT_NE(before, cache.CurrentTable());
    ProcessGfxDoubleCacheDeletions();
    EXPECT_EQ(5, before->find(Key {4, 0})->second);  // still readable after one frame end
    ProcessGfxDoubleCacheDeletions();
    EXPECT_EQ(0u, GetGfxDoubleCachePendingDeletions());
    // The creator answers -1, so an entry lost while moving to the larger table would show as -1
    // instead of i + 1.
    for (uint32_t i = 0; i <= 16; ++i)
        EXPECT_EQ(intptr_t(i + 1), cache.Get(Key {i, 0}, [](const Key&) { return intptr_t(-1); }));
}

// The lockless read finds only what a Get made, and never makes anything.
TEST(GfxDoubleCache, LocklessGetReadsThePublishedTableOnly)
{
    GfxDoubleCache<Key, intptr_t, GfxGenericHash<Key>, MemCmpEqualTo<Key>, GfxDoubleCacheConcurrencyPolicy::LocklessGet> cache(kMemGfxDevice);
    EXPECT_EQ(0, cache.LocklessGet(Key {1, 2}));
    EXPECT_EQ(0u, cache.Size());
    cache.Get(Key {1, 2}, [](const Key&) { return intptr_t(42); });
    EXPECT_EQ(42, cache.LocklessGet(Key {1, 2}));
    EXPECT_EQ(0, cache.LocklessGet(Key {2, 1}));
    EXPECT_EQ(GfxDoubleCacheDefaultEmptyDeletedGenerator<Key>::Empty().a, 0xFEFEFEFEu);
    EXPECT_EQ(GfxDoubleCacheDefaultEmptyDeletedGenerator<Key>::Deleted().b, 0xFFFFFFFFu);
    ProcessGfxDoubleCacheDeletions();
    ProcessGfxDoubleCacheDeletions();
}

TEST_F(DeclarationsOnDevice, MruCacheEvictsTheLeastRecentLayout)
{
    VertexChannelsInfo layouts[5] = {};
    // The five layouts differ only in which texture coordinate channel has two components, which
    // is enough to make five distinct keys.
    for (int i = 0; i < 5; ++i)
        layouts[i].channels[kShaderChannelTexCoord0 + i].dimension = 2;
    // The requests run 1, 0, 1, 2, 3, 4, 1. The last must return the first pointer with only five
    // creations logged, so falling out of the recent entries must not create a declaration again.
    VertexDeclaration* second = device->GetCachedVertexDeclaration(1, layouts[1]);
    for (int i = 0; i < 5; ++i)
        device->GetCachedVertexDeclaration(1, layouts[i]);
    EXPECT_EQ(second, device->GetCachedVertexDeclaration(1, layouts[1]));
    EXPECT_EQ(5u, Lines("CreateVertexDeclaration").size());
    VertexChannelsInfo streamOne {};
    // The first field puts the channel on stream 1, giving 1 << 1 = 2; a layout without channels
    // gives 0.
    streamOne.channels[kShaderChannelVertex] = {1, 0, 0, 3};
    EXPECT_EQ(2u, ComputeStreamMask(streamOne));
    EXPECT_EQ(0u, ComputeStreamMask(VertexChannelsInfo {}));
}
