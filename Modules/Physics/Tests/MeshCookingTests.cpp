// Collision meshes from engine meshes through the module interface: a cube
// cooks into an 8-vertex, 6-face hull and a 12-triangle mesh, straight or
// through bytes that read back; mirroring flips the winding, cleaning drops
// degenerate triangles; a flat or many-faced convex source fails with its
// message naming the mesh; damaged bytes give no mesh; an unreadable mesh is
// refused with its own message; the fast cooker needs the kit foundation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/Physics/ExtractDataFromMesh.h"
#include "Modules/Physics/FastCooker.h"
#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/NxMeshCreation.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// Cooks small engine meshes through the physics interface and inspects the kit meshes, bytes and
// log messages that come out. Make records the engine meshes for TearDown to delete, but a cooked
// kit mesh belongs to the test, which must hand it back through the release call of its own kind.
// Failure tests start a log capture before the call they examine, so the message can be matched
// together with the mesh's name.
class MeshCookingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        ASSERT_NE(GetPhysicsInterface(), nullptr);
    }
    void TearDown() override
    {
        for (Mesh* m : m_Meshes)
            DeleteObjectAndUnregister(m);
    }
    Mesh& Make(const char* name, const std::vector<Vector3f>& vertices, const std::vector<uint32_t>& indices)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        mesh->SetName(name);
        m_Meshes.push_back(mesh);
        // Empty arrays are skipped, which lets a test build a mesh with no vertices or indices at
        // all.
        if (!vertices.empty())
            mesh->SetVertices(vertices.data(), vertices.size());
        if (!indices.empty())
            mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
        return *mesh;
    }
    Mesh& Cube()
    {
        std::vector<Vector3f> v;
        // The index bits give the signs of x, y and z, so vertex 1 is (0.5, -0.5, -0.5); the
        // mirroring check below relies on that.
        for (int i = 0; i < 8; ++i)
            v.push_back(Vector3f((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f));
        const std::vector<uint32_t> faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5,
            3, 7, 5};
        return Make("cube", v, faces);
    }
    // The reference is valid in every test body, because the assertion in SetUp stops the test
    // when there is no interface.
    static IPhysics& Physics() { return *GetPhysicsInterface(); }
    std::vector<Mesh*> m_Meshes;
};

TEST_F(MeshCookingTest, ACubeCooksIntoAHullAndATriangleMeshStraightOrThroughBytes)
{
    Mesh& cube = Cube();
    const Matrix4x4f identity = Matrix4x4f::identity;
    // The result is an untyped pointer. The convex argument decides its real type, so the cast and
    // the release call must both agree with it.
    auto* hull = static_cast<physx::PxConvexMesh*>(Physics().CookMeshIntoKit(cube, true, kDefaultMeshCookingOptions, identity, 0));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getNbVertices(), 8u);
    // Six and not twelve: the two coplanar triangles of each side merge into one polygon.
    EXPECT_EQ(hull->getNbPolygons(), 6u);
    Physics().ReleaseConvexMesh(hull);
    auto* triangles = static_cast<physx::PxTriangleMesh*>(Physics().CookMeshIntoKit(cube, false, kDefaultMeshCookingOptions, identity, 0));
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->getNbTriangles(), 12u);
    // A copy of the indices, as the mesh is released on the next line and the order is compared
    // again after mirroring.
    const std::vector<physx::PxU32> order = triangles->getIndices();
    Physics().ReleaseTriangleMesh(triangles);

    // A mirroring matrix moves the vertices and flips every triangle's winding.
    Matrix4x4f mirror = Matrix4x4f::identity;
    // Scales x by -2, so vertex 1 moves from x = 0.5 to -1. The mirroring would turn the triangles
    // inside out if their winding stayed as it was.
    mirror.Get(0, 0) = -2.0f;
    auto* mirrored = static_cast<physx::PxTriangleMesh*>(
        Physics().CookMeshIntoKit(cube, false, kDefaultMeshCookingOptions, mirror, kMeshScalingMirrored));
    ASSERT_NE(mirrored, nullptr);
    // The first corner keeps its place while the second and third trade places, which reverses the
    // winding.
    EXPECT_EQ(mirrored->getIndices()[1], order[2]);
    EXPECT_EQ(mirrored->getIndices()[2], order[1]);
    EXPECT_EQ(mirrored->getVertices()[1].x, -1.0f);
    Physics().ReleaseTriangleMesh(mirrored);

    for (bool convex : {true, false})
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ASSERT_TRUE(Physics().CookMeshToStream(cube, convex, bytes));
        ASSERT_FALSE(bytes.empty());
        // The reader must be told which kind to expect; the checks below show that it refuses
        // bytes of the other kind.
        void* back = Physics().CreateMeshFromCookedData(convex, bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(back, nullptr);
        if (convex)
        {
            EXPECT_EQ(static_cast<physx::PxConvexMesh*>(back)->getNbPolygons(), 6u);
            Physics().ReleaseConvexMesh(back);
        }
        else
        {
            EXPECT_EQ(static_cast<physx::PxTriangleMesh*>(back)->getNbTriangles(), 12u);
            Physics().ReleaseTriangleMesh(back);
        }
        // Bytes of the other kind, cut short or with a count past the data give no mesh.
        EXPECT_EQ(Physics().CreateMeshFromCookedData(!convex, bytes.data(), uint32_t(bytes.size())), nullptr);
        // Even one missing byte is enough for a refusal.
        EXPECT_EQ(Physics().CreateMeshFromCookedData(convex, bytes.data(), uint32_t(bytes.size() - 1)), nullptr);
        // This changes the buffer itself, so it has to follow the checks that use the bytes as
        // they were cooked.
        bytes[8] = 0xFF;
        EXPECT_EQ(Physics().CreateMeshFromCookedData(convex, bytes.data(), uint32_t(bytes.size())), nullptr);
    }
}

TEST_F(MeshCookingTest, CleaningDropsDegenerateTrianglesOnlyWhenAsked)
{
    // The second triangle, 0, 0, 1, repeats a corner and has no area.
    Mesh& mesh = Make("strip", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {0, 1, 2, 0, 0, 1});
    for (uint32_t options : {0u, uint32_t(kEnableMeshCleaning)})
    {
        auto* m = static_cast<physx::PxTriangleMesh*>(Physics().CookMeshIntoKit(mesh, false, options, Matrix4x4f::identity, 0));
        ASSERT_NE(m, nullptr);
        // With no options both triangles survive, the degenerate one included; with cleaning just
        // the first is left.
        EXPECT_EQ(m->getNbTriangles(), options == 0 ? 2u : 1u);
        Physics().ReleaseTriangleMesh(m);
    }
}

TEST_F(MeshCookingTest, AConvexSourceTheKitRefusesIsReportedByName)
{
    gameobject_test::LogCapture log;
    // All four points lie in the plane z = 0, so no four of them enclose a volume.
    Mesh& flat = Make("flat", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)}, {0, 1, 2, 2, 1, 3});
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // A leftover byte is put in first, so finding the array empty afterwards shows that a failed
    // cook clears its output.
    bytes.push_back(1);
    EXPECT_FALSE(Physics().CookMeshToStream(flat, true, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.Contains("Failed to create Convex Mesh from source mesh \"flat\". Couldn't pick 4 vertices"));

    // A ball of 20 x 20 rings has far more than 256 faces.
    std::vector<Vector3f> ball;
    // Rings 1 to 19 of 20 points give 380 vertices; the poles are left out, as a ring there would
    // shrink to one point. The hull has 18 bands of 20 faces and two caps, about 362 and well over
    // the limit.
    for (int i = 1; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
        {
            const float a = 3.14159265f * float(i) / 20.0f, b = 2.0f * 3.14159265f * float(j) / 20.0f;
            ball.push_back(Vector3f(std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)));
        }
    // One triangle is enough here: the limit is reached because the hull is built from all the
    // vertices, not just the three indexed ones.
    Mesh& round = Make("ball", ball, {0, 1, 2});
    EXPECT_FALSE(Physics().CookMeshToStream(round, true, bytes));
    EXPECT_TRUE(log.Contains("Failed to create Convex Mesh from source mesh \"ball\". Reached the maximum polygons limit (256)."));
    // Straight into the kit the refusal is the kit's own report.
    EXPECT_EQ(Physics().CookMeshIntoKit(round, true, kDefaultMeshCookingOptions, Matrix4x4f::identity, 0), nullptr);
}

TEST_F(MeshCookingTest, ExtractionWeldsUnlessToldNotAndRefusesUnreadableMeshes)
{
    // Two triangles sharing an edge through duplicated corners.
    Mesh& mesh = Make("pair", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)},
        {0, 1, 2, 3, 5, 4});
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    dynamic_array<int32_t> remap(kMemTempAlloc);
    ASSERT_TRUE(ExtractDataFromMesh(mesh, vertices, indices, remap, 0));
    // Corners 1 and 3 are equal, and so are 2 and 4, so six vertices weld into four. The triangles
    // stay, which is why there are still six indices.
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_EQ(indices.size(), 6u);
    EXPECT_EQ(remap.size(), 6u);
    // Emptied so that the check after the second call can't be misled by entries from the first.
    remap.clear();
    ASSERT_TRUE(ExtractDataFromMesh(mesh, vertices, indices, remap, kExtractNoWeld));
    EXPECT_EQ(vertices.size(), 6u);
    EXPECT_TRUE(remap.empty()) << "no welding, no remap";

    Mesh& empty = Make("empty", {}, {});
    // The capture starts before the silent refusal, and the message is provoked only afterwards;
    // the other way round, the check for silence would find it.
    gameobject_test::LogCapture log;
    EXPECT_FALSE(ExtractDataFromMesh(empty, vertices, indices, remap, 0));
    EXPECT_FALSE(log.Contains("CollisionMeshData")) << "a mesh without vertices is refused silently";
    mesh.SetIsReadable(false);
    EXPECT_FALSE(ExtractDataFromMesh(mesh, vertices, indices, remap, 0));
    EXPECT_TRUE(log.Contains("CollisionMeshData couldn't be created because the mesh has been marked as non-accessible. "
                             "Mesh asset path \"\" Mesh name \"pair\""));
}

TEST_F(MeshCookingTest, TheFastCookerNeedsTheFoundation)
{
    gameobject_test::LogCapture log;
    // Starts as a non-null address that is no cooker, so the null seen after the failed call must
    // have been written by Create. It is only compared, never used as a cooker.
    physx::PxCooking* holder = reinterpret_cast<physx::PxCooking*>(this);
    FastCooker::Create(holder, nullptr);
    EXPECT_EQ(holder, nullptr);
    EXPECT_TRUE(log.Contains("Could not initialize FastCooker because PxFoundation is null."));
    // Releasing a holder that is already null is allowed and leaves it null.
    FastCooker::Release(holder);
    EXPECT_EQ(holder, nullptr);
    FastCooker::Create(holder, physx::PxGetFoundation());
    ASSERT_NE(holder, nullptr);
    // The cooker comes set up for cooking speed rather than for the speed of later queries.
    EXPECT_EQ(holder->getParams().meshCookingHint, physx::PxMeshCookingHint::eCOOKING_PERFORMANCE);
    EXPECT_EQ(holder->getParams().gaussMapLimit, 32u);
    // Release clears the caller's pointer as well, so no stale address is left in the holder.
    FastCooker::Release(holder);
    EXPECT_EQ(holder, nullptr);
}
} // namespace
