// Batch renderer groups: the culling context each group gets per pass, the
// reference-counted pass results, and the renderer type 13 nodes prepared from
// them and drawn once per visible instance on the recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <xxhash.h>

#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Counts callback runs, which tells a group that was skipped from one that was asked and kept
// nothing.
int s_CullingCalls = 0;
// Writes the visible counts the test asks for: instances 0..n-1 of each batch.
std::vector<int32_t> s_VisibleCounts;
// Fills each batch's run of the index array backwards, so a test can tell whether the group's own
// order is kept further on. With 3 instances the run is 2, 1, 0, and a visible count of 2 then
// selects instances 2 and 1. Batches beyond the end of s_VisibleCounts are left untouched.
JobFence WriteVisibleCounts(BatchRendererGroup&, BatchRendererCullingOutput& output, const LODParameters&)
{
    ++s_CullingCalls;
    for (int32_t b = 0; b < output.batchCount && size_t(b) < s_VisibleCounts.size(); ++b)
    {
        BatchVisibility& v = output.batchVisibility[b];
        v.visibleCount = s_VisibleCounts[size_t(b)];
        // Writes all the instances whatever the visible count is; readers take only the first
        // visibleCount of them.
        for (int32_t i = 0; i < v.instancesCount; ++i)
            output.visibleIndices[v.offset + i] = v.instancesCount - 1 - i;  // in reverse
    }
    return JobFence();
}

// Adds the clean-up of the group registry and of the two statics above, which would otherwise
// carry over from one test to the next.
struct BatchRendererGroupTest : texturetest::TextureDeviceTest
{
    void TearDown() override
    {
        // Removes from the back: a null entry is kept only while a later one exists, so the last
        // entry is a registered group and every round shortens the list until it is empty.
        while (GetBatchRendererGroupCount() > 0)
            RemoveBatchRendererGroup(GetBatchRendererGroups().back());
        s_VisibleCounts.clear();
        s_CullingCalls = 0;
        // The base class goes last, after the registry has been emptied.
        TextureDeviceTest::TearDown();
    }
};

// Faces along +z, so a point's signed distance is z + d, and a large d keeps everything near the
// origin on the inner side. Differing distances also let a test tell planes apart.
Plane TestPlane(float d)
{
    Plane p;
    p.normal = Vector3f(0.0f, 0.0f, 1.0f);
    p.distance = d;
    return p;
}
} // namespace

// Calls MakeBatchCullingOutput directly, with no callback, to see the state that a callback starts
// from.
TEST_F(BatchRendererGroupTest, CullingContextHasOffsetsUnwrittenCountsAndCopiedPlanes)
{
    BatchRendererGroup group;
    // The empty batch in the middle tests the running sum: the offsets are 0, 0 + 3 = 3 and 3 + 0
    // = 3, and the total is 3 + 0 + 5 = 8 indices. Batches 1 and 2 share an offset, which is
    // harmless because batch 1 has no instances.
    const int32_t counts[] = {3, 0, 5};
    group.batchNodes.resize_initialized(3, SceneNode());
    group.batchBounds.resize_initialized(3, AABB());
    // A bare pointer without a length, so it must have an entry for every batch and outlive its
    // use by the group.
    group.instanceCounts = counts;
    const Plane planes[2] = {TestPlane(1.0f), TestPlane(2.0f)};
    BatchRendererCullingOutput output = MakeBatchCullingOutput(group, planes, 2);
    EXPECT_EQ(3, output.batchCount);
    EXPECT_EQ(8, output.visibleIndexCount);
    ASSERT_EQ(2, output.cullingPlaneCount);
    EXPECT_EQ(2.0f, output.cullingPlanes[1].distance);
    const int32_t offsets[] = {0, 3, 3};
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ(offsets[b], output.batchVisibility[b].offset) << b;
        EXPECT_EQ(counts[b], output.batchVisibility[b].instancesCount) << b;
        // -1 means that no callback has written the batch yet, unlike 0, which means that it was
        // looked at and nothing was visible.
        EXPECT_EQ(-1, output.batchVisibility[b].visibleCount) << b;
    }
    // Handed to a results record, freed with its last reference.
    BatchCullingResults* results = SEDGE_NEW(BatchCullingResults, kMemTempJobAlloc)();
    // Repeats the memory label given to SEDGE_NEW, so that the record knows which allocator it
    // came from.
    results->label = kMemTempJobAlloc;
    // The record takes over the arrays that output points to, so they are not freed separately
    // here.
    results->outputs.push_back(output);
    // The count starts at 1 and goes to 2 here, back to 1 with the first release and to 0 with the
    // second, which frees the record. Nothing may touch results after that.
    AddBatchCullingResultsReference(results);
    ReleaseBatchCullingResults(results);
    EXPECT_EQ(1, results->refCount.load());
    ReleaseBatchCullingResults(results);
}

// Checks that a group's slot stays put when an earlier one is removed, and that the callback runs
// only for a group that has instances to cull.
TEST_F(BatchRendererGroupTest, RegistryEntriesAndWhichGroupsAreAskedToCull)
{
    const Plane plane = TestPlane(0.0f);
    EXPECT_EQ(nullptr, CullBatchRendererGroups(1, &plane, LODParameters(), 0)) << "an empty registry costs nothing";

    const int32_t some[] = {4};
    const int32_t none[] = {0};
    struct Case
    {
        // Null goes together with zero batches, as no count is read then.
        const int32_t* counts;
        int batches;
        // How many callback runs are expected: one batch of 4 instances is worth asking about,
        // while one batch of 0 instances or no batch at all is not.
        int calls;
    } cases[] = {{some, 1, 1}, {none, 1, 0}, {nullptr, 0, 0}};
    for (const Case& c : cases)
    {
        BatchRendererGroup empty, group;
        group.performCulling = &WriteVisibleCounts;
        group.batchNodes.resize_initialized(size_t(c.batches), SceneNode());
        group.batchBounds.resize_initialized(size_t(c.batches), AABB());
        group.instanceCounts = c.counts;
        // The return value is the slot. The empty group goes in first so that removing it leaves a
        // null entry at 0 in front of the group still registered at 1.
        EXPECT_EQ(0, AddBatchRendererGroup(&empty));
        EXPECT_EQ(1, AddBatchRendererGroup(&group));
        RemoveBatchRendererGroup(&empty);
        EXPECT_EQ(2, GetBatchRendererGroupCount()) << "a hole is kept while a later entry exists";
        // Reset in every round, since the counter would otherwise add up over the cases.
        s_CullingCalls = 0;
        BatchCullingResults* results = CullBatchRendererGroups(1, &plane, LODParameters(), 0);
        // Once the registry has an entry there is a results record, even if no callback ran. Its
        // outputs follow the registry slots, so the hole has an entry too.
        ASSERT_NE(nullptr, results);
        ASSERT_EQ(2u, results->outputs.size());
        EXPECT_EQ(nullptr, results->outputs[0].batchVisibility) << "a null entry is all zero";
        EXPECT_EQ(0, results->outputs[0].batchCount);
        EXPECT_EQ(c.calls, s_CullingCalls) << c.batches;
        ReleaseBatchCullingResults(results);
        // Removing the last entry drops the hole in front of it as well, so the count goes from 2
        // straight to 0 and the next case starts at slot 0 again.
        RemoveBatchRendererGroup(&group);
        EXPECT_EQ(0, GetBatchRendererGroupCount());
    }
}

// Follows visible counts from the culling results into nodes, and then draws each node through its
// single-node callback, which issues one draw per visible instance.
TEST_F(BatchRendererGroupTest, NodesAreMadeForVisibleInstancesAndDrawnOncePerInstance)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 3);
    const uint32_t triangle[3] = {0, 1, 2};
    mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);

    // Four batches of three instances; instance i sits at x = 10 b + i.
    ShaderPropertySheet* sheets[4] = {};
    std::vector<InstancedMeshRenderer*> renderers;
    const int32_t counts[4] = {3, 3, 3, 3};
    BatchRendererGroup group;
    group.performCulling = &WriteVisibleCounts;
    for (int b = 0; b < 4; ++b)
    {
        sheets[b] = SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
        Matrix4x4f matrices[3];
        for (int i = 0; i < 3; ++i)
        {
            matrices[i].SetIdentity();
            // The x position encodes batch and instance, so a matrix found in the device log names
            // its source: 21 is instance 1 of batch 2.
            matrices[i].SetPosition(Vector3f(float(10 * b + i), 0.0f, 0.0f));
        }
        sheets[b]->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices, 3);
        // The index b leads from the renderer to its batch in the results, so it must match the
        // order in which the nodes are added to the group.
        renderers.push_back(new InstancedMeshRenderer(0, b, mesh, 0, sheets[b], 0));
        SceneNode node;
        node.renderer = renderers.back();
        group.batchNodes.push_back(node);
        group.batchBounds.push_back(AABB(Vector3f(0, 0, 0), Vector3f(100, 100, 100)));
    }
    group.instanceCounts = counts;
    AddBatchRendererGroup(&group);
    // Batch 0 never written (-1), batch 1 none, batch 2 two, batch 3 all three.
    s_VisibleCounts = {-1, 0, 2, 3};
    const Plane plane = TestPlane(1000.0f);
    BatchCullingResults* results = CullBatchRendererGroups(1, &plane, LODParameters(), 0);
    ASSERT_NE(nullptr, results);
    // Set again after the cull, so that the node preparation meets a batch in the unwritten state
    // whatever the callback stored there.
    results->outputs[0].batchVisibility[0].visibleCount = -1;

    // The pass saw all four batches (list 6).
    RendererListEntry lists[7] = {};
    lists[6] = RendererListEntry{group.batchBounds.data(), group.batchNodes.data(), 4};
    CullingOutput visible;
    // Reserves room in each list for as many indices as it has entries; the size in use is set by
    // hand below.
    AllocateIndexListsForRendererLists(lists, 7, visible);
    for (int32_t b = 0; b < 4; ++b)
        visible.lists[6].indices[b] = b;
    // All four batches count as having passed the bounds test, so any node missing later was
    // dropped because of its visible count.
    visible.lists[6].size = 4;
    visible.batchCullingResults = results;

    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeQueuePrepareContext* context =
        BeginRenderNodeQueuePrepare(queue, visible, lists, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, context);
    EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr);
    ASSERT_EQ(2u, queue.filledCount) << "-1 and 0 visible make no node";

    std::vector<std::string> drawn;
    // Nodes come in batch order, so node 0 belongs to batch 2 and node 1 to batch 3.
    for (uint32_t n = 0; n < queue.filledCount; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        EXPECT_EQ(10u, node.nodeKind);
        ASSERT_NE(nullptr, node.drawCallback);
        // Emptied for each node, so that Lines returns only what this node's draw has logged.
        device->ClearLog();
        node.drawCallback(queue, n, 1u, 0);
        // Each draw sets its own world matrix first, so the two numbers have to agree.
        EXPECT_EQ(Lines("DrawBuffers").size(), Lines("SetWorldMatrix").size());
        for (const std::string& line : Lines("SetWorldMatrix"))
        {
            // The matrix is logged column by column, which puts the x of its translation at m[12],
            // the value that encodes batch and instance.
            float m[16] = {};
            std::sscanf(line.c_str(), "SetWorldMatrix (%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g)", &m[0], &m[1],
                &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14], &m[15]);
            drawn.push_back(std::to_string(int(m[12])));
        }
    }
    // The group's visible indices, in its order: batch 2 takes 2 and 1, batch 3 takes 2, 1 and 0.
    EXPECT_EQ((std::vector<std::string>{"22", "21", "32", "31", "30"}), drawn);

    // The queue and the pass each hold the results until they let go.
    queue.Clear(false);
    // Reading the count is valid only because the culling output still holds the last reference.
    // FreeCullingOutput drops it, and results must not be used afterwards.
    EXPECT_EQ(1, results->refCount.load());
    FreeCullingOutput(visible);
    for (InstancedMeshRenderer* renderer : renderers)
        delete renderer;
    for (ShaderPropertySheet* sheet : sheets)
        sheet->Release();
}

// Lets CullResults do what the other tests set up by hand: preparing the lists culls the groups
// and appends a list for them, and CullScene then tests the bounds and builds the nodes.
TEST_F(BatchRendererGroupTest, APassCullsItsGroupsAsTheListsAfterTheBuiltInOnes)
{
    // The scene is global and may already exist, so it is created only when it is missing.
    if (GetRendererScenePtr() == nullptr)
        CreateRendererScene();
    // A box of +-20 around the origin.
    Plane planes[6];
    // Planes 2a and 2a + 1 face each other along axis a, and a point is inside when n.p + 20 is
    // not negative for either. For x = 500 the plane facing -x gives -500 + 20 = -480, far outside
    // even with an extent of 1.
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s)
        {
            Vector3f n(0, 0, 0);
            n[a] = s == 0 ? 1.0f : -1.0f;
            planes[2 * a + s] = Plane(n, 20.0f);
        }
    {
        // Lives in its own scope, so this pass is over before a group is registered.
        CullResults empty;
        empty.parameters.SetCullingPlanes(LODParameters(), -1, 1, planes, 6);
        empty.PrepareRendererLists(GetRendererScene(), nullptr);
        EXPECT_EQ(6, empty.parameters.rendererListCount) << "no group: the built-in lists alone";
        EXPECT_EQ(nullptr, empty.sceneCulling.batchCullingResults);
    }

    Mesh* mesh = Make<Mesh>();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 3);
    const uint32_t triangle[3] = {0, 1, 2};
    mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    Matrix4x4f matrices[2];
    // Both matrices can be the identity, because the scene culling looks at the batch bounds and
    // not at the instance positions.
    matrices[0].SetIdentity();
    matrices[1].SetIdentity();
    sheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices, 2);
    // The first batch inside the box, the second far outside it.
    InstancedMeshRenderer inside(0, 0, mesh, 0, sheet, 0), outside(0, 1, mesh, 0, sheet, 0);
    const int32_t counts[2] = {2, 2};
    BatchRendererGroup group;
    group.performCulling = &WriteVisibleCounts;
    group.instanceCounts = counts;
    for (InstancedMeshRenderer* r : {&inside, &outside})
    {
        SceneNode node;
        node.renderer = r;
        group.batchNodes.push_back(node);
    }
    // Added in the same order as the nodes above; this pairing is what makes the second renderer
    // the one outside the box.
    group.batchBounds.push_back(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    group.batchBounds.push_back(AABB(Vector3f(500, 0, 0), Vector3f(1, 1, 1)));
    AddBatchRendererGroup(&group);
    // The callback reports both instances of both batches as visible, so only the bounds test can
    // remove the second batch.
    s_VisibleCounts = {2, 2};
    {
        // The scope ends the pass, and with it its hold on the results and the nodes, before the
        // group is removed and the sheet released.
        CullResults cull;
        cull.parameters.SetCullingPlanes(LODParameters(), -1, 1, planes, 6);
        // Must run after the group has been added, as this is the step that culls the groups and
        // brings the list count from 6 to 7.
        cull.PrepareRendererLists(GetRendererScene(), nullptr);
        EXPECT_EQ(7, cull.parameters.rendererListCount);
        ASSERT_NE(nullptr, cull.sceneCulling.batchCullingResults);
        GetRendererScene().SetLocked(true);
        CullScene(cull);
        GetRendererScene().SetLocked(false);
        ASSERT_EQ(1, cull.sceneCulling.lists[6].size) << "the batch outside the box is culled";
        const RenderNodeQueue& queue = cull.GetOrCreateSharedRendererScene()->renderNodeQueue;
        // Counts by draw callback rather than by the queue's size, since the global scene may hold
        // other renderers that make nodes as well.
        int instancedNodes = 0;
        for (uint32_t n = 0; n < queue.filledCount; ++n)
            instancedNodes += queue.GetNode(n).drawCallback == &InstancedMeshRenderNodeDraw;
        EXPECT_EQ(1, instancedNodes);
    }
    RemoveBatchRendererGroup(&group);
    sheet->Release();
}

// Draws the same two nodes with and without an instancing batcher, and compares the number of
// draws and the matrix data that was uploaded.
TEST_F(BatchRendererGroupTest, AnInstancedPassDrawsEachBatchOnceWithItsVisibleInstances)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(positions, 3);
    const uint32_t triangle[3] = {0, 1, 2};
    mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    // Two batches of four instances at x = 10 b + i; the group lists each batch's
    // instances in reverse and keeps two of the first and all of the second.
    std::vector<ShaderPropertySheet*> sheets;
    std::vector<InstancedMeshRenderer*> renderers;
    // Kept outside the loop because the expected block contents are put together from these
    // matrices at the end.
    std::vector<Matrix4x4f> matrices[2];
    const int32_t counts[2] = {4, 4};
    BatchRendererGroup group;
    group.performCulling = &WriteVisibleCounts;
    for (int b = 0; b < 2; ++b)
    {
        sheets.push_back(SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc));
        for (int i = 0; i < 4; ++i)
        {
            matrices[b].emplace_back();
            matrices[b].back().SetIdentity();
            matrices[b].back().SetPosition(Vector3f(float(10 * b + i), 0.0f, 0.0f));
        }
        sheets.back()->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices[b].data(), 4);
        renderers.push_back(new InstancedMeshRenderer(0, b, mesh, 0, sheets.back(), 0));
        SceneNode node;
        node.renderer = renderers.back();
        group.batchNodes.push_back(node);
        group.batchBounds.push_back(AABB(Vector3f(0, 0, 0), Vector3f(100, 100, 100)));
    }
    group.instanceCounts = counts;
    AddBatchRendererGroup(&group);
    // The callback lists 3, 2, 1, 0 for each batch, so batch 0 keeps instances 3 and 2 and batch 1
    // keeps all four in that order.
    s_VisibleCounts = {2, 4};
    const Plane plane = TestPlane(1000.0f);
    BatchCullingResults* results = CullBatchRendererGroups(1, &plane, LODParameters(), 0);
    ASSERT_NE(nullptr, results);

    RendererListEntry lists[7] = {};
    lists[6] = RendererListEntry{group.batchBounds.data(), group.batchNodes.data(), 2};
    CullingOutput visible;
    AllocateIndexListsForRendererLists(lists, 7, visible);
    visible.lists[6].indices[0] = 0;
    visible.lists[6].indices[1] = 1;
    visible.lists[6].size = 2;
    visible.batchCullingResults = results;
    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, visible, lists, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, context);
    EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr);
    ASSERT_EQ(2u, queue.filledCount);
    // Shows that node 0 carries the batch callback, which is called below for both nodes at once.
    ASSERT_EQ(&InstancedMeshRenderNodeDrawBatch, queue.GetNode(0).drawBatchCallback);

    // An instanced pass whose per-instance block is the object-to-world matrix alone.
    ComputeInstancingCaps();
    // Filled in by hand, as no shader program is compiled in this test: the batcher only needs a
    // description of the block.
    GpuProgramParameters params;
    // One 4x4 float matrix takes 64 bytes, so 100 instances need 6400. The returned index is used
    // below both to reach the buffer and to bind the matrix to it.
    const int32_t cb = params.AddConstantBuffer("SedgeInstancing_PerDraw0", 64 * 100, 0, 1);
    StructParameter perDraw;
    perDraw.name = FastPropertyName::PropertyToID("PerDraw0Array");
    // The step from one instance to the next, so the matrix of instance i starts at 64 * i. It has
    // to agree with the size of the whole buffer.
    perDraw.structSize = 64;
    perDraw.arraySize = 100;
    params.GetConstantBuffersForWrite()[size_t(cb)].structs.push_back(perDraw);
    // The offset 0 counts from the start of the struct, and the struct holds nothing but this
    // matrix.
    params.AddMatrixParam("sedge_ObjectToWorldArray", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
    // Closes the description, so it comes after the last parameter and before the batcher reads
    // it.
    params.Finalize();
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    ASSERT_FALSE(batcher.IsEmpty());

    RenderNodeBatchEntry entries[2];
    entries[0].nodeIndex = 0;
    entries[1].nodeIndex = 1;
    RenderNodeBatch batch;
    batch.entries = entries;
    batch.count = 2;
    const struct Case
    {
        const char* what;
        InstancingBatcher* instancing;
        // Text to look for in each draw's log line, in drawing order. Instanced, there is one draw
        // per batch, of 2 and 4 instances; otherwise there are 2 + 4 = 6 plain draws, which log an
        // instance count of 0.
        std::vector<std::string> draws;  // instance counts of the draws
    } cases[] = {
        {"instanced", &batcher, {"inst=2/0", "inst=4/0"}},
        {"not instanced", nullptr, {"inst=0/0", "inst=0/0", "inst=0/0", "inst=0/0", "inst=0/0", "inst=0/0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The only thing that differs between the cases; queue, nodes and entries stay the same.
        batch.settings.instancing = c.instancing;
        device->ClearLog();
        queue.GetNode(0).drawBatchCallback(queue, batch, 1u);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        ASSERT_EQ(c.draws.size(), draws.size());
        for (size_t d = 0; d < draws.size(); ++d)
            EXPECT_NE(std::string::npos, draws[d].find(c.draws[d])) << draws[d];
        // Plain draws do not go through the instancing block, so there are no uploads to compare.
        if (c.instancing == nullptr)
            continue;
        // Each draw's block holds the matrices of the visible instances, in the group's order.
        const std::vector<Matrix4x4f> expected[2] = {
            {matrices[0][3], matrices[0][2]}, {matrices[1][3], matrices[1][2], matrices[1][1], matrices[1][0]}};
        const std::vector<std::string> uploads = Lines("SetConstantBufferData");
        // One upload for each instanced draw, in batch order.
        ASSERT_EQ(2u, uploads.size());
        for (int b = 0; b < 2; ++b)
        {
            // Large enough for the five characters of "hash=", eight hex digits and the
            // terminating zero, 14 in all.
            char hash[16];
            std::snprintf(hash, sizeof(hash), "hash=%08x",
                XXH32(expected[b].data(), expected[b].size() * sizeof(Matrix4x4f), 0));
            // The hash covers just the visible matrices, 2 * 64 = 128 bytes and 4 * 64 = 256
            // bytes, so it matches only if the upload has that exact length and order and not the
            // whole 6400 byte block.
            EXPECT_NE(std::string::npos, uploads[size_t(b)].find(hash)) << uploads[size_t(b)];
        }
    }

    // The nodes and the culling results go first, because they refer to the renderers deleted
    // next; the sheets the renderers draw with are released last.
    queue.Clear(false);
    FreeCullingOutput(visible);
    for (InstancedMeshRenderer* renderer : renderers)
        delete renderer;
    for (ShaderPropertySheet* sheet : sheets)
        sheet->Release();
}
