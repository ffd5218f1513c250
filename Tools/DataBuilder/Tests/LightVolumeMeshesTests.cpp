// The light-volume meshes as the data builder writes them into the built-in
// resources: found by name, closed, wound outwards, and each sphere holding the
// whole unit sphere so that a light's range scaled over it covers every lit pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
struct LightVolumeMeshesTest : EngineObjectTest
{
};

TEST_F(LightVolumeMeshesTest, BuiltinLightMeshesEncloseTheirUnitVolume)
{
    static TestFolder scratch;
    const std::string folder = scratch.Path() + "/sedge-builtin-light-meshes";
    DataBuilder builder;
    ASSERT_TRUE(builder.WriteBuiltinResources(std::string(SEDGE_SOURCE_DIR) + "/Data/Shaders/", folder))
        << builder.GetError();
    GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
    BuiltinResourcesInstance().Initialize();

    struct Case
    {
        const char* name;
        uint32_t triangles;
        float innerRadius;  // every face plane at least this far from the origin
        float outerRadius;  // every corner at most this far
    } cases[] = {
        {"icosahedron.fbx", 20, 1.0f, 1.3f},
        {"icosphere.fbx", 320, 1.0f, 1.05f},
        {"Cube.fbx", 12, 0.5f, 0.87f},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = dynamic_cast<Mesh*>(BuiltinResourcesInstance().GetResource(Mesh::GetTypeStatic(), c.name));
        ASSERT_NE(nullptr, mesh) << c.name;
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        positions.resize_uninitialized(mesh->GetVertexCount());
        mesh->GetVertices(positions.data());
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        mesh->GetTriangles(indices, 0);
        ASSERT_EQ(c.triangles * 3, indices.size()) << c.name;
        for (size_t i = 0; i < indices.size(); i += 3)
        {
            const Vector3f& a = positions[indices[i]];
            const Vector3f n = Normalize(Cross(positions[indices[i + 1]] - a, positions[indices[i + 2]] - a));
            // Counter-clockwise seen from outside: the normal points away from the centre.
            EXPECT_GE(Dot(n, a), c.innerRadius - 1e-4f) << c.name << " face " << i / 3;
        }
        for (const Vector3f& p : positions)
            EXPECT_LE(Magnitude(p), c.outerRadius) << c.name;
    }

    // The spot cone: apex at the origin, base the square -1..1 at z = 1, faces outwards.
    Mesh* pyramid = dynamic_cast<Mesh*>(BuiltinResourcesInstance().GetResource(Mesh::GetTypeStatic(), "pyramid.fbx"));
    ASSERT_NE(nullptr, pyramid);
    dynamic_array<Vector3f> corners(kMemTempAlloc);
    corners.resize_uninitialized(pyramid->GetVertexCount());
    pyramid->GetVertices(corners.data());
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    pyramid->GetTriangles(triangles, 0);
    ASSERT_EQ(18u, triangles.size());
    const Vector3f inside(0, 0, 0.5f);
    for (size_t i = 0; i < triangles.size(); i += 3)
    {
        const Vector3f& a = corners[triangles[i]];
        const Vector3f n = Cross(corners[triangles[i + 1]] - a, corners[triangles[i + 2]] - a);
        EXPECT_GT(Dot(n, a - inside), 0.0f) << "face " << i / 3;
    }
    for (const Vector3f& p : corners)
        EXPECT_TRUE(p == Vector3f(0, 0, 0) || (p.z == 1.0f && std::fabs(p.x) == 1.0f && std::fabs(p.y) == 1.0f));
    BuiltinResourcesInstance().UnloadAll();
}
} // namespace
