#pragma once
// The recording-device fixture of the mesh tests with their usual mesh: a unit
// quad named "quad" with one uv set and two triangles.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace meshtest
{
// One component of a vertex in a strided channel, as stored (no conversion).
template<class T>
T ChannelValue(const StridedChannel& channel, uint32_t vertex, uint32_t component)
{
    T value;
    std::memcpy(&value, channel.data + size_t(vertex) * channel.stride + component * sizeof(T), sizeof(T));
    return value;
}

// The unit quad in the z = 0 plane with one uv set and two triangles.
inline void FillUnitQuad(Mesh& mesh)
{
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.SetVertices(positions, 4);
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.SetUv(0, uv, 2, 4);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_TRUE(mesh.SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0));
}

struct MeshFixture : texturetest::TextureDeviceTest
{
    Mesh* Quad()
    {
        Mesh* mesh = Make<Mesh>();
        mesh->SetName("quad");
        FillUnitQuad(*mesh);
        return mesh;
    }
};
} // namespace meshtest
