// Mesh colliders: the mesh's collision record cooks each kit mesh once when a
// collider asks for it and shapes keep it alive; rays, sphere overlaps and
// sweeps find triangle and convex mesh colliders on their layers (a triangle
// mesh has no inside, a hull has); a box comes to rest on a triangle-mesh
// floor; a character controller stops at a mesh wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Builds mesh colliders in the default scene, then checks them with kit pointers, queries and
// simulation steps. The helpers record each mesh and game object they make, so a test only keeps
// references and TearDown does the freeing. A helper that places an object also syncs transforms
// before it returns, so a test can query at once without stepping the simulation. Tests reach
// through the collider to the kit shape when they must prove which kit mesh is in use.
class MeshColliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        ASSERT_NE(GetPhysicsInterface(), nullptr);
    }
    void TearDown() override
    {
        // Objects go first, newest to oldest, and the meshes after them, so no collider is left
        // pointing at a deleted mesh.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        for (Mesh* m : m_Meshes)
            DeleteObjectAndUnregister(m);
    }
    // A unit cube around the origin, or a 1 x 1 square in the x-z plane.
    Mesh& Cube()
    {
        std::vector<Vector3f> v;
        // Bits 0, 1 and 2 of the index pick the sign of x, y and z: vertex 5 (binary 101) is (0.5,
        // -0.5, 0.5).
        for (int i = 0; i < 8; ++i)
            v.push_back(Vector3f((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f));
        // Two triangles per face, wound so that the cross product of their edges points outwards.
        // The first six indices use vertices 0 to 3, the face at z = -0.5, which the rays along +z
        // meet first.
        const std::vector<uint32_t> faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3,
            5, 3, 7, 5};
        return MakeMesh("cube", v, faces);
    }
    Mesh& Square()
    {
        // The winding makes both triangles face up (+y), towards the downward rays and the box
        // that lands on them. They share the diagonal from vertex 1 to vertex 2, the line x + z =
        // 0.
        const std::vector<Vector3f> v = {Vector3f(-0.5f, 0, -0.5f), Vector3f(0.5f, 0, -0.5f), Vector3f(-0.5f, 0, 0.5f), Vector3f(0.5f, 0, 0.5f)};
        return MakeMesh("square", v, {0, 2, 1, 1, 2, 3});
    }
    Mesh& MakeMesh(const char* name, const std::vector<Vector3f>& vertices, const std::vector<uint32_t>& indices)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        mesh->SetName(name);
        // Recorded before it is filled, so TearDown frees the mesh even if a later step fails the
        // test.
        m_Meshes.push_back(mesh);
        mesh->SetVertices(vertices.data(), vertices.size());
        mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
        return *mesh;
    }
    MeshCollider& Make(const char* name, Mesh& mesh, bool convex, const Vector3f& at, const Vector3f& scale = Vector3f(1, 1, 1),
        int layer = 0, bool trigger = false)
    {
        const char* components[] = {"Transform", "MeshCollider"};
        GameObject& go = CreateGameObject(name, components, 2);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(at);
        go.QueryComponent<Transform>()->SetLocalScale(scale);
        MeshCollider& c = *go.QueryComponent<MeshCollider>();
        // Convex is set before the mesh, so the collider already knows which kind of kit mesh it
        // wants when the mesh arrives.
        c.SetConvex(convex);
        c.SetSharedMesh(&mesh);
        c.SetIsTrigger(trigger);
        // Carries the new position and scale over to the physics side; without it a query made
        // right after could still see the old pose.
        PhysicsManager::SyncTransforms();
        return c;
    }
    // Takes the component list by value because it puts "Transform" in front of the caller's
    // names.
    GameObject& Object(const char* name, std::vector<const char*> components, const Vector3f& at)
    {
        components.insert(components.begin(), "Transform");
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        PhysicsManager::SyncTransforms();
        return go;
    }
    // Whatever a test destroys itself must be taken out of this list first, or TearDown destroys
    // it a second time.
    std::vector<GameObject*> m_Objects;
    std::vector<Mesh*> m_Meshes;
};

TEST_F(MeshColliderTest, TheMeshCooksWhatItsCollidersAskForOnceAndShapesHoldIt)
{
    Mesh& cube = Cube();
    MeshCollisionData& data = cube.GetCollisionMeshData();
    EXPECT_FALSE(data.HasData());
    // Nothing requested: nothing cooked.
    data.Create(cube);
    EXPECT_EQ(data.GetConvexMesh(), nullptr);
    EXPECT_EQ(data.GetTriangleMesh(), nullptr);
    EXPECT_FALSE(data.HasData());

    MeshCollider& solid = Make("solid", cube, false, Vector3f(0, 0, 5));
    MeshCollider& hull = Make("hull", cube, true, Vector3f(0, 0, 10));
    // 24 is the two bits 8 and 16. Both must be set now that one collider of each kind uses the
    // mesh.
    EXPECT_EQ(cube.GetMeshUsageFlags() & 24, 24);
    // The raw addresses are kept so that the later checks can tell a reused kit mesh from an equal
    // one cooked again.
    void* triangles = data.GetTriangleMesh();
    void* convex = data.GetConvexMesh();
    ASSERT_NE(triangles, nullptr);
    ASSERT_NE(convex, nullptr);
    EXPECT_TRUE(data.HasData());
    // The triangle mesh keeps two triangles for each of the six faces, 12 in all, while the hull
    // needs just the 8 corners.
    EXPECT_EQ(static_cast<physx::PxTriangleMesh*>(triangles)->getNbTriangles(), 12u);
    EXPECT_EQ(static_cast<physx::PxConvexMesh*>(convex)->getNbVertices(), 8u);
    // Asking again (another collider, the mesh's own upload) makes nothing new.
    MeshCollider& second = Make("second", cube, false, Vector3f(0, 0, 20));
    data.Create(cube);
    cube.UploadMeshData(false);
    EXPECT_EQ(data.GetTriangleMesh(), triangles);
    EXPECT_EQ(data.GetConvexMesh(), convex);
    // The record and the two triangle shapes hold the triangle mesh.
    EXPECT_EQ(static_cast<physx::PxTriangleMesh*>(triangles)->getReferenceCount(), 3u);
    EXPECT_EQ(GetPhysicsInterface()->GetMeshColliderMeshID(&solid), cube.GetInstanceID());
    EXPECT_EQ(GetPhysicsInterface()->GetMeshColliderMeshID(&hull), cube.GetInstanceID());

    // Released by the mesh, the kit mesh lives on in the shapes that use it.
    static_cast<physx::PxTriangleMesh*>(triangles)->acquireReference();
    // The test took a reference of its own just before this, so the count can still be read
    // afterwards: 3 + 1 for the test - 1 for the record = 3, now held by solid, second and the
    // test.
    data.Release();
    EXPECT_EQ(data.GetTriangleMesh(), nullptr);
    EXPECT_EQ(data.GetConvexMesh(), nullptr);
    // HasData stays true although both pointers are null, so it can't replace a null check on the
    // kit meshes.
    EXPECT_TRUE(data.HasData());
    EXPECT_EQ(static_cast<physx::PxTriangleMesh*>(triangles)->getReferenceCount(), 3u);
    RaycastHit hit;
    // All three colliders lie on this ray and any of them satisfies the check; what matters is
    // that shapes still answer queries after the record has let go.
    EXPECT_TRUE(PhysicsQuery::Raycast(0, Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, -1, kQueryTriggerIgnore, 100.0f));
    GameObject* secondObject = &second.GetGameObject();
    // Taken off the list before it is destroyed, because TearDown would otherwise destroy the same
    // object again.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), secondObject));
    DestroyObjectHighLevel(secondObject);
    // Destroying the second collider's object drops its shape's reference, which leaves solid's
    // shape and the test.
    EXPECT_EQ(static_cast<physx::PxTriangleMesh*>(triangles)->getReferenceCount(), 2u);
    // Gives back the test's own reference; the pointer must not be used after this.
    static_cast<physx::PxTriangleMesh*>(triangles)->release();
}

TEST_F(MeshColliderTest, AMeshMadeUnreadableCooksItsRequestsFirst)
{
    gameobject_test::LogCapture log;
    Mesh& cube = Cube();
    // The requests are set by hand because no collider exists yet to make them.
    cube.SetMeshUsageFlags(MeshCollisionData::kRequestConvex | MeshCollisionData::kRequestTriangles);
    // Passing true gives up the readable copy, so this is the last moment at which the source can
    // be cooked. The test above passes false and keeps it.
    cube.UploadMeshData(true);
    EXPECT_FALSE(cube.GetIsReadable());
    EXPECT_NE(cube.GetCollisionMeshData().GetConvexMesh(), nullptr);
    EXPECT_NE(cube.GetCollisionMeshData().GetTriangleMesh(), nullptr);
    EXPECT_FALSE(log.Contains("couldn't be created")) << "cooked while still readable";
    // A collider on it later uses what was cooked.
    MeshCollider& hull = Make("hull", cube, true, Vector3f(0, 0, 5));
    ASSERT_NE(hull.GetShape(), nullptr);
    // Comparing addresses shows that the shape took the kit mesh cooked earlier, as the source can
    // no longer be read.
    EXPECT_EQ(hull.GetShape()->getGeometry().convexMesh, cube.GetCollisionMeshData().GetConvexMesh());
}

TEST_F(MeshColliderTest, AMeshColliderWithoutAMeshHasNoShape)
{
    GameObject& go = Object("empty", {"MeshCollider"}, Vector3f(0, 0, 0));
    EXPECT_EQ(go.QueryComponent<MeshCollider>()->GetShape(), nullptr);
    // A mesh with no triangles gives no kit mesh and no shape.
    Mesh& flat = MakeMesh("points", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {0, 0, 0});
    // The one triangle names vertex 0 three times, so it has no area.
    go.QueryComponent<MeshCollider>()->SetSharedMesh(&flat);
    EXPECT_EQ(go.QueryComponent<MeshCollider>()->GetShape(), nullptr);
    // Switching to a hull doesn't help: three points span no volume.
    go.QueryComponent<MeshCollider>()->SetConvex(true);
    EXPECT_EQ(go.QueryComponent<MeshCollider>()->GetShape(), nullptr);
}

TEST_F(MeshColliderTest, QueriesFindMeshCollidersOnTheirLayersWithTheirScale)
{
    Mesh& cube = Cube();
    // The three cubes stand in line on the z axis. The trigger's near face is at 2 - 0.5 = 1.5,
    // the triangle cube's at 5 - 0.5 = 4.5, and the hull's at 10 - 1 = 9 because its scale of 2
    // doubles the half size. These are the distances in the table below.
    Make("triangles", cube, false, Vector3f(0, 0, 5), Vector3f(1, 1, 1), 0);
    Make("hull", cube, true, Vector3f(0, 0, 10), Vector3f(2, 2, 2), 3);
    Make("trigger", cube, true, Vector3f(0, 0, 2), Vector3f(1, 1, 1), 4, true);
    const Ray alongZ(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    struct Case
    {
        const char* what;
        int32_t mask;
        QueryTriggerInteraction triggers;
        const char* expected;
        float distance;
    } cases[] = {
        {"everything with triggers", -1, kQueryTriggerCollide, "trigger", 1.5f},
        {"everything without triggers", -1, kQueryTriggerIgnore, "triangles", 4.5f},
        {"the hull's layer: its scaled face", 1 << 3, kQueryTriggerIgnore, "hull", 9.0f},
        {"no mesh layer", 1 << 5, kQueryTriggerCollide, nullptr, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        // The infinite length leaves the mask and the trigger setting as the only things that can
        // rule a collider out.
        const bool found = PhysicsQuery::Raycast(0, alongZ, hit, c.mask, c.triggers, std::numeric_limits<float>::infinity());
        ASSERT_EQ(found, c.expected != nullptr);
        if (!found)
            continue;
        // The hit carries an object ID and not a pointer, so the collider has to be looked up
        // before its name can be checked.
        Collider* collider = static_cast<Collider*>(Object::IDToPointer(hit.collider));
        ASSERT_NE(collider, nullptr);
        EXPECT_STREQ(collider->GetGameObject().GetName(), c.expected);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
        // Each cube is entered through its near face, whose normal points back along the ray.
        EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    }
    // One hit per collider, however many of its triangles the ray crosses.
    EXPECT_EQ(PhysicsQuery::RaycastAll(0, alongZ, -1, kQueryTriggerCollide, 100.0f).size(), 3u);

    // A triangle mesh is a surface: a sphere inside the cube touches nothing, one
    // across a face does; a hull is solid.
    struct Overlap
    {
        const char* what;
        Vector3f centre;
        float radius;
        const char* expected;
    } overlaps[] = {
        {"inside the triangle cube", Vector3f(0, 0, 5), 0.3f, nullptr},
        {"across the triangle cube's face", Vector3f(0, 0.5f, 5), 0.3f, "triangles"},
        {"inside the hull", Vector3f(0, 0, 10), 0.3f, "hull"},
        {"beside the hull", Vector3f(0, 1.4f, 10), 0.3f, nullptr},
    };
    // Inside the triangle cube the sphere's radius of 0.3 falls short of the faces 0.5 away.
    // Beside the hull its centre is 1.4 up and the hull's top is at 1, so a gap of 0.1 remains.
    for (const Overlap& o : overlaps)
    {
        SCOPED_TRACE(o.what);
        // Triggers are ignored, so the trigger cube can't add to the counts.
        const std::vector<Collider*> found = PhysicsQuery::OverlapSphere(0, o.centre, o.radius, -1, kQueryTriggerIgnore);
        ASSERT_EQ(found.size(), o.expected != nullptr ? 1u : 0u);
        if (o.expected != nullptr)
        {
            EXPECT_STREQ(found[0]->GetGameObject().GetName(), o.expected);
        }
    }
}

TEST_F(MeshColliderTest, AHitNamesTheSourceTriangleEvenWhenCookingDroppedSome)
{
    // A degenerate first triangle is cleaned away: the kit's triangle 0 is the source's 1.
    const std::vector<Vector3f> v = {Vector3f(-0.5f, 0, -0.5f), Vector3f(0.5f, 0, -0.5f), Vector3f(-0.5f, 0, 0.5f), Vector3f(0.5f, 0, 0.5f)};
    Mesh& mesh = MakeMesh("square", v, {0, 0, 0, 0, 2, 1, 1, 2, 3});
    MeshCollider& floor = Make("floor", mesh, false, Vector3f(0, 0, 0));
    // Three triangles went in and two came out, so kit numbers and source numbers now differ by
    // one.
    ASSERT_EQ(static_cast<physx::PxTriangleMesh*>(mesh.GetCollisionMeshData().GetTriangleMesh())->getNbTriangles(), 2u);
    struct Case
    {
        float x, z;
        uint32_t face;
    } cases[] = {{-0.25f, -0.25f, 1u}, {0.25f, 0.25f, 2u}};
    // The first point has x + z = -0.5 and lies on triangle 0, 2, 1, the source's number 1. The
    // second has x + z = 0.5 and lies on triangle 1, 2, 3, number 2. Kit numbers passed on
    // unchanged would read 0 and 1.
    for (const Case& c : cases)
    {
        RaycastHit hit;
        const Ray down(Vector3f(c.x, 1, c.z), Vector3f(0, -1, 0));
        ASSERT_TRUE(PhysicsQuery::Raycast(0, down, hit, -1, kQueryTriggerIgnore, 10.0f));
        EXPECT_EQ(hit.faceID, c.face);
        ASSERT_TRUE(floor.Raycast(down, hit, 10.0f));
        EXPECT_EQ(hit.faceID, c.face) << "the collider's own cast too";
    }
    // Primitives have no faces.
    GameObject& box = Object("box", {"BoxCollider"}, Vector3f(5, 0, 0));
    RaycastHit hit;
    ASSERT_TRUE(box.QueryComponent<BoxCollider>()->Raycast(Ray(Vector3f(5, 2, 0), Vector3f(0, -1, 0)), hit, 10.0f));
    // All bits set stands for "no face", since 0 is a valid triangle number.
    EXPECT_EQ(hit.faceID, 0xFFFFFFFFu);
}

TEST_F(MeshColliderTest, SweepsMeetMeshesAndATriangleMeshIsNeverSwept)
{
    Mesh& cube = Cube();
    MeshCollider& triangles = Make("triangles", cube, false, Vector3f(0, 0, 5));
    // The scale of 4 makes the hull reach from y = -2 to 2. The capsule is swept at y = 1.5, where
    // an unscaled cube, ending at 0.5, would be missed.
    MeshCollider& hull = Make("hull", cube, true, Vector3f(3, 0, 5), Vector3f(1, 4, 1));
    physx::PxScene& scene = *triangles.GetPhysicsScene()->GetKitScene();
    const physx::PxVec3 alongZ(0, 0, 1);
    struct Case
    {
        const char* what;
        physx::PxGeometry swept;
        physx::PxVec3 from;
        Collider* expected;
        float distance;
    } cases[] = {
        {"a sphere at the triangle cube", physx::PxGeometry::Sphere(0.25f), physx::PxVec3(0, 0, 0), &triangles, 4.25f},
        {"a capsule at the hull", physx::PxGeometry::Capsule(0.25f, 0.5f), physx::PxVec3(3, 1.5f, 0), &hull, 4.25f},
        {"a box past both", physx::PxGeometry::Box(physx::PxVec3(0.2f, 0.2f, 0.2f)), physx::PxVec3(1.5f, 0, 0), nullptr, 0.0f},
    };
    // Both near faces are at z = 4.5 and both moving shapes reach 0.25 ahead of their centre, so
    // they travel 4.25. The box covers x from 1.3 to 1.7 and passes between the cubes, which end
    // at 0.5 and begin at 2.5.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        physx::PxHitBuffer hits;
        const bool found = scene.sweep(c.swept, physx::PxTransform(c.from), alongZ, 20.0f, hits, physx::PxQueryFilterData());
        ASSERT_EQ(found && hits.hasBlock, c.expected != nullptr);
        if (c.expected == nullptr)
            continue;
        EXPECT_EQ(hits.block.shape, c.expected->GetShape());
        EXPECT_NEAR(hits.block.distance, c.distance, 0.02f);
    }
    // A mesh's own geometry is refused as the moving shape and as an overlap probe.
    physx::PxHitBuffer hits;
    const physx::PxGeometry mesh = triangles.GetShape()->getGeometry();
    EXPECT_FALSE(scene.sweep(mesh, physx::PxTransform(physx::PxVec3(0, 0, 0)), alongZ, 20.0f, hits, physx::PxQueryFilterData()));
    // The probe sits exactly on the triangle cube, so a false here can only be a refusal and not a
    // miss.
    EXPECT_FALSE(scene.overlap(mesh, physx::PxTransform(physx::PxVec3(0, 0, 5)), hits, physx::PxQueryFilterData()));
    // The single-geometry sweep (the particles' test) meets the triangle mesh too.
    physx::PxQueryHit hit;
    // Works on two geometries and their poses without a scene, so the mesh's world pose is passed
    // in by hand. The distance is the same 4.5 - 0.25 as in the scene sweep.
    EXPECT_TRUE(physx::PxGeometryQuery::sweep(alongZ, 20.0f, physx::PxGeometry::Sphere(0.25f), physx::PxTransform(physx::PxVec3(0, 0, 0)),
        mesh, triangles.GetShapeWorldPose(), hit, physx::eMTD));
    EXPECT_NEAR(hit.distance, 4.25f, 0.02f);
}

TEST_F(MeshColliderTest, ABoxRestsOnATriangleFloorAndAWalkerStopsAtAMeshWall)
{
    Mesh& square = Square();
    Make("floor", square, false, Vector3f(0, 0, 0), Vector3f(40, 1, 40));
    GameObject& box = Object("box", {"BoxCollider", "Rigidbody"}, Vector3f(0, 2, 0));
    // 150 steps of 0.02 are 3 seconds, time for the box to fall and settle. Its centre then rests
    // half its height, 0.5, above the floor.
    for (int i = 0; i < 150; ++i)
        PhysicsManager::Simulate(0, 0.02f);
    EXPECT_NEAR(box.QueryComponent<Transform>()->GetPosition().y, 0.5f, 0.05f);

    Mesh& cube = Cube();
    // The scaled wall covers x from 2.75 to 3.25, y from 0 to 2 and z from -2 to 2. The walker
    // comes along z = 1.5, so it would pass an unscaled cube, which ends at z = 0.5.
    Make("wall", cube, false, Vector3f(3, 1, 0), Vector3f(0.5f, 2, 4));
    GameObject& walker = Object("walker", {"CharacterController"}, Vector3f(-3, 1.1f, 1.5f));
    CharacterController& c = *walker.QueryComponent<CharacterController>();
    int flags = 0;
    // 120 moves of 0.1 would carry the walker from x = -3 to 9, well past the wall, if nothing
    // stopped it. The downward part keeps it on the floor, and the flags are gathered over all
    // moves because the contact may be reported in just some of them.
    for (int i = 0; i < 120; ++i)
        flags |= c.Move(Vector3f(0.1f, -0.2f, 0));
    const Vector3f stop = walker.QueryComponent<Transform>()->GetPosition();
    // The wall's near face is at 3 - 0.25, and the controller's centre stays its radius short of
    // that.
    EXPECT_NEAR(stop.x, 3.0f - 0.25f - c.GetRadius(), 0.15f);
    EXPECT_NEAR(stop.y, 1.0f, 0.15f);
    EXPECT_NE(flags & 1, 0); // sides
}
} // namespace
