// Renderer transform information and bounds through a transform hierarchy, the
// bounds helpers' refusals, static-batch transforms and sorting fingerprints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererBounds.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Places renderers in transform hierarchies and compares the bounds they report with boxes worked
// out separately, then covers static batching and the sorting fingerprint. World bounds come from
// the renderer's local box and the transform it draws with, so the tests change one of these and
// ask again. AddRenderer attaches a SkinnedMeshRenderer and hands it back as its base class, and
// MakeObject notes the id of each object it creates. CornerBounds supplies the expected box where
// the numbers are awkward to write by hand.
class RendererBoundsTest : public EngineObjectTest
{
protected:
    GameObject& MakeObject(const char* name)
    {
        GameObject& go = CreateGameObject(name);
        m_Created.push_back(go.GetInstanceID());
        return go;
    }
    Renderer* AddRenderer(GameObject& go)
    {
        core::string error;
        Sedge::Component* c = AddComponent(go, SkinnedMeshRenderer::GetTypeStatic(), nullptr, &error);
        // googletest's ASSERT macros cannot be used in a function that returns a value, so a
        // failure is recorded here and the null still reaches the caller.
        EXPECT_NE(nullptr, c) << error.c_str();
        return static_cast<Renderer*>(c);
    }
};

// The box around the eight transformed corners: an independent reference.
AABB CornerBounds(const AABB& local, const Matrix4x4f& m)
{
    Vector3f corners[8];
    local.GetVertices(corners);
    // Both limits start at a real corner; starting at zero would pull the origin into boxes that
    // do not contain it.
    Vector3f lo = m.MultiplyPoint3(corners[0]), hi = lo;
    for (const Vector3f& c : corners)
    {
        const Vector3f p = m.MultiplyPoint3(c);
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
    // AABB takes a centre and half sizes: limits of -1 and 3 on an axis give centre 1 and extent
    // 2.
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

void ExpectBoxNear(const AABB& expected, const AABB& actual)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(expected.m_Center[i], actual.m_Center[i], 1e-4f) << "centre " << i;
        EXPECT_NEAR(expected.m_Extent[i], actual.m_Extent[i], 1e-4f) << "extent " << i;
    }
}

TEST_F(RendererBoundsTest, WorldBoundsFollowRotatedScaledParent)
{
    GameObject& parentGO = MakeObject("Parent");
    GameObject& childGO = MakeObject("Child");
    Transform* parent = parentGO.QueryTransform();
    Transform* child = childGO.QueryTransform();
    ASSERT_TRUE(child->SetParent(parent));
    parent->SetPosition(Vector3f(1, 2, 3));
    parent->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f));
    // An uneven parent scale over a rotated child gives a matrix with shear, so the expected box
    // cannot be had from one rotation and one scale; the full matrix is needed.
    parent->SetLocalScale(Vector3f(2, 1, 0.5f));
    child->SetLocalPosition(Vector3f(1, 0, 0));
    child->SetLocalRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.3f));

    Renderer* r = AddRenderer(childGO);
    ASSERT_NE(nullptr, r);
    // The box is off-centre with three different extents, so a dropped centre or swapped axes
    // would show.
    const AABB local(Vector3f(0.5f, 0, 0), Vector3f(1, 2, 3));
    r->SetLocalAABB(local);

    AABB world;
    GetRendererWorldBounds(r, world);
    ExpectBoxNear(CornerBounds(local, child->GetLocalToWorldMatrix()), world);

    // Moving the parent afterwards moves the bounds: nothing stale is kept.
    parent->SetPosition(Vector3f(-4, 0, 1));
    parent->SetLocalScale(Vector3f(1, 3, 1));
    GetRendererWorldBounds(r, world);
    ExpectBoxNear(CornerBounds(local, child->GetLocalToWorldMatrix()), world);
    const Matrix4x4f expectedWorld = child->GetLocalToWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expectedWorld[i], r->GetWorldMatrix()[i], 1e-5f);

    // In the space of the drawing transform the local bounds come back.
    AABB inTransformSpace;
    // The drawing transform is the child's own here, so its rotation and scale drop out.
    // CornerBounds with the identity matrix just rebuilds the local box.
    EXPECT_TRUE(CalculateRendererLocalBounds(r, inTransformSpace));
    ExpectBoxNear(CornerBounds(local, Matrix4x4f::identity), inTransformSpace);
}

TEST_F(RendererBoundsTest, RefusalsGiveZeroBoxAndFalse)
{
    const AABB junk(Vector3f(7, 7, 7), Vector3f(1, 1, 1));
    // out starts as a box that is not zero and is set back before each call, so a helper that
    // returned without writing it would be caught.
    AABB out = junk;
    GetRendererWorldBounds(nullptr, out);
    EXPECT_EQ(AABB::zero, out);
    out = junk;
    EXPECT_FALSE(CalculateRendererLocalBounds(nullptr, out));
    EXPECT_EQ(AABB::zero, out);

    // Zero extent, even off-centre.
    GameObject& go = MakeObject("Flat");
    Renderer* r = AddRenderer(go);
    // The extent decides the refusal: a centre at x = 3 does not save the box, nor does it survive
    // in the result.
    r->SetLocalAABB(AABB(Vector3f(3, 0, 0), Vector3f(0, 0, 0)));
    out = junk;
    EXPECT_FALSE(CalculateRendererLocalBounds(r, out));
    EXPECT_EQ(AABB::zero, out);

    // A game object without any renderer.
    GameObject& bare = MakeObject("Bare");
    out = junk;
    EXPECT_FALSE(GetLocalBoundsFromRenderer(bare, out));
    EXPECT_EQ(AABB::zero, out);
}

TEST_F(RendererBoundsTest, LocalBoundsFoundThroughDerivedRenderer)
{
    GameObject& go = MakeObject("Skinned");
    go.QueryTransform()->SetLocalScale(Vector3f(3, 3, 3));
    Renderer* r = AddRenderer(go);
    ASSERT_TRUE(r->Is(Renderer::GetTypeStatic()));
    // Asking for the base class must find the derived component, since GetLocalBoundsFromRenderer
    // is given the game object and not the renderer.
    ASSERT_EQ(r, go.QueryComponent<Renderer>());
    const AABB local(Vector3f(0, 1, 0), Vector3f(0.5f, 0.5f, 2));
    static_cast<SkinnedMeshRenderer*>(r)->SetStoredLocalBounds(local);

    AABB out;
    EXPECT_TRUE(GetLocalBoundsFromRenderer(go, out));
    ExpectBoxNear(local, out);
    AABB world;
    r->GetWorldBounds(world);
    // The scale of 3 is absent from the local box but multiplies the world one: centre y is 1 * 3
    // = 3, and the extents are 0.5 * 3 = 1.5 and 2 * 3 = 6.
    ExpectBoxNear(AABB(Vector3f(0, 3, 0), Vector3f(1.5f, 1.5f, 6)), world);
}

TEST_F(RendererBoundsTest, StaticBatchDrawsWithRootOrIdentityTransform)
{
    GameObject& go = MakeObject("Batched");
    go.QueryTransform()->SetPosition(Vector3f(5, 0, 0));
    GameObject& rootGO = MakeObject("BatchRoot");
    rootGO.QueryTransform()->SetPosition(Vector3f(0, 10, 0));
    Renderer* r = AddRenderer(go);
    r->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    EXPECT_EQ(go.QueryTransform(), r->GetTransformForRendering());

    // Batched without a root, the renderer draws with the shared identity transform, so its
    // object's x = 5 drops out and the world box equals the local one.
    r->SetStaticBatchInfo(0, 1);
    Transform* identity = r->GetTransformForRendering();
    ASSERT_NE(nullptr, identity);
    EXPECT_EQ(identity, Renderer::GetIdentityTransform());
    EXPECT_STREQ("InternalIdentityTransform", identity->GetGameObject().GetName());
    AABB world;
    r->GetWorldBounds(world);
    ExpectBoxNear(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), world);

    // The root's y = 10 now places the box, and the object's own x = 5 is still left out.
    r->SetStaticBatchRoot(rootGO.QueryTransform());
    EXPECT_EQ(rootGO.QueryTransform(), r->GetTransformForRendering());
    r->GetWorldBounds(world);
    ExpectBoxNear(AABB(Vector3f(0, 10, 0), Vector3f(1, 1, 1)), world);

    // A dead root falls back to the identity transform again.
    const int32_t rootID = rootGO.GetInstanceID();
    // The id has to be taken before this call, since rootGO is dangling afterwards; the lookup by
    // id then proves the root is gone.
    DestroyObjectImmediate(&rootGO);
    ASSERT_EQ(nullptr, Object::IDToPointer(rootID));
    EXPECT_EQ(Renderer::GetIdentityTransform(), r->GetTransformForRendering());

    r->ClearStaticBatchInfo();
    EXPECT_EQ(go.QueryTransform(), r->GetTransformForRendering());
}

TEST_F(RendererBoundsTest, SortingFingerprintOrdersLayerThenOrder)
{
    // The layer fills the high 16 bits and the order the low 16, each with 0x8000 added so that
    // negative values sort below positive ones in an unsigned comparison. Layer -1 and order -5
    // give 0x7FFF and 0x7FFB.
    EXPECT_EQ(0x80008000u, Renderer::ComputeSortingFingerprint(0, 0));
    EXPECT_EQ(0x7FFF7FFBu, Renderer::ComputeSortingFingerprint(-1, -5));
    // The layer outweighs the order: 0x7FFF8064 is below 0x80007F9C, although order 100 is above
    // -100.
    EXPECT_LT(Renderer::ComputeSortingFingerprint(-1, 100), Renderer::ComputeSortingFingerprint(0, -100));
    EXPECT_LT(Renderer::ComputeSortingFingerprint(0, -1), Renderer::ComputeSortingFingerprint(0, 0));

    GameObject& go = MakeObject("Sorted");
    Renderer* r = AddRenderer(go);
    EXPECT_EQ(0x80008000u, r->GetSortingFingerprint());
    r->SetSortingOrder(-5);
    EXPECT_EQ(0x80007FFBu, r->GetSortingFingerprint());
    EXPECT_EQ(kRendererSkinnedMesh, r->GetRendererType());

    // Reset from context (run when added from code): one material slot, default sorting.
    EXPECT_EQ(1, r->GetMaterialCount());
    // Three slots, and the order of -5 still set from above, make the reset visible; with default
    // values the checks would pass without it.
    r->SetMaterialCount(3);
    r->ResetFromContext();
    EXPECT_EQ(1, r->GetMaterialCount());
    EXPECT_EQ(0x80008000u, r->GetSortingFingerprint());
}
}
