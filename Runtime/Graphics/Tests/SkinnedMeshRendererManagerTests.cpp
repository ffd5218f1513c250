// The skinned renderer manager: bone and skin matrices from its cached bone
// hierarchies agree with the bones' own world matrices while bones move, are
// reparented, reordered or destroyed, and for unregistered renderers; records
// stay correctly chained in their buckets through many registrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRendererManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"


namespace
{
// The tolerance grows with the expected value: 1e-4 around 0, 1e-2 around 99. A failed ASSERT
// leaves this helper but not its caller, so the calling test carries on.
void ExpectMatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, const char* what, uint32_t i)
{
    for (int k = 0; k < 16; ++k)
        ASSERT_NEAR(expected[k], actual[k], 1e-4f * (1.0f + std::fabs(expected[k]))) << what << " " << i << " element " << k;
}

// Gives a repeatable matrix that differs per seed. It mixes translation, a turn about y and uneven
// scale, so that swapping factors in a product changes the result. Seed 1 gives position (1, -0.5,
// 0.25), an angle of 0.7 and scale (1.1, 1, 0.9).
Matrix4x4f TestMatrix(float seed)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(seed, -seed * 0.5f, 0.25f), AxisAngleToQuaternion(Vector3f(0, 1, 0), seed * 0.7f),
        Vector3f(1.0f + seed * 0.1f, 1.0f, 0.9f));
    return m;
}

// Tests build transforms with Make and renderers with AddSkinned, then compare the manager's
// answers with matrices computed from the bones themselves. Between a change and the next
// m_Manager->Update() a renderer is dirty and is answered from its bones directly; after Update it
// is answered from its cached record, if one could be built.
class SkinnedMeshRendererManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
        // The manager is fetched after both initialisation steps and belongs to the engine; the
        // fixture just borrows it, so its state carries over from one test to the next.
        m_Manager = GetSkinnedMeshRendererManager();
        ASSERT_NE(nullptr, m_Manager);
    }
    void TearDown() override
    {
        // Walks backwards so that later objects, such as children and renderers, go before the
        // ones they depend on. Ids are kept instead of pointers because destroying a parent also
        // takes its children: their ids then resolve to null and are skipped.
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        if (m_Manager != nullptr)
        {
            // Runs once the created objects are gone, so a bucket chain broken by unregistration
            // is caught here for every test.
            EXPECT_TRUE(m_Manager->CheckConsistency());
        }
    }
    Transform* Make(const char* name, Transform* parent = nullptr, Vector3f position = Vector3f(0, 0, 0))
    {
        GameObject& go = CreateGameObject(name);
        // Recorded before the parenting below, so the object is cleaned up even if that step
        // fails.
        m_Created.push_back(go.GetInstanceID());
        Transform* t = go.QueryTransform();
        if (parent != nullptr)
        {
            EXPECT_TRUE(t->SetParent(parent, Transform::kLocalPositionStays));
        }
        // Local values are set after parenting and replace whatever SetParent kept, so position is
        // always relative to the parent.
        t->SetLocalPosition(position);
        // The angle depends on position.x, so bones with different x offsets also turn
        // differently. Together with the uneven scale below, chained bones get skewed world
        // matrices, which a cache holding just position, rotation and scale per bone could not
        // reproduce.
        t->SetLocalRotation(AxisAngleToQuaternion(Normalize(Vector3f(0.3f, 1, 0.2f)), 0.2f + position.x));
        t->SetLocalScale(Vector3f(1.1f, 0.9f, 1.0f));
        return t;
    }
    // Returns null after recording a failure. The renderer is a component and dies with its
    // owner's game object, so it is not added to m_Created. An empty bone list is allowed; the
    // skeleton tests use it.
    SkinnedMeshRenderer* AddSkinned(Transform* owner, const std::vector<Transform*>& bones)
    {
        core::string error;
        auto* r = static_cast<SkinnedMeshRenderer*>(
            AddComponent(owner->GetGameObject(), SkinnedMeshRenderer::GetTypeStatic(), nullptr, &error));
        EXPECT_NE(nullptr, r) << error.c_str();
        if (r == nullptr)
            return nullptr;
        SetBones(*r, bones);
        return r;
    }
    static void SetBones(SkinnedMeshRenderer& r, const std::vector<Transform*>& bones)
    {
        std::vector<PPtr<Transform>> refs;
        for (Transform* b : bones)
            refs.push_back(PPtr<Transform>(b));
        // Replaces the whole bone list. Order matters and duplicates are kept: output matrix i
        // belongs to bones[i].
        r.SetBones(refs.data(), uint32_t(refs.size()));
    }
    // The manager's bone and skin matrices against each bone's own world matrix.
    void ExpectMatchesDirect(SkinnedMeshRenderer& r, bool expectedResult = true)
    {
        const uint32_t n = r.GetBoneCount();
        std::vector<Matrix4x4f> bones(n), skins(n), binds(n);
        // Each bone gets a different bind pose, so a result computed with the wrong index cannot
        // match.
        for (uint32_t i = 0; i < n; ++i)
            binds[i] = TestMatrix(float(i) + 1.0f);
        const Matrix4x4f base = TestMatrix(-2.0f);
        // These calls do not say which path answered; the checks hold for the cached record and
        // the direct path alike. Tests tell the two apart with HasRecord.
        EXPECT_EQ(expectedResult, m_Manager->CalculateBoneWorldMatrices(r, bones.data(), n));
        EXPECT_EQ(expectedResult, m_Manager->CalculateSkinMatrices(r, base, binds.data(), skins.data(), n));
        for (uint32_t i = 0; i < n; ++i)
        {
            Transform* bone = r.GetBones()[i].Get();
            // A destroyed bone keeps its slot in the list and resolves to null. Its world matrix
            // is then expected to be identity, even when the call as a whole returns false.
            const Matrix4x4f world = bone != nullptr ? bone->GetLocalToWorldMatrix() : Matrix4x4f::identity;
            ExpectMatrixNear(world, bones[i], "bone", i);
            if (expectedResult) // a failed skin computation leaves its output unspecified
                ExpectMatrixNear(base * world * binds[i], skins[i], "skin", i);
        }
    }
    bool HasRecord(const SkinnedMeshRenderer& r) const
    {
        // The index is -1 while the renderer is unregistered, and it has to be tested first
        // because it is no valid argument for the two manager calls. A record that still exists
        // but is dirty counts as none.
        const int32_t index = r.GetManagerIndex();
        return index != -1 && m_Manager->GetCachedHierarchy(index) != nullptr && !m_Manager->IsDirty(index);
    }

    SkinnedMeshRendererManager* m_Manager = nullptr;
    // Instance ids in order of destruction from back to front; meshes are inserted at the front
    // where they must outlive the renderers that use them.
    std::vector<int32_t> m_Created;
};

// Root -> A -> B -> C, Root -> D; the renderer sits under the root too.
struct Rig
{
    Transform *root, *a, *b, *c, *d, *owner;
};

TEST_F(SkinnedMeshRendererManagerTest, CachedMatricesMatchDirectWhileBonesMove)
{
    Rig rig;
    rig.root = Make("Root", nullptr, Vector3f(1, 2, 3));
    rig.a = Make("A", rig.root, Vector3f(0, 1, 0));
    rig.b = Make("B", rig.a, Vector3f(0.5f, 1, 0));
    rig.c = Make("C", rig.b, Vector3f(0, 1, 0.5f));
    rig.d = Make("D", rig.root, Vector3f(-1, 0, 0));
    rig.owner = Make("Skin", rig.root);
    // The list is deliberately out of hierarchy order and names C twice, so results must be placed
    // by list position and not by depth.
    SkinnedMeshRenderer* r = AddSkinned(rig.owner, {rig.c, rig.a, rig.d, rig.b, rig.c});
    ASSERT_NE(-1, r->GetManagerIndex());
    // Registering alone builds nothing; the renderer waits as dirty until the next Update.
    EXPECT_TRUE(m_Manager->IsDirty(r->GetManagerIndex()));
    ExpectMatchesDirect(*r); // direct path while dirty

    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));
    const CachedBoneHierarchy* record = m_Manager->GetCachedHierarchy(r->GetManagerIndex());
    // Records are keyed by the id of the root's game object, not of its Transform.
    EXPECT_EQ(rig.root->GetGameObjectInstanceID(), record->rootID);
    // Five bone slots make six entries: the repeated C shares one, the root and the result space
    // add one each, and the owner is left out because it is not a bone.
    EXPECT_EQ(6u, record->entryCount); // result space, root, A, B, C, D
    // A parent always comes before its child, which lets world matrices be built in one forward
    // pass. Entry 0 has no parent before it, so the loop starts at 1.
    for (uint32_t e = 1; e < record->entryCount; ++e)
        EXPECT_LT(record->parentEntries[e], e);
    ExpectMatchesDirect(*r);

    // Moving bones and the root changes only values: the record stays and follows.
    rig.root->SetPosition(Vector3f(-3, 0, 1));
    rig.b->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.2f));
    rig.c->SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_TRUE(HasRecord(*r));
    ExpectMatchesDirect(*r);
    // Asking for more bones than the renderer has fails on both paths.
    std::vector<Matrix4x4f> tooMany(6);
    // The renderer has five bones. The buffer has room for six, so the refusal comes from the bone
    // count and not from the output.
    EXPECT_FALSE(m_Manager->CalculateBoneWorldMatrices(*r, tooMany.data(), 6));
}

// Every step follows one pattern: change the hierarchy, see the record become unusable at once and
// without an Update, then rebuild it with Update and compare. The direct path must give right
// answers in between, because callers may ask at that point.
TEST_F(SkinnedMeshRendererManagerTest, StructuralChangesInvalidateAndRebuild)
{
    Transform* root = Make("Root");
    Transform* a = Make("A", root, Vector3f(0, 1, 0));
    Transform* b = Make("B", a, Vector3f(1, 0, 0));
    Transform* c = Make("C", root, Vector3f(0, 0, 1));
    Transform* other = Make("OtherRoot", nullptr, Vector3f(5, 5, 5));
    // The owner stands outside the bones' hierarchy, so invalidation has to come from changes to
    // the bones and not from changes around the renderer.
    Transform* owner = Make("Owner");
    SkinnedMeshRenderer* r = AddSkinned(owner, {a, b, c});
    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));

    // Reparenting a bone inside the hierarchy.
    ASSERT_TRUE(b->SetParent(c));
    EXPECT_FALSE(HasRecord(*r));
    ExpectMatchesDirect(*r);
    m_Manager->Update();
    EXPECT_TRUE(HasRecord(*r));
    ExpectMatchesDirect(*r);

    // Sibling order moves slots.
    c->SetSiblingIndex(0);
    // A and C swap places under the root. No parent changed, but a record that refers to bones by
    // slot would now read the wrong ones.
    EXPECT_FALSE(HasRecord(*r));
    m_Manager->Update();
    ExpectMatchesDirect(*r);

    // The hierarchy growing past its capacity moves every slot.
    for (int i = 0; i < 40; ++i)
        Make("Filler", a);
    // The fillers are not bones of this renderer; growth of the hierarchy that holds its bones is
    // enough to invalidate the record.
    EXPECT_FALSE(HasRecord(*r));
    m_Manager->Update();
    EXPECT_TRUE(HasRecord(*r));
    ExpectMatchesDirect(*r);

    // Bones split over two hierarchies: no record, the direct path keeps answering.
    ASSERT_TRUE(c->SetParent(other));
    EXPECT_FALSE(HasRecord(*r));
    m_Manager->Update();
    EXPECT_FALSE(HasRecord(*r));
    // Update leaves a renderer dirty if it cannot build a record, so it is tried again on each
    // later Update. That is how the record comes back once C has returned to the first root.
    EXPECT_TRUE(m_Manager->IsDirty(r->GetManagerIndex()));
    ExpectMatchesDirect(*r);

    // The whole bone hierarchy moving under another root.
    ASSERT_TRUE(c->SetParent(root));
    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));
    ASSERT_TRUE(root->SetParent(other));
    EXPECT_FALSE(HasRecord(*r));
    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));
    // The record names the topmost transform above the bones. It now has to be the new root,
    // although the parent links among the bones are unchanged.
    EXPECT_EQ(other->GetGameObjectInstanceID(), m_Manager->GetCachedHierarchy(r->GetManagerIndex())->rootID);
    ExpectMatchesDirect(*r);
}

TEST_F(SkinnedMeshRendererManagerTest, DestroyedBonesReadAsIdentity)
{
    Transform* root = Make("Root");
    Transform* a = Make("A", root, Vector3f(0, 1, 0));
    Transform* b = Make("B", a, Vector3f(1, 0, 0));
    Transform* owner = Make("Owner");
    SkinnedMeshRenderer* r = AddSkinned(owner, {a, b});
    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));

    DestroyObjectImmediate(&b->GetGameObject());
    // Slot 1 now resolves to null. The rebuilt record covers A alone, and the second matrix is
    // expected to be identity.
    EXPECT_FALSE(HasRecord(*r));
    ExpectMatchesDirect(*r);
    m_Manager->Update();
    EXPECT_TRUE(HasRecord(*r));
    ExpectMatchesDirect(*r);

    // Destroying the root takes every bone: no bone found, identities and false.
    DestroyObjectImmediate(&root->GetGameObject());
    EXPECT_FALSE(HasRecord(*r));
    m_Manager->Update();
    EXPECT_FALSE(HasRecord(*r));
    // With no living bone left, both calculations return false. The world matrices are still
    // written as identity, which the helper checks; it skips the skin matrices.
    ExpectMatchesDirect(*r, false);
}

TEST_F(SkinnedMeshRendererManagerTest, UnregisteredRendererUsesBonesDirectly)
{
    Transform* root = Make("Root", nullptr, Vector3f(0, 0, 2));
    Transform* a = Make("A", root, Vector3f(0, 1, 0));
    Transform* owner = Make("Owner");
    // The root is itself listed as a bone, after its child.
    SkinnedMeshRenderer* r = AddSkinned(owner, {a, root});
    m_Manager->Update();
    ASSERT_TRUE(HasRecord(*r));
    m_Manager->RemoveRenderer(*r);
    EXPECT_EQ(-1, r->GetManagerIndex());
    // Moved after removal, so a match proves that the matrices come from the live bones and not
    // from the record built earlier.
    a->SetLocalPosition(Vector3f(3, 0, 0));
    ExpectMatchesDirect(*r);
    m_Manager->InvalidateRendererCache(*r); // ignored while unregistered
    EXPECT_EQ(-1, r->GetManagerIndex());

    // Deactivating the game object leaves the manager as well.
    m_Manager->AddRenderer(*r);
    // The renderer is registered again by hand first, so that the -1 below can be put down to the
    // deactivation.
    ASSERT_NE(-1, r->GetManagerIndex());
    owner->GetGameObject().SetActive(false);
    EXPECT_EQ(-1, r->GetManagerIndex());
    owner->GetGameObject().SetActive(true);
    ASSERT_NE(-1, r->GetManagerIndex());
    // Reactivating registers the renderer anew, and its old record does not come back: an Update
    // is needed first.
    m_Manager->Update();
    EXPECT_TRUE(HasRecord(*r));
    ExpectMatchesDirect(*r);
}

// A skin matrix here is inverse(root bone world) x bone world x bind pose. For bone A, which is
// also the root bone, the first two factors cancel and the result is its bind pose. The renderer
// sits on Root instead, so using its own transform by mistake would show.
TEST_F(SkinnedMeshRendererManagerTest, SkinningUsesBindPosesInRootBoneSpace)
{
    Transform* root = Make("Root", nullptr, Vector3f(2, 0, 0));
    Transform* a = Make("A", root, Vector3f(0, 1, 0));
    Transform* b = Make("B", a, Vector3f(0, 1, 0));
    SkinnedMeshRenderer* r = AddSkinned(root, {a, b});
    r->SetRootBone(a);
    Mesh* mesh = Object::Produce<Mesh>();
    // Inserted at the front because TearDown runs from the back: the mesh is then destroyed after
    // the renderer that refers to it.
    m_Created.insert(m_Created.begin(), mesh->GetInstanceID());
    const Matrix4x4f binds[2] = {TestMatrix(0.5f), TestMatrix(1.5f)};
    mesh->SetBindPoses(binds, 2);
    EXPECT_FALSE(r->PrepareSkinning()); // no mesh yet
    r->SetMesh(mesh);
    m_Manager->Update();
    ASSERT_TRUE(r->PrepareSkinning());
    ASSERT_EQ(2u, r->GetSkinMatrices().size());
    for (uint32_t i = 0; i < 2; ++i)
    {
        Transform* bone = i == 0 ? a : b;
        ExpectMatrixNear(a->GetWorldToLocalMatrix() * bone->GetLocalToWorldMatrix() * binds[i], r->GetSkinMatrices()[i],
            "skin", i);
    }
    // Drops both the computed matrices and the manager's record.
    r->ReleaseSkinningData();
    EXPECT_TRUE(r->GetSkinMatrices().empty());
    EXPECT_FALSE(HasRecord(*r));
}

// The renderer draws its own copy of the mesh deformed by the bones, in the
// root bone's space and with the root bone's world matrix: positions and
// normals blended by the influences the quality setting keeps (the first one,
// the first two renormalised, all four). The mesh itself is left as it was; a
// vertex naming a bone without a bind pose draws nothing and says why.
TEST_F(SkinnedMeshRendererManagerTest, ItsRenderNodeDrawsTheMeshDeformedByItsBones)
{
    // The drawn copy's buffers live on a recording device; they go with the renderer before it.
    struct Device
    {
        // The device is declared before the objects that create buffers on it and is a local of
        // the test, so it is gone before TearDown runs. The test therefore destroys its renderer
        // and mesh itself at the end.
        GfxDeviceRecording device;
        Device()
        {
            SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
            SetMainGfxDevice(&device);
            SetApiGfxDevice(&device);
            SetTextureGfxDevice(&device);
        }
        ~Device()
        {
            // The globals are cleared in the destructor body, before the device member itself is
            // destroyed, so they never point at a dead device.
            SetTextureGfxDevice(nullptr);
            SetMainGfxDevice(nullptr);
            SetApiGfxDevice(nullptr);
        }
    } device;
    Transform* root = Make("Root", nullptr, Vector3f(2, 0, 0));
    Transform* a = Make("A", root, Vector3f(0, 1, 0));
    Transform* b = Make("B", a, Vector3f(0, 1, 0));
    Transform* c = Make("C", b, Vector3f(0.5f, 1, 0));
    SkinnedMeshRenderer* r = AddSkinned(root, {a, b, c});
    ASSERT_NE(nullptr, r);
    r->SetRootBone(a);
    Mesh* mesh = Object::Produce<Mesh>();
    m_Created.insert(m_Created.begin(), mesh->GetInstanceID());
    const Vector3f positions[3] = {Vector3f(0, 0.5f, 0), Vector3f(0.2f, 1.5f, -0.1f), Vector3f(0.4f, 2.5f, 0.3f)};
    const Vector3f normals[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0.6f, 0.8f)};
    mesh->SetVertices(positions, 3);
    mesh->SetNormals(normals, 3);
    const uint32_t triangle[3] = {0, 1, 2};
    mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles, true, 0);
    // Zero-initialised, so the fourth influence, which the loops below do not set, has weight 0.
    BoneWeights4 weights[3] = {};
    // Vertex 1 has its smaller weight first, so keeping the first influence differs from keeping
    // the strongest one. For vertex 2 the first two are renormalised by 0.5 + 0.3 = 0.8, giving
    // 0.625 and 0.375.
    const float w[3][3] = {{1.0f, 0, 0}, {0.25f, 0.75f, 0}, {0.5f, 0.3f, 0.2f}};
    // Vertex 2 names its bones in reverse, so an influence index used as a bone index would be
    // noticed.
    const int32_t bone[3][3] = {{0, 0, 0}, {0, 1, 0}, {2, 1, 0}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k)
        {
            weights[v].weight[k] = w[v][k];
            weights[v].boneIndex[k] = bone[v][k];
        }
    mesh->SetBoneWeights(weights, 3);
    const Matrix4x4f binds[3] = {TestMatrix(0.5f), TestMatrix(1.5f), TestMatrix(-0.7f)};
    mesh->SetBindPoses(binds, 3);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    r->SetMesh(mesh);
    // Turning B after the setup also moves its child C, so the pose is no simple offset of the
    // bones.
    b->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.6f));

    const struct
    {
        int32_t quality;
        int influences;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}};
    for (const auto& test : cases)
    {
        // The same renderer is reused for each quality, so a skinned mesh left over from the
        // previous pass would fail the comparison.
        r->SetQuality(test.quality);
        RenderNodeQueue queue(kMemTempAlloc);
        // The node has to exist before it is filled. FillRenderNode returns the node's index on
        // success, 0 here, and -1 if there is nothing to draw.
        queue.ResizeNodes(1);
        RenderNodeFillArgs args;
        args.nodeIndex = 0;
        ASSERT_TRUE(r->SkinOnCPU()) << "quality " << test.quality;
        ASSERT_EQ(0, r->FillRenderNode(queue, args)) << "quality " << test.quality;
        const RenderNode& node = queue.GetNode(0);
        // The vertices are in the space of root bone A, so the node must carry A's world matrix
        // and not that of Root, where the renderer sits.
        ExpectMatrixNear(a->GetLocalToWorldMatrix(), node.worldMatrix, "world", uint32_t(test.quality));
        EXPECT_NE(nullptr, node.drawCallback);
        Mesh* skinned = r->GetSkinnedMesh();
        ASSERT_NE(nullptr, skinned);
        ASSERT_EQ(3u, skinned->GetVertexCount());
        Vector3f drawn[3];
        skinned->GetVertices(drawn);
        const StridedChannel drawnNormals = skinned->GetNormalChannel();
        ASSERT_NE(nullptr, drawnNormals.data);
        for (int v = 0; v < 3; ++v)
        {
            // The fourth weight is always 0 in this data, so quality 4 can be computed from three
            // influences.
            const int kept = std::min(test.influences, 3);
            float total = 0.0f;
            for (int k = 0; k < kept; ++k)
                total += w[v][k];
            Vector3f p(0, 0, 0), n(0, 0, 0);
            for (int k = 0; k < kept; ++k)
            {
                Transform* t = bone[v][k] == 0 ? a : bone[v][k] == 1 ? b : c;
                const Matrix4x4f skin = a->GetWorldToLocalMatrix() * t->GetLocalToWorldMatrix() * binds[bone[v][k]];
                // A single influence counts in full whatever its stored weight: at quality 1,
                // vertex 1 follows bone 0 completely although its weight there is 0.25.
                const float weight = kept == 1 ? 1.0f : w[v][k] / total;
                if (w[v][k] == 0.0f)
                    continue;
                p += skin.MultiplyPoint3(positions[v]) * weight;
                // Normals are blended by the skin matrix itself and not renormalised afterwards;
                // the drawn normals are compared as this plain weighted sum.
                n += skin.MultiplyVector3(normals[v]) * weight;
            }
            Vector3f normal;
            // Normals sit in the vertex data at the channel's stride, so each is copied out from v
            // x stride instead of being read as a packed array.
            std::memcpy(&normal, drawnNormals.data + size_t(v) * drawnNormals.stride, sizeof normal);
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_NEAR(p[i], drawn[v][i], 1e-4f) << "quality " << test.quality << " vertex " << v;
                EXPECT_NEAR(n[i], normal[i], 1e-4f) << "quality " << test.quality << " normal " << v;
            }
        }
        queue.Clear(false);
    }
    Vector3f kept[3];
    mesh->GetVertices(kept);
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(positions[v], kept[v]);

    // There are three bind poses, so index 3 is the first invalid one. It is given to an influence
    // of weight 0.75, and quality is still 4 from the last case, so that influence is in use.
    weights[1].boneIndex[1] = 3;
    mesh->SetBoneWeights(weights, 3);
    TestLogCapture log;
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(1);
    RenderNodeFillArgs args;
    args.nodeIndex = 0;
    EXPECT_EQ(-1, r->FillRenderNode(queue, args));
    EXPECT_TRUE(log.Contains("names a bone without a bind pose"));
    // Destroyed here, while the recording device still exists, and the renderer before its mesh.
    // TearDown later finds that the mesh's id resolves to null.
    DestroyObjectImmediate(r);
    DestroyObjectImmediate(mesh);
}

// The hook is a plain function pointer with no user data, so its results are kept in statics. They
// outlive a test, hence the reset of calls before use.
struct HookLog
{
    static inline int calls = 0;
    static inline uint32_t lastCount = 0;
    static void Hook(const SkinMatricesRequest& request)
    {
        ++calls;
        lastCount = request.count;
        // Each output matrix is made from the requested skeleton index and not from its position,
        // so the test can tell whether the bound indices arrived in order.
        for (uint32_t i = 0; i < request.count; ++i)
            request.output[i] = TestMatrix(float(request.skeletonBoneIndices[i]));
    }
};

TEST_F(SkinnedMeshRendererManagerTest, SkeletonWithoutTransformsGoesThroughHook)
{
    Transform* owner = Make("Owner");
    SkinnedMeshRenderer* r = AddSkinned(owner, {});
    // Arbitrary, non-consecutive indices: out[1] must come from 7, which neither position 1 nor a
    // running count would give.
    const int32_t skeleton[3] = {4, 7, 9};
    r->BindSkeletonBones(skeleton, 3, 0);
    alignas(16) Matrix4x4f out[3];
    // The animation module installs its hook while it runs: start from none.
    const SkinMatricesHook previous = GetSkinMatricesHook();
    SetSkinMatricesHook(nullptr);
    EXPECT_FALSE(m_Manager->CalculateBoneWorldMatrices(*r, out, 3)); // no hook installed

    SetSkinMatricesHook(&HookLog::Hook);
    HookLog::calls = 0;
    EXPECT_TRUE(m_Manager->CalculateBoneWorldMatrices(*r, out, 3));
    // One call covers all three matrices, not one call per bone.
    EXPECT_EQ(1, HookLog::calls);
    ExpectMatrixNear(TestMatrix(7.0f), out[1], "hook", 1);
    // More matrices than bound skeleton bones is refused, not read past the end.
    Matrix4x4f tooMany[4];
    EXPECT_FALSE(m_Manager->CalculateBoneWorldMatrices(*r, tooMany, 4));
    // The count is still 1, so the request was turned down before it reached the hook.
    EXPECT_EQ(1, HookLog::calls);
    m_Manager->Update();
    // A record is built from Transform bones; this renderer has none, so Update creates nothing.
    EXPECT_FALSE(HasRecord(*r));
    // Puts back the module's own hook. No check between its removal and this line returns from the
    // test, so it is reached even after a failure.
    SetSkinMatricesHook(previous);
}

TEST_F(SkinnedMeshRendererManagerTest, BucketChainsStayConsistentThroughChurn)
{
    // Several roots, each with a bone, and many renderers without game objects.
    std::vector<Transform*> roots, bones;
    for (int i = 0; i < 6; ++i)
    {
        roots.push_back(Make("Root", nullptr, Vector3f(float(i), 0, 0)));
        bones.push_back(Make("Bone", roots.back(), Vector3f(0, 1, 0)));
    }
    std::vector<SkinnedMeshRenderer*> renderers;
    for (int i = 0; i < 200; ++i)
    {
        SkinnedMeshRenderer* r = Object::Produce<SkinnedMeshRenderer>();
        m_Created.push_back(r->GetInstanceID());
        // Renderer i uses root i % 6 and its bone. With 200 renderers each root is shared by 33 or
        // 34, so records pile up in the same buckets.
        SetBones(*r, {bones[size_t(i) % bones.size()], roots[size_t(i) % roots.size()]});
        renderers.push_back(r);
    }
    // The seed is fixed, so a failing step number can be reproduced.
    uint32_t seed = 12345;
    // A linear congruential generator modulo 2^32. Its low bits repeat after very few steps, and
    // the lowest two, which % 4 uses, would cycle every four draws; the shift drops them. The
    // comma operator makes the shifted value the result.
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int step = 0; step < 600; ++step)
    {
        SkinnedMeshRenderer& r = *renderers[next() % renderers.size()];
        // The action is picked without regard to the renderer's state, so adding a registered
        // renderer or removing an unregistered one has to leave the chains intact too.
        switch (next() % 4)
        {
            case 0: m_Manager->AddRenderer(r); break;
            case 1: m_Manager->RemoveRenderer(r); break;
            case 2: m_Manager->InvalidateRendererCache(r); break;
            default: m_Manager->Update(); break;
        }
        ASSERT_TRUE(m_Manager->CheckConsistency()) << "step " << step;
    }
    // Some of these are still registered from the loop above; adding them again must not create a
    // second record.
    for (SkinnedMeshRenderer* r : renderers)
        m_Manager->AddRenderer(*r);
    m_Manager->Update();
    ASSERT_TRUE(m_Manager->CheckConsistency());
    EXPECT_EQ(0u, m_Manager->GetDirtyCount());

    // Records sharing a root keep its interest until the last one leaves.
    std::vector<SkinnedMeshRenderer*> ofRoot0;
    // A stride of six, the number of roots, selects the renderers that use root 0: 0, 6, 12 and so
    // on up to 198.
    for (size_t i = 0; i < renderers.size(); i += roots.size())
        ofRoot0.push_back(renderers[i]);
    // Stops one short, so that a single renderer is left on root 0.
    for (size_t i = 0; i + 1 < ofRoot0.size(); ++i)
        m_Manager->RemoveRenderer(*ofRoot0[i]);
    SkinnedMeshRenderer* last = ofRoot0.back();
    ASSERT_TRUE(HasRecord(*last));
    // The new child is not a bone of any renderer. It changes the hierarchy below root 0, which
    // the last remaining record must still be told about.
    Make("NewChild", roots[0]);
    EXPECT_FALSE(HasRecord(*last));
    EXPECT_TRUE(HasRecord(*renderers[1])); // another root is untouched
    ASSERT_TRUE(m_Manager->CheckConsistency());

    // Destroying the renderers unregisters them.
    for (SkinnedMeshRenderer* r : renderers)
        DestroyObjectImmediate(r);
    ASSERT_TRUE(m_Manager->CheckConsistency());
    // Destroyed renderers must leave the dirty list as well; an entry left behind would make a
    // later Update touch a dead object.
    EXPECT_EQ(0u, m_Manager->GetDirtyCount());
}
}

namespace
{
// An animation module whose animators all share one skeleton of named bones.
struct SkeletonAnimation final : IAnimation
{
    std::vector<uint32_t> skeleton;
    std::vector<uint32_t> asked;
    void RegisterAnimationBinding(const TypeRecord*, int32_t, IAnimationBinding*) override {}
    void UnregisterAnimationBinding(int32_t, IAnimationBinding*) override {}
    bool GetSkeletonIndicesFromHashes(Sedge::Component&, const uint32_t* hashes, uint32_t count,
        int32_t* output) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            asked.push_back(hashes[i]);
            auto it = std::find(skeleton.begin(), skeleton.end(), hashes[i]);
            // Stops at the first unknown hash. Outputs before it have already been written, so
            // after false the array holds a partial result and must not be used.
            if (it == skeleton.end())
                return false;
            output[i] = int32_t(it - skeleton.begin());
        }
        return true;
    }
};

uint32_t Hash(const char* text) { return Crc32Compute(text, strlen(text)); }

// The test below checks the indices in the job data and not these matrices, so identity is enough.
void IdentityMatrices(const SkinMatricesJobData& data)
{
    for (uint32_t i = 0; i < data.count; ++i)
        data.output[i].SetIdentity();
}
}

TEST_F(SkinnedMeshRendererManagerTest, BonesBindToTheAnimatorAboveByNameHashes)
{
    SkeletonAnimation animation;
    // Positions matter: Hips is 0, Body/Skin 1, Spine 2 and Head 3, and the indices expected below
    // are these.
    animation.skeleton = {Hash("Hips"), Hash("Body/Skin"), Hash("Spine"), Hash("Head")};
    struct Installed
    {
        // The member initialiser runs before the constructor body, so it captures the interface
        // that was installed before. The object is declared after animation and is therefore
        // destroyed first, so the global never points at a dead animation.
        IAnimation* previous = GetAnimationInterface();
        explicit Installed(IAnimation* a) { SetAnimationInterface(a); SetSkinMatricesHook(&IdentityMatrices); }
        ~Installed() { SetSkinMatricesHook(nullptr); SetAnimationInterface(previous); }
    } installed(&animation);
    gfxtest::ConsoleCapture console;

    Transform* rig = Make("Rig");
    Transform* body = Make("Body", rig);
    Transform* skin = Make("Skin", body);
    SkinnedMeshRenderer* r = AddSkinned(skin, {});
    Mesh* mesh = Object::Produce<Mesh>();
    m_Created.push_back(mesh->GetInstanceID());
    mesh->Reset();
    const Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindPoses(poses, 2);
    const uint32_t oneHash[1] = {Hash("Spine")};
    mesh->SetBoneNameHashes(oneHash, 1);
    r->SetMesh(mesh);
    alignas(16) Matrix4x4f out[2];

    // No animator above: nothing is bound.
    r->BindBonesToAnimator();
    EXPECT_EQ(nullptr, r->GetBoundAnimator());
    EXPECT_EQ(nullptr, r->PrepareSkinMatricesJobData(out, 2));

    core::string error;
    Sedge::Component* animator =
        AddComponent(rig->GetGameObject(), Animator::GetTypeStatic(), nullptr, &error);
    ASSERT_NE(nullptr, animator) << error.c_str();

    // One hash for two bind poses is refused with the mesh named.
    r->BindBonesToAnimator();
    EXPECT_TRUE(console.Contains("Bones do not match bindpose."));
    EXPECT_EQ(nullptr, r->GetBoundAnimator());

    // Without a root-bone hash the root is found by the path below the animator.
    const uint32_t hashes[2] = {Hash("Head"), Hash("Spine")};
    mesh->SetBoneNameHashes(hashes, 2);
    // Nothing was bound explicitly after the hashes changed, so this call has to bind on demand. A
    // non-null result belongs to the caller until it is passed to ReleaseSkinMatricesJobData.
    SkinMatricesJobData* data = r->PrepareSkinMatricesJobData(out, 2);  // binds first
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(animator, data->animator);
    EXPECT_EQ(rig, data->animatorTransform);
    // The renderer's path from the animator down is Body/Skin, whose hash is at position 1.
    EXPECT_EQ(1, data->rootBoneIndex);
    // Indices follow the order of the mesh's hashes, Head then Spine, and so give 3 and 2, not
    // skeleton order.
    EXPECT_EQ(3, data->skeletonBoneIndices[0]);
    EXPECT_EQ(2, data->skeletonBoneIndices[1]);
    // The root is looked up before the bones.
    EXPECT_EQ(Hash("Body/Skin"), animation.asked.front());
    SkinnedMeshRenderer::ReleaseSkinMatricesJobData(data);

    // A changed skeleton unbinds; the next request binds again, now by the stored root hash.
    mesh->SetRootBoneNameHash(Hash("Hips"));
    InvokeEventCallbacks(animator, kAnimatorSkeletonChangedEvent);
    EXPECT_EQ(nullptr, r->GetBoundAnimator());
    data = r->PrepareSkinMatricesJobData(out, 2);
    ASSERT_NE(nullptr, data);
    // The stored root hash takes precedence over the path: Hips at 0 replaces Body/Skin at 1.
    EXPECT_EQ(0, data->rootBoneIndex);
    SkinnedMeshRenderer::ReleaseSkinMatricesJobData(data);

    // A bone the skeleton lacks leaves the animator bound with no bones.
    const uint32_t unknown[2] = {Hash("Head"), Hash("Tail")};
    mesh->SetBoneNameHashes(unknown, 2);
    // Head would be found, but Tail is not, and the bones are dropped as a whole instead of being
    // bound in part.
    r->BindBonesToAnimator();
    EXPECT_EQ(animator, r->GetBoundAnimator());
    EXPECT_EQ(0u, r->GetSkinningSourceBoneCount());
    EXPECT_EQ(nullptr, r->PrepareSkinMatricesJobData(out, 2));

    // Destroying the animator never leaves the renderer pointing at it.
    mesh->SetBoneNameHashes(hashes, 2);
    r->BindBonesToAnimator();
    ASSERT_EQ(animator, r->GetBoundAnimator());
    // Destroys the component alone; its game object and the renderer below live on, so the
    // renderer has to clear its pointer itself.
    DestroyObjectImmediate(animator);
    EXPECT_EQ(nullptr, r->GetBoundAnimator());
}
