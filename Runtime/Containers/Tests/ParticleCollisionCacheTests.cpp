/*
 * Checks that cached results are shared by grid cell and by the dominant signed axis of the
 * direction, and how that axis is chosen on ties.
 */
#include <gtest/gtest.h>

#include "Runtime/Containers/ParticleCollisionCache.h"

namespace
{
// Derives the fields from one tag so that a lookup can be traced to its store: 7 gives value0 7,
// value1 14 and record12[2] -7.
ParticleCollisionCacheResult MakeResult(int32_t tag)
{
    ParticleCollisionCacheResult r = {};
    r.record16[0] = float(tag);
    r.record12[2] = float(-tag);
    r.value0 = tag;
    r.value1 = tag * 2;
    return r;
}

TEST(ParticleCollisionCache, SameCellAndFaceShareOneEntry)
{
    ParticleCollisionCache cache;
    ParticleCollisionCacheResult out;
    EXPECT_FALSE(cache.Lookup(Vector3f(0, 0, 0), Vector3f(1, 0, 0), 1.0f, out));

    EXPECT_TRUE(cache.Store(Vector3f(0.1f, 0.2f, 0.3f), Vector3f(1, 0.5f, 0), 1.0f, MakeResult(7)));
    // Same cell (the vertical cell is four times taller), same dominant +x.
    ASSERT_TRUE(cache.Lookup(Vector3f(0.9f, 3.9f, 0.9f), Vector3f(2, -1, 1), 1.0f, out));
    EXPECT_EQ(out.value0, 7);
    EXPECT_EQ(out.value1, 14);
    EXPECT_EQ(out.record12[2], -7.0f);
    // Other cell, other sign, other axis.
    EXPECT_FALSE(cache.Lookup(Vector3f(0.5f, 4.1f, 0.5f), Vector3f(1, 0, 0), 1.0f, out));
    // Cells must not be found by rounding toward zero, which would put x = -0.5 in the same cell
    // as x = 0.5.
    EXPECT_FALSE(cache.Lookup(Vector3f(-0.5f, 0.5f, 0.5f), Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_FALSE(cache.Lookup(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(-1, 0, 0), 1.0f, out));
    EXPECT_FALSE(cache.Lookup(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0, 0, 1), 1.0f, out));

    // Storing again overwrites the result of the existing entry.
    cache.Store(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(1, 0, 0), 1.0f, MakeResult(9));
    EXPECT_EQ(cache.size(), 1u);
    ASSERT_TRUE(cache.Lookup(Vector3f(0.1f, 0.2f, 0.3f), Vector3f(1, 0, 0), 1.0f, out));
    EXPECT_EQ(out.value0, 9);
}

TEST(ParticleCollisionCache, FaceIndexTiesFavourXThenY)
{
    struct Case { Vector3f d; uint32_t face; };
    // The face is twice the axis, plus 1 unless the component is positive: (0, -2, 1) gives 2 + 1
    // = 3. In the zero vector all axes tie, x wins and 0 is not positive, hence 1.
    const Case cases[] = {
        { Vector3f(1, 1, 0), 0 }, { Vector3f(-1, 1, 1), 1 }, { Vector3f(0, 2, 2), 2 }, { Vector3f(0, -2, 1), 3 },
        { Vector3f(0, 1, 3), 4 }, { Vector3f(0, 0, -1), 5 }, { Vector3f(0, 0, 0), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParticleCollisionCache::FaceIndex(c.d), c.face) << c.d.x << "," << c.d.y << "," << c.d.z;
}
}
