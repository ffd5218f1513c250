/*
 * Checks the GI hash helpers against the general hash functions they have to agree with, and
 * checks reference counting across threads. The hash tests build the expected value from the base
 * functions, or from a mix written out in place, and compare it with the helper's result. The
 * counting test uses a type whose release hook only counts, which makes the moment of the last
 * release visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/GI/HashHelpers.h"
#include "Runtime/GI/RefcountedData.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Utilities/CityHash.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    return bytes;
}

// The seed is taken by value because its two halves are both input and output: they go in as the
// seed and come back as the hash.
Hash128 Spooky(const void* data, size_t length, Hash128 seed)
{
    SpookyHash128(data, length, &seed.hashData.u64[0], &seed.hashData.u64[1]);
    return seed;
}
}

TEST(GIHashHelpers, ShortPathsAreTheFullFunctionsBelowTheirLimits)
{
    const std::vector<uint8_t> bytes = Bytes(200);
    // Stops below 192, the length at which SpookyHash leaves its short form. The calls overwrite
    // their seeds, so both pairs are set again for each length.
    for (size_t length = 0; length < 192; ++length)
    {
        uint64_t a1 = 7, a2 = 11, b1 = 7, b2 = 11;
        SpookyHash128(bytes.data(), length, &a1, &a2);
        SpookyHash128Short(bytes.data(), length, &b1, &b2);
        ASSERT_EQ(a1, b1) << length;
        ASSERT_EQ(a2, b2) << length;
    }
    for (size_t length = 0; length <= 16; ++length)
        ASSERT_EQ(CityHash64(bytes.data(), length), CityHash64Short(bytes.data(), length)) << length;
    EXPECT_EQ(0x9AE16A3B2F90404Full, CityHash64Short(bytes.data(), 0));
}

TEST(GIHashHelpers, CityHashWithSeedMixesTheSeedIn)
{
    const std::vector<uint8_t> bytes = Bytes(24);
    // The published 128-to-64 mix of (CityHash64 - k2, seed).
    const uint64_t kMul = 0x9DDFEA08EB382D69ull;
    for (uint64_t seed : {0ull, 1ull, 0xFEDCBA9876543210ull})
    {
        const uint64_t u = CityHash64(bytes.data(), bytes.size()) - 0x9AE16A3B2F90404Full;
        uint64_t a = (u ^ seed) * kMul;
        a ^= a >> 47;
        uint64_t b = (seed ^ a) * kMul;
        b ^= b >> 47;
        EXPECT_EQ(b * kMul, CityHash64WithSeed(bytes.data(), bytes.size(), seed));
    }
    // A seed of 0 still goes through the mix, so it does not give the unseeded hash.
    EXPECT_NE(CityHash64(bytes.data(), bytes.size()), CityHash64WithSeed(bytes.data(), bytes.size(), 0));
}

TEST(GIHashHelpers, HashChainFeedsBothInputsInOrder)
{
    const Hash128 seed(3, 4), first(0x1111, 0x2222), second(0x3333, 0x4444);
    // The first hash becomes the seed of the second, which is why swapping the inputs changes the
    // result.
    Hash128 expected = Spooky(&first, 16, seed);
    expected = Spooky(&second, 16, expected);
    EXPECT_EQ(expected, HashChain128(seed, first, second));
    EXPECT_NE(HashChain128(seed, first, second), HashChain128(seed, second, first));
}

TEST(GIHashHelpers, QuantisedHashesMatchWithinAThousandth)
{
    struct Case
    {
        float value;
        int32_t quantised;
    };
    // The expected numbers fit scaling by 1000, adding 0.5 and cutting toward zero: -0.0017 gives
    // -1.7 + 0.5 = -1.2 and so -1, not -2. Close values can still part at a step's edge, as 0.0104
    // gives 10 and 0.0106 gives 11.
    const Case cases[] = {{0.0101f, 10}, {0.0104f, 10}, {0.0106f, 11}, {0.0017f, 2}, {-0.0017f, -1}, {0.0f, 0},
        {-0.0004f, 0}, {1.0f, 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(c.quantised, QuantizeForHash(c.value)) << c.value;
    EXPECT_EQ(HashQuantizedVector3(0.0101f, 0, 0), HashQuantizedVector3(0.0104f, 0, 0));
    EXPECT_NE(HashQuantizedVector3(0.0101f, 0, 0), HashQuantizedVector3(0.0106f, 0, 0));
    // The vector's hash is SpookyHash128 of the three quantised ints.
    const int32_t ints[3] = {10, -1, 1000};
    EXPECT_EQ(Spooky(ints, 12, Hash128()), HashQuantizedVector3(0.0101f, -0.0017f, 1.0f));

    Matrix4x4f matrix;
    matrix.m_Data[12] = 2.5f;
    int32_t matrixInts[16];
    for (int i = 0; i < 16; ++i)
        matrixInts[i] = QuantizeForHash(matrix.m_Data[i]);
    EXPECT_EQ(Spooky(matrixInts, 64, Hash128()), HashQuantizedMatrix(matrix));
    Matrix4x4f moved = matrix;
    // 2.5 and 2.502 become 2500 and 2502; a move of more than one step is sure to change the
    // integer.
    moved.m_Data[12] += 0.002f;
    EXPECT_NE(HashQuantizedMatrix(matrix), HashQuantizedMatrix(moved));
    // Out of the int range and NaN saturate instead of overflowing.
    EXPECT_EQ(INT32_MAX, QuantizeForHash(1e30f));
    EXPECT_EQ(INT32_MIN, QuantizeForHash(-1e30f));
    EXPECT_EQ(0, QuantizeForHash(std::nanf("")));
}

namespace
{
// The hook does not delete, so these objects can live on the stack and be inspected after their
// last release.
struct CountingData : RefcountedData
{
    std::atomic<int> released {0};
    void OnLastReferenceReleased() override { released.fetch_add(1); }
};
}

TEST(GIRefcountedData, LastReleaseCallsTheHookOnce)
{
    CountingData data;
    data.Release();
    EXPECT_EQ(1, data.released.load());

    CountingData shared;
    constexpr int kThreads = 4, kRounds = 10000;
    std::vector<std::thread> threads;
    // The test's own reference keeps the count above 0 while the threads add and drop theirs, so a
    // hook call here would mean a lost update.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                shared.AddRef();
                shared.Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, shared.released.load());
    EXPECT_EQ(1, shared.GetRefCount());
    {
        // A holder adds the new reference before it drops the old.
        RefcountedPtr<CountingData> holder;
        // Adopt takes over the reference added here without adding another: the count is 2 after
        // it, 3 once holder shares the object, and 1 again when both go out of scope.
        shared.AddRef();
        RefcountedPtr<CountingData> first = RefcountedPtr<CountingData>::Adopt(&shared);
        holder = first;
        EXPECT_EQ(3, shared.GetRefCount());
        holder = holder;
        EXPECT_EQ(3, shared.GetRefCount());
    }
    EXPECT_EQ(1, shared.GetRefCount());
    shared.Release();
    EXPECT_EQ(1, shared.released.load());
}
