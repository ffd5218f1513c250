// Projectors: their matrices, which render nodes a projector node covers, and
// drawing the covered nodes' slots again with the projector's material.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// One string holds both stages. The stage define picks the half that is compiled, so each half
// carries its own version line. The colour is a constant because the tests compare matrices and
// node indices, not pixels.
constexpr char kProjectorProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
void main()
{
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0);
}
#endif
)";

// What one call of the recording callback saw. The matrix is kept by value, because the device's
// own copy may change with the next draw while the log is read after all draws are done.
struct Drawn
{
    uint32_t node;
    int32_t subMesh;
    Matrix4x4f projector;
};
// The draw callback is a plain function pointer with no place for a test object, so the log has to
// be reachable from a free function. It outlives each test, which is why SetUp empties it.
std::vector<Drawn>& DrawLog()
{
    static std::vector<Drawn> log;
    return log;
}
// Takes the place of a node's real draw. It issues nothing to the device and notes which node and
// sub-mesh were asked for, with the projector matrix that was set at that moment.
void RecordDraw(RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t subMesh)
{
    // The lookup fills in the index. The name has to be that of a built-in matrix, since the -1 it
    // starts from is no valid place in the array.
    int index = -1;
    GetBuiltinMatrixPropertyIndex("sedge_Projector", index);
    DrawLog().push_back({nodeIndex, subMesh, MainGfxDevice().GetBuiltinParamValues().matrices[index]});
}

struct ProjectorTest : texturetest::TextureDeviceTest
{
    // The base fixture is set up before the renderer is chosen, and the renderer before a test
    // body loads its shaders. TearDown undoes this in reverse, so the choice does not reach tests
    // that run later.
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        DrawLog().clear();
    }
    void TearDown() override
    {
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
    Shader* LoadShader(int passCount = 1)
    {
        // The size is taken from the array, so 1 is subtracted to leave the terminating zero out
        // of the source length.
        Shader* shader = drawtest::LoadShader("Projector/Test", kProjectorProgram, sizeof(kProjectorProgram) - 1, {}, {}, passCount);
        created.push_back(shader->GetInstanceID());
        return shader;
    }
    Material* MakeMaterial(Shader* shader)
    {
        Material* material = Material::CreateMaterial(shader, 0);
        created.push_back(material->GetInstanceID());
        return material;
    }
    // An orthographic projector at the origin looking down +z: a 4 x 4 square, depth 1 to 11.
    Projector& MakeProjector(Material* material)
    {
        const char* names[] = {"Transform", "Projector"};
        GameObject& go = CreateGameObject("Projector", names, 2);
        created.push_back(go.GetInstanceID());
        Projector& projector = *go.QueryComponent<Projector>();
        projector.m_Orthographic = 1;
        // The size is half the height: 2 spans y from -2 to 2. The aspect ratio is left as it was
        // created, and the matrix test relies on it being 1, which gives the same span in x.
        projector.m_OrthographicSize = 2.0f;
        projector.m_NearClipPlane = 1.0f;
        projector.m_FarClipPlane = 11.0f;
        projector.SetMaterial(material);
        return projector;
    }
    // Node i: a unit box at the centre given, on its layer.
    static void AddNodes(RenderNodeQueue& queue, std::initializer_list<std::pair<Vector3f, int>> nodes)
    {
        // One slot more than the nodes given. The tests pass the index of this spare slot as the
        // place for the projector node.
        queue.ResizeNodes(uint32_t(nodes.size()) + 1);
        uint32_t i = 0;
        for (const auto& [centre, layer] : nodes)
        {
            RenderNode& node = queue.GetNode(i++);
            node.worldAABB = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
            node.worldMatrix.SetTranslate(centre);
            node.layer = layer;
            node.drawCallback = &RecordDraw;
        }
        // The count leaves the spare slot out, so filledCount is also the index at which a
        // projector node can be added.
        queue.filledCount = i;
    }
};
} // namespace

TEST_F(ProjectorTest, MatricesMapTheFrustumOntoTextureSpaceAndDepthRanges)
{
    Projector& projector = MakeProjector(MakeMaterial(LoadShader()));
    // Moving the projector off the origin shows that the matrices start from world space: x = 10
    // has to land at u = 0.5.
    projector.GetGameObject().QueryTransform()->SetPosition(Vector3f(10, 0, 0));
    ProjectorNodeData data;
    ComputeProjectorMatrices(projector, *projector.GetMaterial(), data);
    struct Case
    {
        Vector3f world;
        // u and v run from 0 to 1 across the square: x = 12 gives (12 - 10) / 4 + 0.5 = 1. The
        // distance is depth over the far plane, so depth 6 gives 6 / 11. The clip value runs from
        // near to far: (6 - 1) / (11 - 1) = 0.5.
        float u, v, distance, clip;
    } cases[] = {
        {{10, 0, 6}, 0.5f, 0.5f, 6.0f / 11.0f, 0.5f},
        {{12, 2, 1}, 1.0f, 1.0f, 1.0f / 11.0f, 0.0f},
        {{8, -2, 11}, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        const Vector3f uv = data.projectorMatrix.MultiplyPoint3(c.world);
        EXPECT_NEAR(c.u, uv.x, 1e-5f) << c.world.x << "," << c.world.y << "," << c.world.z;
        EXPECT_NEAR(c.v, uv.y, 1e-5f) << c.world.z;
        EXPECT_NEAR(c.distance, data.projectorDistanceMatrix.MultiplyPoint3(c.world).x, 1e-5f) << c.world.z;
        EXPECT_NEAR(c.clip, data.projectorClipMatrix.MultiplyPoint3(c.world).x, 1e-5f) << c.world.z;
    }
    EXPECT_EQ(1, data.passCount);
    EXPECT_EQ(projector.GetMaterial()->GetInstanceID(), data.materialID);
}

TEST_F(ProjectorTest, NodesOutsideTheFrustumOrOnIgnoredLayersAreNotCovered)
{
    Projector& projector = MakeProjector(MakeMaterial(LoadShader()));
    // One bit per layer, so this mask ignores layer 4 and no other.
    projector.m_IgnoreLayers = 1u << 4;
    RenderNodeQueue queue(kMemTempAlloc);
    // Node 0 is inside. Node 1 lies behind the projector. Node 2 is inside but on layer 4, so the
    // mask alone keeps it out. Node 3 spans x from 1.3 to 2.3 and crosses the side at 2. Node 4
    // starts at x = 8.5, well outside.
    AddNodes(queue, {{{0, 0, 5}, 0}, {{0, 0, -5}, 0}, {{1, 1, 8}, 4}, {{1.8f, 0, 3}, 2}, {{9, 0, 5}, 0}});
    const uint32_t at = queue.filledCount;
    ASSERT_TRUE(AddProjectorRenderNode(2500, at, projector, queue, queue.GetBumpAllocator()));
    const RenderNode& node = queue.GetNode(at);
    EXPECT_EQ(2u, node.nodeKind);
    // In a projector node this field holds the render queue that was passed in, while in the nodes
    // it covers it is the layer tested against the mask.
    EXPECT_EQ(2500, node.layer);
    const ProjectorNodeData& data = *static_cast<const ProjectorNodeData*>(node.customData);
    ASSERT_EQ(2u, data.coveredCount);
    // The entries are indices into the queue, in queue order, not positions in a list of
    // candidates.
    EXPECT_EQ(0u, data.coveredNodes[0]);
    EXPECT_EQ(3u, data.coveredNodes[1]);  // partly inside still counts

    // Nothing covered, or no material: no node.
    RenderNodeQueue empty(kMemTempAlloc);
    AddNodes(empty, {{{0, 0, -20}, 0}});
    EXPECT_FALSE(AddProjectorRenderNode(2000, 1, projector, empty, empty.GetBumpAllocator()));
    // The same queue gave two covered nodes above, so the missing material is the one reason left
    // for the refusal.
    projector.SetMaterial(nullptr);
    EXPECT_FALSE(AddProjectorRenderNode(2000, at, projector, queue, queue.GetBumpAllocator()));
}

TEST_F(ProjectorTest, DrawingRedrawsEachCoveredSlotPerPassExceptSlotsThatIgnoreProjectors)
{
    // Two passes, so each slot that takes part has to be drawn twice.
    Projector& projector = MakeProjector(MakeMaterial(LoadShader(2)));
    Shader* ignoring = LoadShader();
    ASSERT_NE(nullptr, ignoring->GetShaderImpl());
    // The flag is set on the shader of the covered slot's own material, not on the projector's
    // shader: the surface decides whether it takes projections.
    ignoring->GetShaderImpl()->ignoreProjector = true;
    Material* plain = MakeMaterial(LoadShader());
    Material* ignored = MakeMaterial(ignoring);

    RenderNodeQueue queue(kMemTempAlloc);
    // The second node is behind the projector. If it were drawn, the log would hold a node index
    // other than 0.
    AddNodes(queue, {{{0, 0, 5}, 0}, {{0, 0, -5}, 0}});
    RenderNode& covered = queue.GetNode(0);
    RenderNodeMaterial* slots = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(3 * sizeof(RenderNodeMaterial)));
    slots[0] = {plain->AcquireSharedDataForRender(*device), -1};
    slots[1] = {ignored->AcquireSharedDataForRender(*device), -1};
    slots[2] = {plain->AcquireSharedDataForRender(*device), -1};
    covered.materials = slots;
    covered.materialCount = 3;
    // Statically batched with two sub-meshes from 4: slot 2 clamps to the last.
    covered.staticBatchFirstSubMesh = 4;
    // The sub-mesh is the first one plus the slot number, limited to the last of the batch, 4 + 2
    // - 1 = 5. Slot 0 gives 4; slot 2 would give 6 and ends at 5.
    covered.staticBatchSubMeshCount = 2;

    const uint32_t at = queue.filledCount;
    ASSERT_TRUE(AddProjectorRenderNode(2000, at, projector, queue, queue.GetBumpAllocator()));
    // Taken before the draw, because drawing covered nodes may set the world matrix and has to
    // leave the old one in place afterwards.
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    // Runs the projector node's own callback directly. That one calls the callback of each covered
    // node, here RecordDraw, and so fills the log.
    queue.GetNode(at).drawCallback(queue, at, 0, 0);

    // The order matters too: all slots of the first pass come before the second pass, not both
    // passes of slot 0 first.
    const int32_t expected[] = {4, 5, 4, 5};  // two passes, slots 0 and 2
    // Stops the test on a wrong count, since the loop below uses the log's length to index the
    // expected values.
    ASSERT_EQ(std::size(expected), DrawLog().size());
    ProjectorNodeData data;
    ComputeProjectorMatrices(projector, *projector.GetMaterial(), data);
    // The matrix in force during a draw starts from the node's object space: the world matrix is
    // applied first, then the projection. The node's own origin, at world (0, 0, 5), therefore
    // lands in the middle of the projected square.
    const Matrix4x4f perNode = data.projectorMatrix * covered.worldMatrix;
    for (size_t i = 0; i < DrawLog().size(); ++i)
    {
        EXPECT_EQ(0u, DrawLog()[i].node);
        EXPECT_EQ(expected[i], DrawLog()[i].subMesh) << i;
        for (int e = 0; e < 16; ++e)
            EXPECT_FLOAT_EQ(perNode.m_Data[e], DrawLog()[i].projector.m_Data[e]);
    }
    EXPECT_EQ(savedWorld, device->GetWorldMatrix());
    queue.Clear(false);
}

TEST_F(ProjectorTest, EnabledProjectorsAreListedAndTheStoredFormRoundTrips)
{
    Projector& projector = MakeProjector(MakeMaterial(LoadShader()));
    const int32_t id = projector.GetInstanceID();
    // Fetches the list anew at each call, so the same check can follow the projector through being
    // enabled, disabled and enabled again.
    auto listed = [&] {
        const dynamic_array<int32_t>& all = GetActiveProjectors();
        return std::find(all.begin(), all.end(), id) != all.end();
    };
    EXPECT_TRUE(listed());
    projector.SetEnabled(false);
    EXPECT_FALSE(listed());
    projector.SetEnabled(true);
    EXPECT_TRUE(listed());

    projector.m_FieldOfView = 35.0f;
    projector.m_AspectRatio = 2.0f;
    projector.m_IgnoreLayers = 0x30;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    projector.WriteBinary(writer);
    // A separate object, so the values compared below that differ from a new projector's can have
    // come only from the bytes.
    Projector* copy = Make<Projector>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_EQ(35.0f, copy->m_FieldOfView);
    EXPECT_EQ(2.0f, copy->m_AspectRatio);
    EXPECT_EQ(1, copy->m_Orthographic);
    EXPECT_EQ(2.0f, copy->m_OrthographicSize);
    EXPECT_EQ(0x30u, copy->m_IgnoreLayers);
    EXPECT_EQ(projector.GetMaterial()->GetInstanceID(), copy->m_Material.GetInstanceID());

    // Values that would make the projection singular come back in range.
    copy->m_NearClipPlane = -1.0f;
    // Both planes are bad and also in the wrong order. Raising each of them above zero would not
    // be enough: far has to end up beyond the repaired near.
    copy->m_FarClipPlane = -5.0f;
    copy->m_AspectRatio = 0.0f;
    copy->m_FieldOfView = std::numeric_limits<float>::infinity();
    copy->CheckConsistency();
    // An infinite angle is replaced by a usable one, not cut to the nearest limit, and an aspect
    // ratio of 0 becomes 1.
    EXPECT_EQ(60.0f, copy->m_FieldOfView);
    EXPECT_GT(copy->m_NearClipPlane, 0.0f);
    EXPECT_GT(copy->m_FarClipPlane, copy->m_NearClipPlane);
    EXPECT_EQ(1.0f, copy->m_AspectRatio);
}

TEST_F(ProjectorTest, DamagedStoredFormsLoadIntoAUsableProjection)
{
    Projector& projector = MakeProjector(MakeMaterial(LoadShader()));
    projector.m_IgnoreLayers = 0x81;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(projector);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        projector.BuildTypeTree(builder);
    }
    // The fixed seed damages the same bytes on every run, so a round number printed by a failure
    // can be reached again.
    std::mt19937 random(119);
    for (int round = 0; round < 200; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        Projector* loaded = Make<Projector>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        // The test makes no CheckConsistency call of its own here, so the planes have to be in
        // order by the time the read returns.
        ASSERT_GT(loaded->m_NearClipPlane, 0.0f) << round;
        ASSERT_GT(loaded->m_FarClipPlane, loaded->m_NearClipPlane) << round;
        const Matrix4x4f p = ComputeProjectorProjection(*loaded);
        // Looks for NaN, which a division of zero by zero would leave behind, for instance with
        // near equal to far. Infinite elements would pass.
        for (int e = 0; e < 16; ++e)
            ASSERT_FALSE(std::isnan(p.m_Data[e])) << round;
    }
}

TEST_F(ProjectorTest, PreparationAppendsProjectorNodesAfterTheFilledOnesWhenAsked)
{
    Mesh* mesh = Make<Mesh>();
    // A flat square, 2 x 2. Placed at z = 5 below, it lies inside the projector's width and
    // between its depths of 1 and 11.
    const Vector3f positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh->SetVertices(positions, 4);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    const char* names[] = {"MeshFilter", "MeshRenderer"};
    GameObject& go = CreateGameObject("Lit", names, 2);
    created.push_back(go.GetInstanceID());
    go.QueryTransform()->SetPosition(Vector3f(0, 0, 5));
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    // Bounds as the transform update leaves them before a cull.
    ASSERT_EQ(Vector3f(0, 0, 5), renderer->GetWorldAABB().GetCenter());
    Projector& projector = MakeProjector(MakeMaterial(LoadShader()));

    SceneNode node;
    node.renderer = renderer;
    // Has to match the renderer's own bounds: centre at z = 5, half sizes 1, 1 and 0. The list
    // entry below keeps pointers to this box and to the scene node, so both have to outlive the
    // loop.
    const AABB box(Vector3f(0, 0, 5), Vector3f(1, 1, 0));
    RendererListEntry lists[kBuiltinRendererListCount] = {};
    lists[kDynamicRenderers] = {&box, &node, 1};
    // The same scene is prepared twice, first without the projector flag and then with it, so the
    // flag alone accounts for the extra node.
    for (uint32_t flags : {0u, uint32_t(kRenderNodeContextProjectors)})
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        CullingOutput output;
        AllocateIndexListsForRendererLists(lists, kBuiltinRendererListCount, output);
        // The test does the culling step by hand: it marks entry 0 of the dynamic list as visible.
        output.lists[kDynamicRenderers].indices[0] = 0;
        output.lists[kDynamicRenderers].size = 1;
        // No projector is handed over; preparation has to find the enabled one itself. The count
        // of 1 below thus also needs that no projector left by another test covers the mesh.
        RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, output, lists, nullptr, 0, 0, flags, nullptr);
        ASSERT_NE(nullptr, context);
        EXPECT_TRUE(EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr));
        // Stays at 1 in both rounds. Projector nodes are counted in extraCount, and GetNodeCount
        // is the sum of the two.
        EXPECT_EQ(1u, queue.filledCount) << flags;
        const uint32_t expectedExtra = flags != 0 ? 1u : 0u;
        ASSERT_EQ(expectedExtra, queue.extraCount) << flags;
        ASSERT_EQ(1u + expectedExtra, queue.GetNodeCount()) << flags;
        if (flags != 0)
        {
            const RenderNode& added = queue.GetNode(1);
            EXPECT_EQ(2u, added.nodeKind);
            EXPECT_EQ(projector.GetMaterial()->GetActualRenderQueue(), added.layer);
            const ProjectorNodeData& data = *static_cast<const ProjectorNodeData*>(added.customData);
            ASSERT_EQ(1u, data.coveredCount);
            EXPECT_EQ(0u, data.coveredNodes[0]);
        }
        FreeCullingOutput(output);
    }
}
