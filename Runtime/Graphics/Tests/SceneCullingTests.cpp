// The renderer scene (swap-remove, deferred changes, visibility bytes), the
// scene-node filters against a plain scalar reference, scene culling on the job
// system, and render-node preparation giving the same queue with and without
// job workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Fills a renderer scene with quads or random boxes, runs the culling stages over it and checks
// the lists, flags and nodes that come out. Object notes the IDs of new game objects for the
// fixture, Quad makes the shared mesh, and MeshObject joins both into a renderer that enters the
// engine's scene by itself. Control in the larger tests runs from culling parameters to index
// lists to render nodes. The scene is locked while culling uses its arrays, and changes made
// meanwhile wait for ProcessPending. That scene, the job queue and the time source are shared by
// the process, so tests compare counts with a baseline, use layers of their own or put things
// back.
struct SceneTest : texturetest::TextureDeviceTest
{
    GameObject& Object(std::initializer_list<const char*> components, const char* name = "Piece")
    {
        // CreateGameObject takes a pointer and a count, so the names are gathered in a vector
        // first.
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        created.push_back(go.GetInstanceID());
        return go;
    }
    // A flat square from -1 to 1 in x and y at z = 0. Its bounds have the extent (1, 1, 0), which
    // the clone test relies on.
    Mesh* Quad()
    {
        Mesh* mesh = Make<Mesh>();
        const Vector3f positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    }
    MeshRenderer* MeshObject(Mesh* mesh, const Vector3f& position)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
        // One slot with no material in it: the renderer still yields a node with one material
        // entry, that of the empty slot.
        renderer->SetMaterialCount(1);
        return renderer;
    }
};

// Runs `body` with no job queue (jobs run at once) and then with `workers` workers.
template<class Body>
void WithWorkerCounts(std::initializer_list<int> counts, Body body)
{
    // The queue lives just as long as one call of the body, so the body has to complete the jobs
    // it schedules before it returns.
    for (int workers : counts)
    {
        if (workers > 0)
            CreateJobQueue("Job", "Worker", workers);
        body(workers);
        if (workers > 0)
            DestroyJobQueue();
    }
}

// Six planes of an axis-aligned box [-h, h]^3, pointing inwards.
void BoxPlanes(float h, Plane* planes)
{
    const Vector3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
    {
        // A point is inside when normal · point + distance is not negative. With h = 20 the two x
        // planes read x + 20 >= 0 and -x + 20 >= 0.
        planes[a * 2] = Plane(axes[a], h);
        planes[a * 2 + 1] = Plane(-axes[a], h);
    }
}
} // namespace

// Removal keeps the array dense by moving the last entry into the gap. The moved renderer's
// handle, its node and its bounds have to change together, or its next removal would hit the wrong
// entry.
TEST_F(SceneTest, RemovingAHandleMovesTheLastEntryIntoItsPlace)
{
    Mesh* mesh = Quad();
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; ++i)
    {
        renderers.push_back(MeshObject(mesh, Vector3f(float(i), 0, 0)));
        renderers.back()->SetEnabled(false);  // out of the engine's scene: this test keeps its own
    }
    struct Case
    {
        SceneHandle removed;
        bool valid;
        int movedFrom;  // index of the renderer now at `removed`, -1 none
        uint32_t countAfter;
    };
    const Case cases[] = {
        {3, true, 9, 9},     // handle 3 of 10 takes entry 9
        {9, true, -1, 9},    // the last entry just goes
        {0, true, 9, 9},
        {-1, false, -1, 10},  // "Invalid SceneHandle"
        {10, false, -1, 10},
    };
    for (const Case& c : cases)
    {
        RendererScene scene;
        // AddRenderer returns the handle, and storing it in the renderer is the caller's work. Ten
        // additions to an empty scene give the handles 0 to 9.
        for (MeshRenderer* r : renderers)
            r->SetSceneHandle(scene.AddRenderer(r));
        // The centre's x is the index of the entry, so bounds that have moved can be recognized.
        for (uint32_t i = 0; i < 10; ++i)
            scene.GetBounds(SceneHandle(i)) = AABB(Vector3f(float(i), 0, 0), Vector3f(1, 1, 1));
        gameobject_test::LogCapture log;
        Renderer* removed = scene.RemoveRenderer(c.removed);
        EXPECT_EQ(c.countAfter, scene.GetCount()) << c.removed;
        if (!c.valid)
        {
            EXPECT_EQ(nullptr, removed);
            EXPECT_TRUE(log.Contains("Invalid SceneHandle"));
            continue;
        }
        EXPECT_EQ(renderers[size_t(c.removed)], removed);
        // After handle 3 of 10 is removed, renderer 9 sits at 3, knows its handle as 3, and the
        // bounds there have centre 9.
        if (c.movedFrom >= 0)
        {
            EXPECT_EQ(renderers[size_t(c.movedFrom)], scene.GetNode(c.removed).renderer);
            EXPECT_EQ(c.removed, renderers[size_t(c.movedFrom)]->GetSceneHandle());
            EXPECT_EQ(float(c.movedFrom), scene.GetBounds(c.removed).m_Center.x);
        }
    }
    // The local scenes are gone by now. Left as they are, the handles would make the renderers
    // look like members of a scene.
    for (MeshRenderer* r : renderers)
        r->SetSceneHandle(kInvalidSceneHandle);
}

TEST_F(SceneTest, RenderersJoinTheSceneAndChangesWhileLockedWaitForTheUnlock)
{
    // This is the engine's own scene, which may hold other renderers, so sizes are compared with
    // the count taken below.
    RendererScene& scene = GetRendererScene();
    MeshRenderer* renderer = MeshObject(Quad(), Vector3f(4, 0, 0));
    ASSERT_TRUE(renderer->IsInScene());
    const uint32_t count = scene.GetCount();
    // The transform update writes the scene's bounds entry.
    RendererUpdateContext context;
    // The bounds are written to the scene named in the context, so it has to be set before the
    // update.
    context.scene = &scene;
    GetRendererUpdateManager().UpdateAll(context);
    EXPECT_FLOAT_EQ(4.0f, scene.GetBounds(renderer->GetSceneHandle()).m_Center.x);
    renderer->GetGameObject().QueryTransform()->SetPosition(Vector3f(6, 0, 0));
    GetRendererUpdateManager().UpdateAll(context);
    EXPECT_FLOAT_EQ(6.0f, scene.GetBounds(renderer->GetSceneHandle()).m_Center.x);

    // Disabled and re-enabled while locked: one removal, one addition that is not fresh.
    scene.SetLocked(true);
    // The arrays must not change while locked. The renderer counts as out at once, but its entry
    // stays, so the count is the same.
    renderer->SetEnabled(false);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(count, scene.GetCount());
    renderer->SetEnabled(true);
    // The addition is queued too, so the renderer is still without a place although it is enabled.
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(1u, scene.GetPendingAdditionCount());
    EXPECT_EQ(1u, scene.GetPendingRemovalCount());
    scene.SetLocked(false);
    // Applies the waiting removal and addition. It comes after the unlock, because the changes
    // were held back by the lock.
    scene.ProcessPending();
    ASSERT_TRUE(renderer->IsInScene());
    EXPECT_EQ(count, scene.GetCount());
    // Counts the entries that name this renderer: the old one must be gone and the new one there
    // once.
    int entries = 0;
    for (uint32_t i = 0; i < scene.GetCount(); ++i)
        entries += scene.GetNode(SceneHandle(i)).renderer == renderer ? 1 : 0;
    EXPECT_EQ(1, entries);
    EXPECT_EQ(renderer, scene.GetNode(renderer->GetSceneHandle()).renderer);

    // A deactivated game object takes its renderer out; activation brings it back.
    renderer->GetGameObject().SetActive(false);
    EXPECT_FALSE(renderer->IsInScene());
    EXPECT_EQ(count - 1, scene.GetCount());
    renderer->GetGameObject().SetActive(true);
    EXPECT_TRUE(renderer->IsInScene());
    EXPECT_EQ(count, scene.GetCount());

    // Destroyed while locked: the entry stays marked until the unlock.
    scene.SetLocked(true);
    // The handle is read now, because the renderer is destroyed on the next line and must not be
    // touched after it.
    const SceneHandle handle = renderer->GetSceneHandle();
    DestroyObjectImmediate(&renderer->GetGameObject());
    // The node stays in the array, so this flag is what tells the filters to pass over it.
    EXPECT_NE(0u, scene.GetNode(handle).flags & kSceneNodeRemovalPending);
    scene.SetLocked(false);
    scene.ProcessPending();
    EXPECT_EQ(count - 1, scene.GetCount());
}

TEST_F(SceneTest, ClonedMeshRendererHasItsMeshBoundsAtItsPlaceWhenQueriedAndWhenCulled)
{
    // The clone's renderer joins the scene before its filter hands it the mesh.
    RendererScene& scene = GetRendererScene();
    MeshRenderer* source = MeshObject(Quad(), Vector3f(4, 0, 0));
    ::Object* result = InstantiateObject(source->GetGameObject(), Vector3f(10, 2, 0), Quaternionf::identity());
    ASSERT_NE(result, nullptr);
    GameObject& clone = *static_cast<GameObject*>(result);
    // Cloning does not go through the fixture's helpers, so the ID is noted by hand.
    created.push_back(clone.GetInstanceID());
    MeshRenderer* renderer = clone.QueryComponent<MeshRenderer>();
    ASSERT_TRUE(renderer != nullptr && renderer->IsInScene());

    // The centre is the clone's own position, not the source's, and the flat quad has no extent in
    // z.
    const AABB expected(Vector3f(10, 2, 0), Vector3f(1, 1, 0));
    EXPECT_EQ(expected, renderer->GetWorldAABB()) << "a bounds query right away";
    // The update that runs before every cull writes the scene's entry.
    RendererUpdateContext context;
    context.scene = &scene;
    GetRendererUpdateManager().UpdateAll(context);
    EXPECT_EQ(expected, scene.GetBounds(renderer->GetSceneHandle()));
    EXPECT_EQ(clone.QueryTransform()->GetLocalToWorldMatrix(), renderer->GetTransformInfo().worldMatrix);
    // With equal matrices the new renderer shows no motion in its first frame, although the source
    // stands elsewhere.
    EXPECT_EQ(renderer->GetTransformInfo().worldMatrix, renderer->GetTransformInfo().prevWorldMatrix)
        << "new to the scene: not moved";
}

// Seeing a renderer sets the bit for this frame. The end of the frame turns it into the bit for
// the last frame and drops the note that the message was sent. A renderer with neither bit left is
// invisible, so one frame without being seen is enough.
TEST_F(SceneTest, VisibilityBytesFollowTheFrames)
{
    RendererScene& scene = GetRendererScene();
    MeshRenderer* renderer = MeshObject(Quad(), Vector3f(0, 0, 0));
    const SceneHandle handle = renderer->GetSceneHandle();
    CullingOutput output;
    // The first list is empty and the second has room for the whole scene. The culling result is
    // then written by hand: one index, the renderer's handle.
    const RendererListEntry lists[2] = {{}, {nullptr, nullptr, scene.GetCount()}};
    AllocateIndexListsForRendererLists(lists, 2, output);
    output.lists[1].indices[0] = handle;
    output.lists[1].size = 1;

    // Frame 1: seen by two cameras, one "OnBecameVisible".
    scene.OnCullingVisibility(output);
    EXPECT_TRUE(renderer->IsVisibleInScene());
    EXPECT_EQ(kSceneVisibleThisFrame | kSceneBecameVisibleSent, scene.GetVisibility(handle));
    // A second camera in the same frame leaves the byte as it was.
    scene.OnCullingVisibility(output);
    EXPECT_EQ(kSceneVisibleThisFrame | kSceneBecameVisibleSent, scene.GetVisibility(handle));
    scene.EndFrameVisibility();
    EXPECT_EQ(kSceneVisibleLastFrame, scene.GetVisibility(handle));
    // Frame 2: seen again, no message; frame 3: not seen, invisible at its end.
    scene.OnCullingVisibility(output);
    EXPECT_EQ(kSceneVisibleThisFrame | kSceneVisibleLastFrame, scene.GetVisibility(handle));
    scene.EndFrameVisibility();
    EXPECT_TRUE(renderer->IsVisibleInScene());
    // Frame 3: nothing saw the renderer, so this clears the bit for the last frame and the
    // renderer becomes invisible.
    scene.EndFrameVisibility();
    EXPECT_FALSE(renderer->IsVisibleInScene());
    EXPECT_EQ(0, scene.GetVisibility(handle));
    FreeCullingOutput(output);
}

namespace
{
// The vectors for nodes and bounds run in parallel, by index. lod points into lodMasks, so that
// vector must not be resized, and a copy of this struct would still point into the original. A
// fixed seed gives the same scene in each run of a build.
struct RandomScene
{
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<uint8_t> lodMasks;
    LODDataArray lod;

    RandomScene(uint32_t count, uint32_t seed, BaseRenderer* renderer)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-60.0f, 60.0f);
        std::uniform_real_distribution<float> ext(0.0f, 4.0f);
        // Eight masks, because the LOD index drawn below lies between 0 and 7.
        lodMasks.resize(8);
        for (uint8_t& m : lodMasks)
            m = uint8_t(rng() & 0xFF);
        lod.masks = lodMasks.data();
        lod.count = uint32_t(lodMasks.size());
        for (uint32_t i = 0; i < count; ++i)
        {
            SceneNode node;
            // About one node in 16 has no renderer and has to be skipped.
            node.renderer = (rng() % 16) == 0 ? nullptr : renderer;
            node.layer = int32_t(rng() % 32);
            node.lodMask = uint8_t(rng() & 0xFF);
            // One word holds three things: an LOD index in the low bits, for about a quarter of
            // the nodes, a shadow mode from 0 to 3, and now and then the mark of a waiting
            // removal.
            node.flags = ((rng() % 4) == 0 ? rng() % 8 : 0u) | (uint32_t(rng() % 4) << kSceneNodeShadowCastingShift) |
                         ((rng() % 20) == 0 ? kSceneNodeRemovalPending : 0u);
            nodes.push_back(node);
            bounds.push_back(AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng))));
        }
    }
};

// The reference: every test written out plainly, one plane at a time.
bool ReferenceVisible(const SceneNode& n, const AABB& b, const SceneCullingParameters& p, const LODDataArray& lod)
{
    // The tests without geometry come first: the layer must be in the mask, and the node must have
    // a renderer and no waiting removal.
    if ((uint32_t(p.cullingMask) & (1u << n.layer)) == 0 || n.renderer == nullptr || (n.flags & kSceneNodeRemovalPending))
        return false;
    // Index 0 means that the node belongs to no LOD group, so it passes without a look at the
    // masks.
    const uint32_t lodIndex = n.flags & kSceneNodeLODIndexMask;
    if (lodIndex != 0 && (lod.masks[lodIndex] & n.lodMask) == 0)
        return false;
    // A distance of 0 means no limit for this layer, in both modes.
    const float t = p.layerCullDistances[n.layer];
    if (p.layerCullMode == kLayerCullSpherical && t != 0.0f)
    {
        // The spherical test measures to the centre of the box and leaves its extent out.
        // Comparing squares saves the root.
        const Vector3f d = b.m_Center - p.position;
        if (d.x * d.x + d.y * d.y + d.z * d.z > t * t)
            return false;
    }
    if (p.layerCullMode == kLayerCullPlanar && t != 0.0f)
    {
        const Vector3f& nn = p.layerCullPlaneNormal;
        // The planar test does take the extent in. With normal (0, 0, -1), offset 0 and limit 50,
        // a box at z = 53 with extent 4 gives -3 + 4 = 1 and stays; at z = 60 it gives -10 + 4 =
        // -6 and goes.
        const double dist = double(nn.x) * b.m_Center.x + double(nn.y) * b.m_Center.y + double(nn.z) * b.m_Center.z + t +
                            p.layerCullPlaneOffset;
        const double r = std::fabs(nn.x) * b.m_Extent.x + std::fabs(nn.y) * b.m_Extent.y + std::fabs(nn.z) * b.m_Extent.z;
        if (dist + r < 0.0)
            return false;
    }
    for (int i = 0; i < p.cullingPlaneCount; ++i)
    {
        const Plane& pl = p.cullingPlanes[i];
        const float dist = pl.normal.x * b.m_Center.x + pl.normal.y * b.m_Center.y + pl.normal.z * b.m_Center.z + pl.distance;
        // The reach of the box along the plane's normal. A box is culled only when even its
        // nearest corner lies behind the plane, so one that straddles the plane is kept.
        const float r = std::fabs(pl.normal.x) * b.m_Extent.x + std::fabs(pl.normal.y) * b.m_Extent.y +
                        std::fabs(pl.normal.z) * b.m_Extent.z;
        if (dist + r < 0.0f)
            return false;
    }
    return true;
}

// The generator comes by reference, so successive calls go on in its sequence and give different
// parameters.
SceneCullingParameters RandomParameters(std::mt19937& rng, int planeCount, int mode, const LODDataArray* lod)
{
    SceneCullingParameters p;
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < planeCount; ++i)
    {
        // The distance lies between -20 and 60 before the plane is normalized, so some planes cut
        // through the cloud of boxes and others leave most of it alone.
        Plane plane(Vector3f(unit(rng), unit(rng), unit(rng)), 40.0f * unit(rng) + 20.0f);
        plane.Normalize();
        p.cullingPlanes[i] = plane;
    }
    p.cullingPlaneCount = planeCount;
    // Layer 0 is in the mask for certain, so the mask cannot be empty.
    p.cullingMask = int32_t(rng() | 0x1u);
    p.layerCullMode = mode;
    // About a third of the layers have no limit; the others get one between 10 and 110.
    for (float& d : p.layerCullDistances)
        d = (rng() % 3) == 0 ? 0.0f : 10.0f + 50.0f * (unit(rng) + 1.0f);
    p.position = Vector3f(unit(rng) * 10.0f, unit(rng) * 10.0f, 0.0f);
    p.layerCullPlaneNormal = Vector3f(0, 0, -1);
    p.layerCullPlaneOffset = unit(rng) * 5.0f;
    // Just the pointer is stored, so the LOD data has to outlive the parameters.
    p.lodData = lod;
    p.lodDataCount = 1;
    return p;
}
} // namespace

// Runs the filters over the same 2,000 boxes and compares them with ReferenceVisible, index by
// index. Since the expected lists are in ascending order, the filters must keep the order as well
// as the set.
TEST_F(SceneTest, FiltersAgreeWithAScalarReferenceOnRandomBoxes)
{
    // One renderer stands in for all the nodes that have one; they differ in their node data.
    IntermediateRenderer stand;
    RandomScene scene(2000, 7, &stand);
    std::mt19937 rng(11);
    std::vector<int32_t> out(scene.nodes.size());
    // The counts 4 and 5, and 8 and 9, lie on both sides of a multiple of four, where a filter
    // that takes planes in groups needs one group more.
    for (int planeCount : {1, 4, 5, 8, 9, 10})
        for (int mode : {kLayerCullNone, kLayerCullPlanar, kLayerCullSpherical})
        {
            const SceneCullingParameters p = RandomParameters(rng, planeCount, mode, &scene.lod);
            std::vector<int32_t> expected, expectedCamera;
            for (int32_t i = 0; i < int32_t(scene.nodes.size()); ++i)
                if (ReferenceVisible(scene.nodes[i], scene.bounds[i], p, scene.lod))
                {
                    expected.push_back(i);
                    // Shadow mode 3 is shadows only: such nodes belong to the general result but
                    // not to what a camera sees.
                    if (scene.nodes[i].GetShadowCastingMode() != 3)
                        expectedCamera.push_back(i);
                }
            // The list starts empty and has room for all nodes, so even a filter that culls
            // nothing cannot run past the end.
            IndexList list{out.data(), 0, int32_t(out.size())};
            CullNodeRange(list, p, scene.nodes.data(), scene.bounds.data(), 0, int32_t(scene.nodes.size()));
            EXPECT_EQ(expected, std::vector<int32_t>(out.begin(), out.begin() + list.size)) << planeCount << " " << mode;
            list.size = 0;
            CullVisibleNodesByPlanes(list, p, scene.nodes.data(), scene.bounds.data(), 0, int32_t(scene.nodes.size()));
            EXPECT_EQ(expectedCamera, std::vector<int32_t>(out.begin(), out.begin() + list.size));

            // The list forms: mask and distance, then the planes, in place.
            for (int32_t i = 0; i < int32_t(scene.nodes.size()); ++i)
                out[size_t(i)] = i;
            // The list now holds the indices of all nodes, and the two filters shrink it in place.
            // The second works on what the first has left.
            list.size = int32_t(scene.nodes.size());
            FilterByMaskAndLayerCullDistance(p, scene.nodes.data(), scene.bounds.data(), list);
            FilterByPlanesSoA(p, scene.bounds.data(), list);
            EXPECT_EQ(expected, std::vector<int32_t>(out.begin(), out.begin() + list.size));
        }
}

TEST_F(SceneTest, PlaneEdgeCases)
{
    IntermediateRenderer stand;
    SceneNode nodes[3];
    for (SceneNode& n : nodes)
        n.renderer = &stand;
    // Node 1 lies well in front of the plane, so its shadow mode is the one reason for it to be
    // missing.
    nodes[1].flags = 3u << kSceneNodeShadowCastingShift;  // shadows only
    // Touching the plane x >= 0 from behind by exactly its extent, and just beyond.
    const AABB bounds[3] = {AABB(Vector3f(-1, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(5, 0, 0), Vector3f(1, 1, 1)),
        AABB(Vector3f(-1.001f, 0, 0), Vector3f(1, 1, 1))};
    SceneCullingParameters p;
    Plane plane(Vector3f(1, 0, 0), 0.0f);
    // The mask -1 has all bits set, so no layer is left out.
    p.SetCullingPlanes(LODParameters(), -1, 1, &plane, 1);
    int32_t out[3] = {-7, -7, -7};
    IndexList list{out, 0, 3};
    CullVisibleNodesByPlanes(list, p, nodes, bounds, 0, 3);
    // Box 0 gives -1 + 1 = 0, which is not below 0, so touching counts as visible. Box 2 gives
    // -1.001 + 1 = -0.001 and is culled.
    ASSERT_EQ(1, list.size);
    EXPECT_EQ(0, out[0]);  // kept; the shadows-only node never is, the farther box is culled
    // The shadow-caster tests take the shadows-only node.
    ShadowCasterCullingContext shadow;
    // Zeros mean no distance limit on any of the 32 layers.
    const float distances[32] = {};
    shadow.layerCullDistances = distances;
    EXPECT_TRUE(PassesShadowCasterTests(shadow, nodes[1], bounds[1]));
    // No planes: the output is left as it was.
    SceneCullingParameters none;
    out[1] = -7;
    // The list starts with one entry, so both a reset of the size and an added index would show.
    IndexList untouched{out, 1, 3};
    CullNodeRange(untouched, none, nodes, bounds, 0, 3);
    EXPECT_EQ(1, untouched.size);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(-7, out[1]);
}

TEST_F(SceneTest, CullingRangesAndJobsKeepIndicesAscending)
{
    JobRange ranges[kMaxJobRanges];
    struct Case
    {
        int workers;
        uint32_t count;
        int rangeCount;
        uint64_t first;
    };
    // The ranges share the nodes evenly here: 300 in 2 ranges gives 150 each, 100,000 in 16 gives
    // 6,250, and 1,000 in 4 gives 250. Without workers there is one range, and without nodes none.
    const Case cases[] = {{4, 300, 2, 150}, {0, 300, 1, 300}, {4, 0, 0, 0}, {8, 100000, 16, 6250}, {1, 1000, 4, 250}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.rangeCount, ComputeSceneCullingRanges(c.workers, ranges, c.count, false)) << c.count;
        // With no ranges there is no first range to look at.
        if (c.rangeCount > 0)
        {
            EXPECT_EQ(c.first, ranges[0].count);
        }
    }
    // The last argument asks for a single range, although the same numbers gave 2 above.
    EXPECT_EQ(1, ComputeSceneCullingRanges(4, ranges, 300, true));

    // Through the jobs: 300 nodes with 4 workers against the same run without workers.
    IntermediateRenderer stand;
    RandomScene scene(300, 3, &stand);
    std::mt19937 rng(5);
    const SceneCullingParameters p = RandomParameters(rng, 6, kLayerCullSpherical, &scene.lod);
    std::vector<std::vector<int32_t>> results;
    WithWorkerCounts({0, 4}, [&](int) {
        CullResults cull;
        cull.parameters = p;
        // Set after the parameters are copied in, because the copy would overwrite the pointers.
        cull.parameters.output = &cull.sceneCulling;
        cull.parameters.rendererLists = static_cast<RendererListEntry*>(
            SEDGE_MALLOC(kMemTempJobAlloc, sizeof(RendererListEntry) * kBuiltinRendererListCount));
        // The allocation is raw memory, so the entries are all given their default before one of
        // them is filled.
        for (int i = 0; i < kBuiltinRendererListCount; ++i)
            cull.parameters.rendererLists[i] = RendererListEntry();
        cull.parameters.rendererLists[kDynamicRenderers] = {scene.bounds.data(), scene.nodes.data(), 300};
        cull.parameters.rendererListCount = kBuiltinRendererListCount;
        cull.AllocateVisibleIndexLists(cull.parameters.rendererLists, kBuiltinRendererListCount);
        ScheduleSceneCulling(cull.sceneCullingFence, cull, cull.parameters, cull.sceneCulling);
        // The index lists may be read after this point, and the queue is destroyed once the body
        // returns.
        CompleteJobFence(cull.sceneCullingFence);
        const IndexList& list = cull.sceneCulling.lists[kDynamicRenderers];
        // Copied out, because the results and their lists end with this call.
        results.emplace_back(list.indices, list.indices + list.size);
        EXPECT_EQ(0, cull.sceneCulling.lists[kStaticRenderers].size);  // no nodes, no job
    });
    ASSERT_EQ(2u, results.size());
    // Without this, two empty lists would pass as equal.
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
    EXPECT_TRUE(std::is_sorted(results[1].begin(), results[1].end()));
    // Only the counts are looked at, so the entry with null pointers and a count of 3 is the one
    // that counts.
    EXPECT_EQ(1, CountNonEmptyRendererLists(std::vector<RendererListEntry>{{}, {nullptr, nullptr, 3}, {}}.data(), 3));
}

// Culls the same grid without workers and with 8, copies the nodes and compares the two queues in
// order. It also checks that the references nodes hold on materials and meshes are returned, so
// that repeated frames do not pile them up.
TEST_F(SceneTest, NodeQueuesAreTheSameWithAndWithoutWorkersAndReferencesReturn)
{
    // The test makes and destroys its own queue, which must not replace one that is running.
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "the engine's job queue is running";
    Mesh* mesh = Quad();
    Material* material = Make<Material>();
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 400; ++i)
    {
        // 20 columns and 20 rows, 3 apart, from -30 to 27. The columns between -21 and 21 are
        // numbers 3 to 17, which is 15, and the same holds for the rows.
        MeshRenderer* r = MeshObject(mesh, Vector3f(float(i % 20) * 3.0f - 30.0f, float(i / 20) * 3.0f - 30.0f, 0));
        r->GetGameObject().SetLayer(17);  // apart from renderers other tests left in the scene
        // A third of the renderers has the material; the rest use the empty slot, so two kinds of
        // nodes are compared.
        if (i % 3 == 0)
            r->SetMaterial(material->GetInstanceID(), 0);
        renderers.push_back(r);
    }
    // This takes a reference that the test holds until its end; the counts below are taken with it
    // included.
    SharedMaterialData* materialData = material->AcquireSharedDataForRender(*device);
    const int32_t materialRefs = materialData->GetRefCount();
    const int32_t meshRefs = mesh->GetSharedData().GetRefCount();

    struct NodeSummary
    {
        // Plain values copied from a node, because the queue is gone before the comparison. The
        // material serves as an identity, and its pointer is not followed.
        int32_t id;
        float x;
        SharedMaterialData* material;
        int32_t queue;
        bool operator==(const NodeSummary& o) const
        {
            return id == o.id && x == o.x && material == o.material && queue == o.queue;
        }
    };
    std::vector<std::vector<NodeSummary>> queues;
    WithWorkerCounts({0, 8}, [&](int) {
        RendererScene& scene = GetRendererScene();
        // On the heap, so that the results can be destroyed in the middle of the body while the
        // shared scene lives on.
        std::unique_ptr<CullResults> results(new CullResults());
        CullResults& cull = *results;
        Plane planes[6];
        BoxPlanes(20.0f, planes);
        cull.parameters.SetCullingPlanes(LODParameters(), 1 << 17, 1, planes, 6);
        cull.PrepareRendererLists(scene, nullptr);
        // Locked from here until the results and the shared scene are gone, so the node arrays
        // stay put under them.
        scene.SetLocked(true);
        CullScene(cull);
        SharedRendererScene* shared = cull.GetOrCreateSharedRendererScene();
        // The second call must return the same object and not build another queue.
        EXPECT_EQ(shared, cull.GetOrCreateSharedRendererScene());
        std::vector<NodeSummary> summary;
        const RenderNodeQueue& queue = shared->renderNodeQueue;
        for (uint32_t n = 0; n < queue.GetNodeCount(); ++n)
        {
            const RenderNode& node = queue.GetNode(n);
            summary.push_back({node.rendererInstanceID, node.worldAABB.m_Center.x,
                node.materialCount > 0 ? node.materials[0].material : nullptr,
                node.materialCount > 0 ? node.materials[0].customRenderQueue : -2});
        }
        queues.push_back(summary);
        // A render loop's reference keeps the scene after the results go.
        shared->AddRef();
        results.reset();
        // Destroying the results gave back their reference, so the one taken above is the last.
        EXPECT_EQ(1, shared->refCount.load());
        // The last reference goes, and with it the queue and what its nodes hold; the counts below
        // must be back at the baseline.
        shared->Release();
        scene.SetLocked(false);
        scene.ProcessPending();
        EXPECT_EQ(materialRefs, materialData->GetRefCount());
        EXPECT_EQ(meshRefs, mesh->GetSharedData().GetRefCount());
    });
    ASSERT_EQ(2u, queues.size());
    // Boxes of extent 1 centred in [-21, 21] touch the box [-20, 20]: 15 x 15 of the grid.
    EXPECT_EQ(225u, queues[0].size());
    EXPECT_TRUE(queues[0] == queues[1]);
    materialData->Release();
}

TEST_F(SceneTest, IntermediateRenderersAndLightingModes)
{
    // Made by hand and then given to the list, whose Clear disposes of it, so the test must not
    // use it after that.
    IntermediateRenderer* renderer = SEDGE_NEW(IntermediateRenderer, kMemRenderer)();
    Matrix4x4f m;
    m.SetIdentity();
    renderer->Initialize(m, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 0, 40, 2, true);
    EXPECT_EQ(0, renderer->GetLayer());
    // The same value as for layer 0 and order 0 on an ordinary renderer.
    EXPECT_EQ(0x80008000u, renderer->GetSortingFingerprint());
    EXPECT_EQ(0xFFFFFu, renderer->GetSortingGroupID(0));
    EXPECT_EQ(2u, (renderer->GetRendererFlags() & kRendererCastShadowsMask) >> kRendererCastShadowsShift);
    const float inf = std::numeric_limits<float>::infinity();
    IntermediateRenderer* broken = SEDGE_NEW(IntermediateRenderer, kMemRenderer)();
    // An infinite centre would spoil later bounds arithmetic, so both boxes are replaced with the
    // zero box.
    broken->Initialize(m, AABB(Vector3f(0, inf, 0), Vector3f(1, 1, 1)), 0, 3, 1, false);
    EXPECT_EQ(AABB::zero, broken->GetTransformInfo().worldAABB);
    EXPECT_EQ(AABB::zero, broken->GetTransformInfo().localAABB);

    IntermediateRenderers list;
    EXPECT_EQ(0, list.Add(renderer));
    EXPECT_EQ(2u, list.GetNodes()[0].GetShadowCastingMode());
    // From here on the list refuses additions, since a renderer added after culling would not be
    // in the visible lists.
    list.SetCulled(true);
    {
        gameobject_test::LogCapture log;
        // A refused renderer stays with the caller, which is why it can be added again further
        // down.
        EXPECT_EQ(-1, list.Add(broken));
        EXPECT_TRUE(log.Contains("Unable to add Renderer to the Scene after Culling."));
    }
    EXPECT_EQ(1u, list.size());
    // Empties the list and also lifts the culled state.
    list.Clear(0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0, list.Add(broken));  // a cleared list takes renderers again

    struct Case
    {
        // The values 0xFFFF and 0xFFFE stand for no lightmap; 2 and 3 are real indices.
        uint16_t realtime, baked;
        uint32_t usage;
        uint8_t features;
        bool lodProbes;
        uint8_t lodMask;
        int mode;
    };
    // Several rows differ in one input. Rows 3 and 5 have the same baked lightmap, and the LOD
    // probe option alone changes mode 3 to 0. Rows 3 and 4 differ in the baked index: without it
    // the mode is 4. Rows 6 and 7 differ in the features: 2 lacks bit 0 and gives 1, while 1 has
    // it and gives 4.
    const Case cases[] = {
        {3, 0xFFFF, 4, 3, false, 0, 0},   // a realtime lightmap wins whatever the usage
        {0xFFFF, 0xFFFF, 4, 0, false, 0, 5},
        {0xFFFF, 2, 1, 2, true, 2, 3},
        {0xFFFF, 0xFFFF, 1, 2, true, 2, 4},
        {0xFFFF, 2, 1, 2, false, 2, 0},
        {0xFFFF, 0xFFFF, 3, 2, false, 0, 1},  // usage 3 wants feature bit 0
        {0xFFFF, 0xFFFF, 3, 1, false, 0, 4},
        {0xFFFE, 0xFFFE, 0, 3, false, 0, 1},
    };
    for (const Case& c : cases)
    {
        RenderNode node;
        node.dynamicLightmapIndex = c.realtime;
        node.lightmapIndex = c.baked;
        // The usage is one field among others in the flags word, so it is shifted to its place.
        node.rendererFlags = c.usage << kRendererLightProbeUsageShift;
        node.lodMask = c.lodMask;
        EXPECT_EQ(c.mode, GetRenderNodeLightingMode(c.features, node, c.lodProbes)) << c.usage << " " << c.baked;
    }
}

TEST_F(SceneTest, PreparationEdgeCases)
{
    RenderNodeQueue queue(kMemTempJobAlloc);
    // Nothing visible: no context, nothing changed.
    const RendererListEntry lists[kBuiltinRendererListCount] = {};
    CullingOutput output;
    AllocateIndexListsForRendererLists(lists, kBuiltinRendererListCount, output);
    EXPECT_EQ(nullptr, BeginRenderNodeQueuePrepare(queue, output, lists, nullptr, 0, 0, 0, nullptr));
    // Ending with the null context is allowed and reports that nothing was prepared, so a caller
    // may pass on what it got from the start.
    EXPECT_FALSE(EndRenderNodeQueuePrepare(nullptr, nullptr, 0, nullptr));
    FreeCullingOutput(output);

    // Visible list 5 is never turned into nodes: its entries do not count.
    MeshRenderer* renderer = MeshObject(Quad(), Vector3f(0, 0, 0));
    // Node and box are locals that the list entries point to, so they have to live until the
    // preparation has ended.
    SceneNode node;
    node.renderer = renderer;
    const AABB box;
    RendererListEntry withFive[kBuiltinRendererListCount] = {};
    withFive[kOcclusionRendererList1] = {&box, &node, 1};
    AllocateIndexListsForRendererLists(withFive, kBuiltinRendererListCount, output);
    output.lists[kOcclusionRendererList1].indices[0] = 0;
    output.lists[kOcclusionRendererList1].size = 1;
    EXPECT_EQ(nullptr, BeginRenderNodeQueuePrepare(queue, output, withFive, nullptr, 0, 0, 0, nullptr));
    // In list 1 the same entry gives one node.
    withFive[kDynamicRenderers] = withFive[kOcclusionRendererList1];
    output.lists[kDynamicRenderers].indices[0] = 0;
    output.lists[kDynamicRenderers].size = 1;
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, output, withFive, nullptr, 0, 0, 0, nullptr);
    // Something was visible this time, so there must be a context, and it has to be handed to the
    // ending call to complete the queue.
    ASSERT_NE(nullptr, context);
    EXPECT_TRUE(EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr));
    ASSERT_EQ(1u, queue.GetNodeCount());
    EXPECT_EQ(renderer->GetInstanceID(), queue.GetNode(0).rendererInstanceID);
    FreeCullingOutput(output);

    // Clean-up slots run once however often the queue is cleared; deferred jobs run first.
    static int cleanups = 0, jobs = 0;
    // The counters are static because lambdas used as plain function pointers cannot capture
    // locals. They are reset, since static values outlast a run of the test.
    cleanups = jobs = 0;
    queue.SetCleanupSlot(kRendererMesh, [](void*) { ++cleanups; }, nullptr);
    queue.AddDeferredJob(JobListEntry{[](void*) { ++jobs; }, nullptr});
    queue.Clear(true);
    // The second clearing finds neither slot nor job, so both counters stay at 1.
    queue.Clear(true);
    EXPECT_EQ(1, cleanups);
    EXPECT_EQ(1, jobs);
    EXPECT_EQ(0u, queue.GetNodeCount());
}

namespace
{
int g_VisibleCallbackCount = 0;
// Called with a number of renderers at a time, so the counts are added up instead of counting
// calls.
void CountVisibleMeshRenderers(void*, int32_t count, void*) { g_VisibleCallbackCount += count; }
} // namespace

TEST_F(SceneTest, GatheringKeepsOnlyRenderersThatNeedCallbacks)
{
    Mesh* mesh = Quad();
    // Layer 18 keeps these five apart from renderers of other tests in the engine's scene.
    for (int i = 0; i < 5; ++i)
        MeshObject(mesh, Vector3f(float(i), 0, 0))->GetGameObject().SetLayer(18);
    Plane planes[6];
    BoxPlanes(50.0f, planes);
    // The first pass runs without a listener and the second with one. The registration is global,
    // so it is taken back after the loop.
    for (bool listening : {false, true})
    {
        if (listening)
            GetGlobalCallbacks().visibleRenderersByType[kRendererMesh].Register(&CountVisibleMeshRenderers);
        CullResults cull;
        cull.parameters.SetCullingPlanes(LODParameters(), 1 << 18, 1, planes, 6);
        cull.PrepareRendererLists(GetRendererScene(), nullptr);
        GetRendererScene().SetLocked(true);
        CullScene(cull);
        GetRendererScene().SetLocked(false);
        // Culling itself does not depend on listeners: all five are visible in both passes.
        EXPECT_EQ(5, cull.sceneCulling.lists[kDynamicRenderers].size);
        // No game object handles "OnWillRenderObject": only listeners make renderers gathered.
        EXPECT_TRUE(cull.willRenderObjectRenderers.empty());
        // With nobody listening the per-type list stays empty, which saves gathering renderers for
        // no one.
        EXPECT_EQ(listening ? 5u : 0u, cull.visibleRenderersByType[kRendererMesh].size());
        g_VisibleCallbackCount = 0;
        InvokeVisibleRendererCallbacks(cull.visibleRenderersByType, CameraCullingInfo());
        EXPECT_EQ(listening ? 5 : 0, g_VisibleCallbackCount);
    }
    GetGlobalCallbacks().visibleRenderersByType[kRendererMesh].Unregister(&CountVisibleMeshRenderers);
    // A list of 1,200 entries is gathered by at most 3 sub-jobs, one without workers.
    JobRange ranges[kMaxJobRanges];
    // 1,200 entries at 500 each round up to 3 ranges, fewer than the 8 workers.
    EXPECT_EQ(3, ComputeJobRangesForWorkers(8, ranges, 1200, 500));
    EXPECT_EQ(1, ComputeJobRangesForWorkers(0, ranges, 1200, 500));
}

namespace
{
// Carries the input to the job and the result back. It lives on the stack of the test, so the
// fence has to be completed before it goes. The -2 in written means that the job has not run; the
// fill itself returns the node index, or -1 when it refuses.
struct WorkerFill
{
    Renderer* renderer;
    RenderNodeQueue* queue;
    int32_t written = -2;
    bool onWorker = false;
};

void FillOnWorker(void* userData)
{
    WorkerFill& fill = *static_cast<WorkerFill*>(userData);
    fill.onWorker = IsJobWorkerThread();
    // The job has an allocator of its own that draws pages from the queue's, so it shares no bump
    // position with the thread that filled node 0.
    PageBumpAllocator allocator;
    allocator.Init(&fill.queue->GetPageAllocator());
    RenderNodeFillArgs args;
    // Node 0 is filled by the test's thread, so the two fills write to different nodes.
    args.nodeIndex = 1;
    args.allocator = &allocator;
    // Naming the class calls the base version even if the renderer's own class overrides it.
    fill.written = fill.renderer->Renderer::FillRenderNode(*fill.queue, args);
}
} // namespace

TEST_F(SceneTest, BaseRendererFillRunsOnJobWorkers)
{
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "the engine's job queue is running";
    MeshRenderer* renderer = MeshObject(Quad(), Vector3f(2, 0, 0));
    Material* material = Make<Material>();
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(material->GetInstanceID(), 1);
    // The shared data is built here, on the test's thread. The job relies on finding it ready,
    // which the check two lines below confirms.
    SharedMaterialData* data = material->AcquireSharedDataForRender(*device);
    SharedMaterialData* emptySlot = Material::GetEmptySlotMaterial()->AcquireSharedDataForRender(*device);
    ASSERT_TRUE(AreRendererMaterialsReady(*renderer));
    // The count includes the test's own reference.
    const int32_t refs = data->GetRefCount();

    RenderNodeQueue queue(kMemTempJobAlloc);
    // The nodes must exist before a fill, which writes to a given index and adds none.
    queue.ResizeNodes(2);
    RenderNodeFillArgs args;
    args.nodeIndex = 0;
    ASSERT_EQ(0, renderer->Renderer::FillRenderNode(queue, args));
    CreateJobQueue("Job", "Worker", 8);
    WorkerFill fill{renderer, &queue};
    JobFence fence;
    ScheduleJob(fence, &FillOnWorker, &fill);
    // The waiting thread does not run jobs itself here; otherwise it could take this one, and the
    // fill would not happen on a worker.
    CompleteJobFenceNoHelp(fence);
    DestroyJobQueue();
    EXPECT_TRUE(fill.onWorker);
    ASSERT_EQ(1, fill.written);
    for (uint32_t n = 0; n < 2; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        EXPECT_EQ(renderer->GetInstanceID(), node.rendererInstanceID);
        EXPECT_FLOAT_EQ(2.0f, node.worldAABB.m_Center.x);
        ASSERT_EQ(2, node.materialCount);
        EXPECT_EQ(emptySlot, node.materials[0].material);  // the empty slot, queue -1
        EXPECT_EQ(-1, node.materials[0].customRenderQueue);
        EXPECT_EQ(data, node.materials[1].material);
    }
    // Each of the two nodes holds one reference, and clearing the queue gives both back.
    EXPECT_EQ(refs + 2, data->GetRefCount());
    queue.Clear(false);
    EXPECT_EQ(refs, data->GetRefCount());
    data->Release();
    emptySlot->Release();

    // A material still to be built keeps a job from filling the node.
    Material* unbuilt = Make<Material>();
    renderer->SetMaterial(unbuilt->GetInstanceID(), 0);
    // Where the new material is ready at once, there is nothing to refuse, so the rest is skipped.
    if (!unbuilt->IsSharedDataReadyForRender())
    {
        queue.ResizeNodes(2);
        CreateJobQueue("Job", "Worker", 8);
        WorkerFill again{renderer, &queue};
        ScheduleJob(fence, &FillOnWorker, &again);
        CompleteJobFenceNoHelp(fence);
        DestroyJobQueue();
        // Building the shared data is not for a job to do, so the fill refuses and returns -1.
        EXPECT_EQ(-1, again.written);
        queue.Clear(false);
    }
}

namespace
{
// The time the manager sees. It moves only when a test adds to it, so caching and expiry do not
// depend on how fast the test runs.
double s_LODNow = 100.0;
double LODClock() { return s_LODNow; }

// Fade data is one integer that holds either a flag or the bits of a float, the width of the fade
// band. memcpy takes the bits over without converting the value.
uint32_t FadeBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Level 0 lasts up to d0 and level 1 up to d1. The maximum distance is the larger of the two,
// beyond which the group is culled.
LODGroupRecord TwoLevels(float d0, float d1, Vector3f at, uint32_t fade0 = 0, uint32_t fade1 = 0, float size = 5.0f)
{
    LODGroupRecord r;
    r.worldReferencePoint = at;
    r.worldSize = size;
    r.levelCount = 2;
    r.switchDistances[0] = d0;
    r.switchDistances[1] = d1;
    r.maxDistance = std::max(d0, d1);
    r.fadeData[0] = fade0;
    r.fadeData[1] = fade1;
    return r;
}
} // namespace

// Per group: the first level whose switch distance lies beyond the camera's
// selection value, with a distance band or position fade; forced masks; groups
// beyond their last level culled. The selection value of a 90-degree camera is
// twice the distance.
TEST(LODGroupManagerTest, SelectsLevelsAndFadesPerGroup)
{
    // The time source is a global function pointer, so it is set back to null at the end of the
    // test.
    SetTimeSource(&LODClock);
    LODGroupManager manager;
    LODParameters camera;
    camera.fieldOfView = 90.0f;
    struct Case
    {
        LODGroupRecord record;
        uint8_t mask;
        float fade;
    };
    LODGroupRecord forced = TwoLevels(10, 20, Vector3f(1, 0, 0));
    forced.forcedMask = 4;
    // Mask bit 0 is level 0 and bit 1 is level 1. Row 4 has c = 8, so (10 - 8) / 4 = 0.5 and both
    // levels are drawn. Row 6 has c = 15, so (20 - 15) / (20 - 10) = 0.5. Row 7 has c = 6 and
    // fades from its size 2, so (10 - 6) / (10 - 2) = 0.5.
    const Case cases[] = {
        {TwoLevels(10, 20, Vector3f(3, 0, 0)), 1, 0.0f},                          // c = 6
        {TwoLevels(10, 20, Vector3f(0, 7, 0)), 2, 0.0f},                          // c = 14
        {TwoLevels(10, 20, Vector3f(0, 0, 12)), 0, 0.0f},                         // c = 24: beyond
        {TwoLevels(10, 20, Vector3f(4, 0, 0), FadeBits(4.0f)), 3, 0.5f},          // 2 inside a band of 4
        {TwoLevels(10, 20, Vector3f(1, 0, 0), FadeBits(4.0f)), 1, 0.0f},          // 8 before the band
        {TwoLevels(10, 20, Vector3f(7.5f, 0, 0), 0, kLODFadeByPosition), 2, 0.5f},  // halfway from 10 to 20
        {TwoLevels(10, 20, Vector3f(3, 0, 0), kLODFadeByPosition, 0, 2.0f), 1, 0.5f},  // from the world size 2
        {forced, 4, 0.0f},
        {LODGroupRecord{}, 0, 0.0f},                                              // no levels: always culled
    };
    for (const Case& c : cases)
        manager.AddGroupRecord(c.record);
    const LODDataArray data = manager.CalculateLODMasks(7, camera, 0.0f);
    // Entry 0 is reserved, so the groups start at 1. It matches the scene nodes, where LOD index 0
    // means no group.
    ASSERT_EQ(uint32_t(std::size(cases) + 1), data.count);
    EXPECT_EQ(0, data.masks[0]);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(cases[i].mask, data.masks[i + 1]) << i;
        EXPECT_FLOAT_EQ(cases[i].fade, data.fades[i + 1]) << i;
    }

    // Bias 2 selects as if twice as close; within a millisecond nothing is recomputed.
    manager.SetLODBias(2.0f);
    // Half a millisecond: camera 7 gets its kept result, and group 2 with c = 14 still shows level
    // 1 despite the new bias.
    s_LODNow += 0.0005;
    EXPECT_EQ(2, manager.CalculateLODMasks(7, camera, 0.0f).masks[2]);
    s_LODNow += 0.002;
    // Now the bias counts: 14 / 2 = 7 is below 10, so level 0 is selected.
    EXPECT_EQ(1, manager.CalculateLODMasks(7, camera, 0.0f).masks[2]);
    // The maximum LOD level starts the walk there.
    manager.SetLODBias(1.0f);
    manager.SetMaximumLODLevel(1);
    s_LODNow += 0.002;
    // Group 1 has c = 6 and would take level 0, but the walk starts at level 1.
    EXPECT_EQ(2, manager.CalculateLODMasks(7, camera, 0.0f).masks[1]);
    SetTimeSource(nullptr);
}

// An animated last level fades out to culled over the animation duration; a
// camera that stops selecting for longer loses its selection.
TEST(LODGroupManagerTest, AnimatedFadeOutAndCameraExpiry)
{
    SetTimeSource(&LODClock);
    LODGroupManager manager;
    LODGroupRecord record;
    record.worldReferencePoint = Vector3f(0, 0, 0);
    record.worldSize = 1.0f;
    record.levelCount = 1;
    record.switchDistances[0] = 10.0f;
    record.maxDistance = 10.0f;
    // Marks level 0, the only one, as fading over time and not by distance.
    record.fadeData[0] = kLODFadeAnimatedFirst;
    const int32_t group = manager.AddGroupRecord(record);
    LODParameters camera;
    camera.isOrthographic = 1;
    camera.orthoSize = 1.0f;  // c = 2: level 0
    std::string seen;
    const float dt = 0.125f;  // a quarter of the 0.5 s animation per selection
    for (int frame = 0; frame < 7; ++frame)
    {
        // Frame 0 selects level 0; from frame 1 on the camera is too far away, which starts the
        // fade.
        if (frame == 1)
            camera.orthoSize = 50.0f;  // c = 100: beyond the group
        // 10 milliseconds is more than the span in which a result is reused, so each frame
        // computes a new one.
        s_LODNow += 0.01;
        const LODDataArray data = manager.CalculateLODMasks(3, camera, dt);
        // Writes mask and fade as short text: 0.75 prints as 0.750000 and is cut to four
        // characters.
        seen += std::to_string(int(data.masks[group])) + "/" + std::to_string(data.fades[group]).substr(0, 4) + " ";
        // The camera has selected just now, so this must not drop its state.
        manager.ExpireCameraCaches();
    }
    // Bit 0 is the level that fades and bit 1 the step after it, which has no level to draw. The
    // fade drops by 0.125 / 0.5 = 0.25 in each frame, and at 0 just the step beyond is left.
    EXPECT_EQ("1/0.00 3/1.00 3/0.75 3/0.50 3/0.25 2/0.00 2/0.00 ", seen);
    EXPECT_EQ(1u, manager.GetCameraCacheCount());
    // Longer than the camera's selection is kept without use, so the next call drops it.
    s_LODNow += 0.6;
    manager.ExpireCameraCaches();
    EXPECT_EQ(0u, manager.GetCameraCacheCount());
    // Selecting again makes a new cache entry, which RemoveCamera then drops at once, without any
    // wait.
    manager.CalculateLODMasks(3, camera, dt);
    manager.RemoveCamera(3);
    EXPECT_EQ(0u, manager.GetCameraCacheCount());
    SetTimeSource(nullptr);
}
