// The world matrix read in one four-lane walk is, to the bit, the world
// rotation-and-scale matrix with the world position beside it, and its bottom
// row is exactly 0 0 0 1, for chains with mirrored, squashed and zero scales.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Transform/TransformSpatial.h"
#include "Runtime/Transform/Tests/TransformChainForTests.h"

namespace
{
struct Level
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f scale;
};

TransformHierarchy* BuildChain(const std::vector<Level>& levels)
{
    const uint32_t n = uint32_t(levels.size());
    TransformHierarchy* h = CreateChainHierarchyForTests(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        TransformTRS& t = h->localTransforms[i];
        t.position = levels[i].position;
        t.positionW = 0.0f;
        t.rotation = NormalizeRotationForStore(levels[i].rotation);
        t.scale = levels[i].scale;
        t.scaleW = 0.0f;
    }
    return h;
}

TEST(TransformWorldMatrix, MatchesRotationScaleAndPositionReadApartToTheBit)
{
    const Quaternionf tilt(0.3f, -0.2f, 0.1f, 0.9f), turn(0.0f, 0.7f, 0.0f, 0.7f), identity(0, 0, 0, 1);
    const std::vector<std::vector<Level>> chains = {
        {{Vector3f(1, 2, 3), identity, Vector3f(1, 1, 1)}},
        {{Vector3f(1, 2, 3), tilt, Vector3f(2, 2, 2)}, {Vector3f(-4, 0.5f, 7), turn, Vector3f(1, 1, 1)}},
        // Mirrored and squashed levels, then a grandchild.
        {{Vector3f(0, 0, 0), turn, Vector3f(-1, 1, 1)}, {Vector3f(3, 1, 0), tilt, Vector3f(1, 0.25f, 4)},
            {Vector3f(0.1f, 0.2f, 0.3f), tilt, Vector3f(1, -2, 1)}},
        // A zero scale on the way down.
        {{Vector3f(5, 5, 5), tilt, Vector3f(1, 1, 1)}, {Vector3f(1, 0, 0), identity, Vector3f(0, 1, 1)},
            {Vector3f(0, 1, 0), turn, Vector3f(1, 1, 1)}},
        // Deeper than the usual prefab.
        {{Vector3f(1, 0, 0), tilt, Vector3f(1.1f, 0.9f, 1)}, {Vector3f(0, 1, 0), turn, Vector3f(-1, -1, 1)},
            {Vector3f(0, 0, 1), tilt, Vector3f(1, 1, -0.5f)}, {Vector3f(2, 2, 2), turn, Vector3f(3, 1, 1)},
            {Vector3f(-1, -1, -1), tilt, Vector3f(1, 1, 1)}, {Vector3f(0.5f, 0, 0), identity, Vector3f(0.5f, 0.5f, 0.5f)}},
    };
    for (size_t c = 0; c < chains.size(); ++c)
    {
        TransformHierarchy* h = BuildChain(chains[c]);
        for (int32_t slot = 0; slot < int32_t(chains[c].size()); ++slot)
        {
            Matrix4x4f expected(GetWorldRotationAndScaleAtSlot(*h, slot));
            expected.SetPosition(GetWorldPositionAtSlot(*h, slot));
            const Matrix4x4f m = GetLocalToWorldMatrixAtSlot(*h, slot);
            EXPECT_EQ(0, std::memcmp(&expected, &m, sizeof(Matrix4x4f))) << "chain " << c << " slot " << slot;
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(0, std::memcmp(&m.Get(3, col), &Matrix4x4f::identity.Get(3, col), sizeof(float)))
                    << "chain " << c << " slot " << slot << " column " << col;
            EXPECT_EQ(m.Get(3, 3), 1.0f);
        }
        DestroyTransformHierarchy(h);
    }
}
}
