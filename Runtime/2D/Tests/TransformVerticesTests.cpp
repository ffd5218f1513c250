// Strided vertex transformation: the kernels' fast paths agree with the scalar
// loops, output layouts follow the flags, and mirroring flips x and y.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/2D/Renderer/TransformVertices.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
struct SpriteVertex
{
    float x, y, z, u, v;
};

Matrix4x4f Transform()
{
    Matrix4x4f m; // scale 2 in x, 3 in y, moved by (10, 20, 30)
    m.m_Data[0] = 2.0f;
    m.m_Data[5] = 3.0f;
    m.m_Data[12] = 10.0f;
    m.m_Data[13] = 20.0f;
    m.m_Data[14] = 30.0f;
    return m;
}

std::vector<float> Floats(const uint8_t* bytes, size_t count)
{
    std::vector<float> out(count);
    std::memcpy(out.data(), bytes, count * 4);
    return out;
}
} // namespace

TEST(TransformVerticesTest, SpriteFastPathMatchesTheLoopsAndLaysOutFiftyTwoBytes)
{
    const SpriteVertex src[2] = {{1, 1, 0, 0.25f, 0.5f}, {-1, 2, 1, 1, 0}};
    const uint32_t flags = kTransformNegateConstants | kTransformConstantNormal | kTransformConstantTangent |
        kTransformConstantColor;
    const struct { uint32_t extra; uint32_t bytesPerVertex; } cases[] = {{8, 52}, {11, 52}};
    for (const auto& c : cases)
    {
        uint8_t fast[104] = {}, slow[104] = {};
        const uint8_t* end = TransformVertices(fast, Transform(), 2, src, 20, nullptr, 0, c.extra, flags, 0x11223344u);
        EXPECT_EQ(size_t(end - fast), 2u * c.bytesPerVertex);
        TransformVerticesGeneric(slow, Transform(), 2, src, 20, nullptr, 0, c.extra, flags, 0x11223344u);
        EXPECT_EQ(0, std::memcmp(fast, slow, sizeof(fast)));
        const std::vector<float> v = Floats(fast, 10);
        EXPECT_EQ(v[0], 12.0f);
        EXPECT_EQ(v[1], 23.0f);
        // The constant normal points against the normal matrix's z axis; the tangent is x with w = -1.
        EXPECT_EQ(v[5], -1.0f);
        EXPECT_EQ(v[6], 2.0f);
        EXPECT_EQ(v[9], -1.0f);
        uint32_t color;
        std::memcpy(&color, fast + 40, 4);
        EXPECT_EQ(color, 0x11223344u);
        EXPECT_EQ(Floats(fast + 44, 2), (std::vector<float>{0.25f, 0.5f}));
    }
}

TEST(TransformVerticesTest, MirroringBothAxesTurnsHalfway)
{
    const SpriteVertex src[1] = {{1, 2, 0, 0, 0}};
    Matrix4x4f identity;
    uint8_t out[24];
    TransformVertices(out, identity, 1, src, 20, nullptr, 0, 8,
        kTransformNegateConstants | kTransformConstantColor | kTransformMirrorX | kTransformMirrorY, 0);
    EXPECT_EQ(Floats(out, 2), (std::vector<float>{-1.0f, -2.0f}));
}

TEST(TransformVerticesTest, StridedLayoutsFollowTheFlags)
{
    // Position, normal, tangent and two extra words per 48-byte vertex.
    float src[2][12] = {{1, 0, 0, 0, 1, 0, 1, 0, 0, -1, 7, 8}, {0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 9, 10}};
    const Matrix4x4f m = Transform();
    struct Case
    {
        uint32_t flags;
        uint32_t extraBytes;
        size_t bytesPerVertex;
    } cases[] = {
        {0, 8, 20},                                           // position + 2 words (fast path)
        {0, 10, 20},                                          // whole words only
        {kTransformNormal, 0, 24},
        {kTransformNormal | kTransformTangent, 8, 48},
        {kTransformTangent | kTransformTangentAfterNormal, 0, 28},
        {kTransformNormal | kTransformConstantTangent | kTransformZeroBytes, 0, 48},
        {kTransformConstantNormal | kTransformTangent | kTransformConstantColor, 0, 44},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        uint8_t out[2 * 64] = {};
        // Extra words come after the tangent: point at them explicitly with the source stride.
        const uint8_t* end = TransformVertices(out, m, 2, src, 48, c.extraBytes != 0 ? &src[0][10] : nullptr, 48,
            c.extraBytes, c.flags, 0xFFu);
        ASSERT_EQ(size_t(end - out), 2 * c.bytesPerVertex);
        EXPECT_EQ(Floats(out + c.bytesPerVertex, 3), (std::vector<float>{10.0f, 23.0f, 30.0f}));
        if (c.flags & kTransformNormal)
        {
            EXPECT_EQ(Floats(out + 12, 3), (std::vector<float>{0.0f, 3.0f, 0.0f})); // not renormalised
        }
        if (c.flags == (kTransformNormal | kTransformTangent))
        {
            EXPECT_EQ(Floats(out + 24, 4), (std::vector<float>{2.0f, 0.0f, 0.0f, -1.0f}));
            EXPECT_EQ(Floats(out + 40, 2), (std::vector<float>{7.0f, 8.0f}));
        }
        if (c.extraBytes == 10)
        {
            EXPECT_EQ(Floats(out + 12, 2), (std::vector<float>{7.0f, 8.0f}));
        }
    }
    // Normals by the inverse transpose: scale 2 in x shrinks an x normal to 0.5.
    uint8_t out[48];
    TransformVertices(out, m, 2, src, 48, nullptr, 0, 0, kTransformNormal | kTransformInverseTranspose, 0);
    EXPECT_EQ(Floats(out + 12, 3), (std::vector<float>{0.0f, 1.0f / 3.0f, 0.0f}));
}
