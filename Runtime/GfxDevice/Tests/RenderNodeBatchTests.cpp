// Render nodes on the recording device: the queue's ownership, mesh draw
// preparation, the mesh batch callback (alone, static, dynamic, instanced), the
// instanced paths of render-node batches and explicit draws, and the matrix helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/Tests/InstancingTestSupport.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

using gfxtest::InstancedParams;

namespace
{
// A mesh of positions and normals on the device, as a render node's draw source.
struct TestMesh
{
    MeshDrawSource source;
    // The device has to outlive the mesh, because the destructor deletes both buffers through this
    // reference.
    GfxDevice& device;

    // Builds the mesh twice from the same values: once as CPU data in a SharedMeshData and once as
    // a vertex and an index buffer on the device. The indices are stored as 16-bit values whatever
    // indexFormat says, so a different format changes only the label on the data.
    TestMesh(GfxDevice& d, uint32_t vertexCount, const std::vector<uint16_t>& indices, const std::vector<SubMesh>& subMeshes,
        int32_t indexFormat = kIndexFormat16)
        : device(d)
    {
        SharedMeshData* shared = SEDGE_NEW(SharedMeshData, kMemGeometry)(kMemGeometry);
        VertexData& vd = shared->m_VertexData;
        vd.ResizePreservingData(vertexCount, (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal), 0, kDefaultChannelOrder, kDefaultChannelFormats);
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            // Vertex i sits at (i, 0, 0) with its normal along +z. The copy of 24 bytes relies on
            // position and normal lying next to each other, as three floats each, at the start of
            // every vertex in stream 0.
            const float v[6] = {float(i), 0, 0, 0, 0, 1};
            std::memcpy(vd.GetDataPtr() + size_t(i) * vd.GetStream(0).stride, v, sizeof(v));
        }
        shared->m_IndexFormat = indexFormat;
        shared->m_IndexBuffer.resize_uninitialized(indices.size() * 2);
        std::memcpy(shared->m_IndexBuffer.data(), indices.data(), indices.size() * 2);
        for (const SubMesh& s : subMeshes)
            shared->m_SubMeshes.push_back(s);
        // The new mesh data is handed to the source and not released here; the destructor's call
        // to source.Release() is what gives it up.
        source.sharedMesh = shared;
        source.vertexFormat = vd.GetChannelsInfo();
        source.buffers.vertexBufferCount = 1;
        source.buffers.strides[0] = vd.GetStream(0).stride;
        source.buffers.vertexBuffers[0] = Make(kGfxBufferTargetVertex, vd.GetDataPtr(), uint32_t(vd.GetDataSize()), vd.GetStream(0).stride);
        source.buffers.indexBuffer = Make(kGfxBufferTargetIndex, indices.data(), uint32_t(indices.size() * 2), 2);
    }
    // The device buffers are not covered by source.Release(), so they are deleted by hand first.
    // Nodes keep a plain pointer to source, so nothing may draw them once this has run.
    ~TestMesh()
    {
        device.DeleteBuffer(source.buffers.vertexBuffers[0]);
        device.DeleteBuffer(source.buffers.indexBuffer);
        source.Release();
    }
    // Creates a buffer and fills it with size bytes from data. The caller has to pass the result
    // to DeleteBuffer.
    GfxBuffer* Make(uint32_t target, const void* data, uint32_t size, uint32_t stride)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* b = device.CreateBuffer(desc);
        device.UpdateBuffer(b, data, 0);
        return b;
    }
};

// Both first-byte values are byte offsets into the index data, not index numbers. The last two
// arguments locate a triangle copy of a quad sub-mesh: four quad indices at byte 12 end at 12 + 4
// * 2 = 20, where a copy of 6 triangle indices can start. They stay zero when there is no copy.
SubMesh Sub(int32_t topology, uint32_t firstByte, uint32_t indexCount, uint32_t firstVertex, uint32_t vertexCount,
    uint32_t triFirst = 0, uint32_t triCount = 0)
{
    SubMesh s;
    s.topology = topology;
    s.firstByte = firstByte;
    s.indexCount = indexCount;
    s.firstVertex = firstVertex;
    s.vertexCount = vertexCount;
    s.triangulatedFirstByte = triFirst;
    s.triangulatedIndexCount = triCount;
    return s;
}

// Appends a node that draws the mesh at (x, 0, 0) and returns its index, which is what batch
// entries store. The node only borrows mesh.source, so the mesh has to stay alive until the queue
// has been cleared or is no longer drawn.
uint32_t AddMeshNode(RenderNodeQueue& queue, TestMesh& mesh, int32_t key, float x)
{
    RenderNode& node = queue.AddNode();
    node.customData = &mesh.source;
    node.typeSortKey = uint32_t(key);
    node.drawCallback = MeshRenderNodeDraw;
    node.worldMatrix.SetTranslate(Vector3f(x, 0, 0));
    return queue.GetNodeCount() - 1;
}

// Holds the queue and the entries that refer to its nodes by index. Entries stay in place between
// DrawBatch calls, so a test can draw the same nodes again under other settings; after clearing
// the queue it has to clear the entries too, or they would name nodes that are gone.
struct RenderNodeTest : gfxtest::RecordingDeviceTest
{
    RenderNodeQueue queue {kMemRenderer};
    std::vector<RenderNodeBatchEntry> entries;

    void Entry(uint32_t node, int32_t subMesh)
    {
        RenderNodeBatchEntry e;
        e.nodeIndex = node;
        e.subMeshIndex = subMesh;
        entries.push_back(e);
    }
    // Draws all current entries as one batch. Clearing the log first means that a following Lines
    // call sees this batch alone, and waiting for the geometry jobs at the end keeps them from
    // running on into the next step of the test.
    void DrawBatch(bool dynamicBatching, InstancingBatcher* instancing = nullptr, uint32_t channels = 0x3)
    {
        RenderNodeBatch batch;
        batch.entries = entries.data();
        batch.count = uint32_t(entries.size());
        batch.settings.dynamicBatching = dynamicBatching;
        batch.settings.instancing = instancing;
        device->ClearLog();
        RenderMeshBatch(queue, batch, channels);
        FinishPendingGeometryJobs();
    }
};


// Counts the lines that contain the text, not its occurrences: a line that holds it twice still
// adds one.
size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}
}

TEST_F(RenderNodeTest, QueueReleasesWhatItsNodesHoldAfterTheirJobs)
{
    ShaderPropertySheet* single = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    ShaderPropertySheet* perSlot = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    // Each sheet now has two references: the one from its creation, which the test keeps, and this
    // one, which the queue is expected to drop when it is cleared.
    single->Retain();
    perSlot->Retain();
    RenderNode& a = queue.AddNode();
    a.propertySheets = single;
    RenderNode& b = queue.AddNode();
    b.materialCount = 2;
    b.staticBatchFirstSubMesh = 3;
    // This value selects array mode, where propertySheets points to one entry per material slot
    // instead of directly to a sheet.
    b.propertySheetInfo = 1;
    // The array comes from the queue's own node data, so the test never frees it. Its two entries
    // match materialCount.
    auto* sheetEntries = static_cast<RenderNodePropertySheetEntry*>(queue.AllocateNodeData(2 * sizeof(RenderNodePropertySheetEntry)));
    sheetEntries[0] = {nullptr, 0, 0};
    sheetEntries[1] = {perSlot, 42, 0};
    b.propertySheets = sheetEntries;
    // Array mode picks the slot of the sub-mesh counted from the static batch's first one.
    EXPECT_EQ(perSlot, b.GetPropertySheet(4));
    // The slot is the sub-mesh less staticBatchFirstSubMesh. Sub-mesh 3 gives slot 0, whose sheet
    // is null; sub-mesh 4 gives slot 1 with perSlot and key 42; sub-mesh 9 gives slot 6, past the
    // two materials, and must yield null rather than read beyond the array.
    EXPECT_EQ(nullptr, b.GetPropertySheet(3));
    EXPECT_EQ(nullptr, b.GetPropertySheet(9));
    EXPECT_EQ(42u, b.GetPropertySheetKey(4));
    // A slot without a sheet must send nothing to the device, while the next call, for the slot
    // that has one, sends exactly one set of properties.
    ApplyRenderNodePropertySheet(*device, b, 3);
    EXPECT_TRUE(Lines("SetShaderProperties").empty());
    ApplyRenderNodePropertySheet(*device, b, 4);
    EXPECT_EQ(1u, Lines("SetShaderProperties").size());

    // Both counters are static because the lambdas are passed as plain function pointers and
    // cannot capture locals. The job counter is also atomic, since the job may run on another
    // thread.
    static std::atomic<int> jobsRun {0};
    static int cleanups = 0;
    JobFence fence;
    ScheduleJob(fence, [](void*) { ++jobsRun; }, nullptr);
    queue.AddDependentFence(fence);
    // Slot 5 is accepted and slot 16 is refused. The refused callback leaves the cleanup count
    // alone, so one cleanup is expected below.
    EXPECT_TRUE(queue.SetCleanupSlot(5, [](void*) { ++cleanups; }, nullptr));
    EXPECT_FALSE(queue.SetCleanupSlot(16, [](void*) {}, nullptr));
    // Nothing else in the test waits for the job, so finding jobsRun at 1 right afterwards relies
    // on Clear waiting for the dependent fence.
    queue.Clear(true);
    EXPECT_EQ(1, jobsRun.load());
    EXPECT_EQ(1, cleanups);
    EXPECT_EQ(0u, queue.GetNodeCount());
    EXPECT_EQ(0u, queue.GetDependentFenceCount());
    // The count has gone from 2 to 1: the queue's reference is gone and the test's own remains, to
    // be released below. This holds for the directly held sheet and for the one inside the entry
    // array.
    EXPECT_EQ(1, single->GetRefCount());
    EXPECT_EQ(1, perSlot->GetRefCount());
    single->Release();
    perSlot->Release();
}

TEST_F(RenderNodeTest, PrepareDrawClampsTriangulatesAndFillsMissingChannels)
{
    // Sub-mesh 0: two triangles; 1: one quad stored with its triangle copy after it.
    TestMesh mesh(*device, 4, {0, 1, 2, 0, 2, 3, 0, 1, 2, 3, 0, 1, 2, 0, 2, 3},
        {Sub(kPrimitiveTriangles, 0, 6, 0, 4), Sub(kPrimitiveQuads, 12, 4, 0, 4, 20, 6)});
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    // Sub-mesh 7 does not exist and is clamped to the last one, sub-mesh 1. That one holds quads,
    // so the range comes back as its triangle copy: 6 indices from byte 20, after 12 bytes of
    // triangles and 8 bytes of quad indices.
    ASSERT_TRUE(MeshDrawSource::PrepareDraw(mesh.source, *device, 0x3, declaration, streams, range, 7));
    EXPECT_EQ(kPrimitiveTriangles, range.topology);
    EXPECT_EQ(20u, range.firstIndexByte);
    EXPECT_EQ(6u, range.indexCount);
    EXPECT_EQ(0u, range.instanceCount);
    EXPECT_EQ(1, streams.vertexBufferCount);

    // Colour asked for but absent: a default stream joins.
    ASSERT_TRUE(MeshDrawSource::PrepareDraw(mesh.source, *device, 0x3 | (1u << kShaderChannelColor), declaration, streams, range, -1));
    EXPECT_EQ(2, streams.vertexBufferCount);
    EXPECT_EQ(20u, streams.strides[1]);

    // A source without mesh data has nothing to draw, and PrepareDraw reports this by returning
    // false.
    MeshDrawSource empty;
    EXPECT_FALSE(MeshDrawSource::PrepareDraw(empty, *device, 0x3, declaration, streams, range, 0));
}

TEST_F(RenderNodeTest, NodesDrawnAloneStaticRunsMergedSmallMeshesJoined)
{
    TestMesh small(*device, 4, {0, 1, 2, 0, 2, 3}, {Sub(kPrimitiveTriangles, 0, 6, 0, 4)});
    for (int i = 0; i < 3; ++i)
        Entry(AddMeshNode(queue, small, 7, float(i)), 0);

    // Without dynamic batching every node is drawn alone with its own world matrix.
    DrawBatch(false);
    EXPECT_EQ(3u, Lines("DrawBuffers").size());
    EXPECT_EQ(3u, Lines("SetWorldMatrix").size());

    // With it the three join into one draw of 12 vertices and 18 indices.
    DrawBatch(true);
    ASSERT_EQ(1u, Lines("DrawBuffers").size());
    EXPECT_NE(std::string::npos, Lines("DrawBuffers")[0].find("count=18"));
    EXPECT_NE(std::string::npos, Lines("DrawBuffers")[0].find("vcount=12"));

    // A mirrored node ends the run and is drawn alone; a lone batchable node is not joined.
    queue.GetNode(1).transformType = kTransformMirrored;
    // Node 1 splits the batch, leaving nodes 0 and 2 as runs of one on either side, hence three
    // draws.
    DrawBatch(true);
    EXPECT_EQ(3u, Lines("DrawBuffers").size());
    queue.GetNode(1).transformType = 0;

    // A statically batched run of one combined mesh: contiguous quad sub-meshes
    // merge, counting the triangle indices actually drawn (2 quads -> 12).
    TestMesh combined(*device, 8, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
        {Sub(kPrimitiveQuads, 0, 4, 0, 4, 16, 6), Sub(kPrimitiveQuads, 8, 4, 4, 4, 28, 6)});
    // Only the entries are dropped. The three earlier nodes stay in the queue, so the new ones get
    // indices 3 and 4, which is why AddMeshNode's return value is used rather than s.
    entries.clear();
    for (int s = 0; s < 2; ++s)
    {
        const uint32_t n = AddMeshNode(queue, combined, 9, 0);
        queue.GetNode(n).staticBatchSubMeshCount = 2;
        Entry(n, s);
    }
    DrawBatch(true);
    ASSERT_EQ(1u, Lines("DrawBuffers").size());
    // The first triangle copy starts at byte 16, after 8 quad indices of 2 bytes. Its 6 indices
    // end at 16 + 12 = 28, exactly where the second copy starts, so a single range of 12 indices
    // covers both.
    EXPECT_NE(std::string::npos, Lines("DrawBuffers")[0].find("first=16 count=12"));
    // The nodes point into small and combined, which are destroyed at the end of this test, before
    // the fixture's queue. Clearing here leaves no node with a dangling source.
    queue.Clear(true);
}

TEST_F(RenderNodeTest, InstancedBatchOf2500NodesShowsFiveFills)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(500);
    // Only the first stage has parameters; the remaining pointers in the array are null.
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    TestMesh mesh(*device, 4, {0, 1, 2, 0, 2, 3}, {Sub(kPrimitiveTriangles, 0, 6, 0, 4)});
    for (int i = 0; i < 2500; ++i)
        Entry(AddMeshNode(queue, mesh, 7, float(i)), 0);
    DrawBatch(false, &batcher);
    // The parameters take 500 instances per fill, so 2500 nodes need 2500 / 500 = 5 fills, each
    // with one upload and one draw.
    EXPECT_EQ(5u, Lines("SetConstantBufferData").size());
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(5u, draws.size());
    // The log writes the instance count, then the base instance. Every fill here is used from its
    // start, so the base is 0.
    EXPECT_EQ(5u, Count(draws, "inst=500/0"));
    queue.Clear(true);
    entries.clear();

    // 300 nodes of one mesh then 300 of another, fills of 500: the second mesh
    // continues the first fill at base 300, then starts a fill of its own.
    TestMesh other(*device, 4, {0, 1, 2, 0, 2, 3}, {Sub(kPrimitiveTriangles, 0, 6, 0, 4)});
    for (int i = 0; i < 600; ++i)
        Entry(AddMeshNode(queue, i < 300 ? mesh : other, i < 300 ? 7 : 8, float(i)), 0);
    DrawBatch(false, &batcher);
    // Uploads follow the fills, not the meshes: 600 instances take two fills of 500 and 100,
    // although the change of mesh makes three draws.
    EXPECT_EQ(2u, Lines("SetConstantBufferData").size());
    const std::vector<std::string> split = Lines("DrawBuffers");
    ASSERT_EQ(3u, split.size());
    EXPECT_NE(std::string::npos, split[0].find("inst=300/0"));
    // The first mesh left 500 - 300 = 200 places in the fill. The second mesh takes them from base
    // 300, and its other 100 instances start the next fill at base 0.
    EXPECT_NE(std::string::npos, split[1].find("inst=200/300"));
    EXPECT_NE(std::string::npos, split[2].find("inst=100/0"));
    queue.Clear(true);
}

// Calls the gatherer directly, without a draw, and has it write into a plain float array, so that
// each value can be checked at its place in the instance layout.
TEST_F(RenderNodeTest, RenderNodeGathererWritesNodeValues)
{
    gfxtest::ConsoleCapture console;
    ComputeInstancingCaps();
    GpuProgramParameters params;
    // The buffer has room for four array elements of 128 bytes, which is 32 floats per instance.
    const int32_t cb = params.AddConstantBuffer("SedgeInstancing_PerDraw0", 128 * 4, 0, 1);
    StructParameter s;
    s.name = FastPropertyName::PropertyToID("PerDraw0Array");
    s.structSize = 128;
    s.arraySize = 4;
    params.GetConstantBuffersForWrite()[cb].structs.push_back(s);
    // The offsets below are in bytes within one element; divided by four they give the float
    // indices checked later. The matrix starts at 0, the fade at 64 / 4 = 16, the probe vector at
    // 20, _InstColor at 24 and the sprite colour at 28. Instance 1 adds 32 to each.
    params.AddMatrixParam("sedge_ObjectToWorldArray", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
    params.AddVectorParam("sedge_LODFadeArray", 64, 0, kShaderParamFloat, 2, cb, 0, nullptr);
    params.AddVectorParam("sedge_SHArArray", 80, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    params.AddVectorParam("_InstColor", 96, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    params.AddVectorParam("sedge_SpriteRendererColorArray", 112, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    params.Finalize();
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    uint32_t stride = 0, shOffset = 0;
    batcher.GetInstanceEntryLayout(0, &stride, &shOffset, nullptr, nullptr);
    ASSERT_EQ(8u, stride);  // the node's entry and seven probe vectors

    ShaderPropertySheet* own = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    own->SetVector(FastPropertyName("_InstColor"), Vector4f(1, 2, 3, 4), 0);
    for (int i = 0; i < 2; ++i)
    {
        RenderNode& node = queue.AddNode();
        node.worldMatrix.SetTranslate(Vector3f(float(i + 1), 0, 0));
        // Both nodes have the same fade, and only the mode differs, so the sign of the result can
        // come from the mode alone. The expected magnitude agrees with 32768 / 65535, about
        // 0.500008.
        node.lodFade = 0x8000;
        node.lodFadeMode = i == 0 ? 3 : 0;
    }
    // This second reference belongs to the queue and goes when it is cleared; the test's own is
    // released on the last line.
    own->Retain();
    // The pointer is the sheet itself here, not an array of per-slot entries.
    queue.GetNode(1).propertySheets = own;
    queue.GetNode(1).propertySheetInfo = 2;
    // Every instance takes a run of stride entries: the first names the node and the rest are raw
    // storage for probe vectors. With a stride of 8, instance 1 starts at entry 8 of 16.
    std::vector<RenderNodeBatchEntry> batch(2 * stride);
    for (uint32_t i = 0; i < 2; ++i)
    {
        batch[i * stride].nodeIndex = i;
        float sh[4] = {0.5f * float(i), 0, 0, 0};
        std::memcpy(batch[i * stride + shOffset].AsFloat4(), sh, 16);
    }
    InstanceSourceView view;
    view.entries = batch.data();
    view.stride = stride;
    view.shOffset = shOffset;
    view.queue = &queue;
    // The block is filled with -7, a value that no source supplies, so a float the gatherer
    // skipped can be told from one it set to zero.
    std::vector<float> block(128, -7.0f);
    void* data[1] = {block.data()};
    GatherRenderNodeInstances(batcher.GetProperties().data(), uint32_t(batcher.GetProperties().size()), batcher.GetGroupedBuiltins(),
        data, 0, 2, nullptr, view);
    // Float 12 of a matrix is the x translation, since matrices are stored column by column. The
    // nodes were placed at x = 1 and x = 2.
    EXPECT_EQ(1.0f, block[12]);        // translation of node 0
    EXPECT_EQ(2.0f, block[32 + 12]);   // node 1
    EXPECT_NEAR(-0.50001f, block[16], 1e-5f);  // fade 0x8000, mode 3: negated
    EXPECT_NEAR(0.50001f, block[32 + 16], 1e-5f);
    EXPECT_EQ(0.0f, block[20]);        // probe vector of instance 0
    EXPECT_EQ(0.5f, block[32 + 20]);
    EXPECT_EQ(0.0f, block[24]);        // no sheet: zeros
    // Float 26 is the third component of _InstColor, 24 + 2, and the sheet holds (1, 2, 3, 4).
    EXPECT_EQ(3.0f, block[32 + 26]);   // the node's own sheet
    EXPECT_EQ(-7.0f, block[28]);       // sprite colour on mesh nodes: left alone, warned
    EXPECT_TRUE(console.Contains("Instancing: Use SpriteColor or SpriteFlip for renderers that are not sprite renderers."));
    queue.Clear(true);
    own->Release();
}

TEST_F(RenderNodeTest, ExplicitInstancesDrawInChunksWithTheirPlainUniforms)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(500);
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    EXPECT_FALSE(batcher.FillDefaultInstance());  // not in constant-buffer mode
    TestMesh mesh(*device, 4, {0, 1, 2, 0, 2, 3}, {Sub(kPrimitiveTriangles, 0, 6, 0, 4)});
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    std::vector<Matrix4x4f> matrices(1000);
    // Only the length of this array matters to the test: it supplies the instance count when the
    // call gives none.
    sheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 1000);
    sheet->SetVector(FastPropertyName("_PlainTint"), Vector4f(1, 0, 0, 1), 0);
    InstanceProbeSetup probes;
    device->ClearLog();
    // With a count of -1 and no index list, the count comes from the 1000 matrices, which makes
    // 1000 / 500 = 2 chunks. Each chunk is a new fill, so both draws start at base 0.
    batcher.RenderInstances(queue, sheet, probes, mesh.source, 0, 0x3, -1, nullptr);
    std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(2u, draws.size());
    EXPECT_NE(std::string::npos, draws[0].find("inst=500/0"));
    EXPECT_NE(std::string::npos, draws[1].find("inst=500/0"));
    ASSERT_FALSE(Lines("SetShaderProperties").empty());
    // _PlainTint is not an instanced property here, so it has to reach the device through the
    // ordinary property call.
    EXPECT_NE(std::string::npos, Lines("SetShaderProperties")[0].find("_PlainTint"));

    // An index list sets the count whatever the matrix array holds.
    std::vector<int32_t> list(20, 3);
    device->ClearLog();
    batcher.RenderInstances(queue, sheet, probes, mesh.source, 0, 0x3, int32_t(list.size()), list.data());
    draws = Lines("DrawBuffers");
    ASSERT_EQ(1u, draws.size());
    EXPECT_NE(std::string::npos, draws[0].find("inst=20/0"));
    queue.Clear(true);
    sheet->Release();

    // In constant-buffer mode one default instance is uploaded at once.
    GpuProgramParameters drawTime = InstancedParams(2);
    const GpuProgramParameters* drawTimeStages[kShaderTypeCount] = {&drawTime};
    // Preparing the same batcher again replaces its earlier setup. With room for 2 instances
    // instead of 500 it is now in constant-buffer mode, so FillDefaultInstance, which returned
    // false above, succeeds.
    batcher.Prepare(drawTimeStages);
    ASSERT_TRUE(batcher.UsesConstantBuffers());
    device->ClearLog();
    EXPECT_TRUE(batcher.FillDefaultInstance());
    EXPECT_EQ(1u, Lines("SetConstantBufferData").size());
}

TEST_F(RenderNodeTest, MatrixScopesNestAndRestoreTheFrustum)
{
    Matrix4x4f view, projection;
    view.SetTranslate(Vector3f(0, 0, -5));
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 10.0f);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    device->RefreshFrustumPlanes();
    // Six planes of four floats, 96 bytes. They are copied because the pointer leads to the
    // device's own planes, which change below.
    std::vector<float> outer(24);
    std::memcpy(outer.data(), device->GetFrustumPlanes(), 96);
    {
        DeviceMatrixScope scope(*device);
        LoadFullScreenOrthoMatrix(*device, -1.0f, 100.0f);
        { Matrix4x4f identity; identity.SetIdentity(); EXPECT_EQ(0, std::memcmp(identity.m_Data, device->GetViewMatrix().m_Data, 64)); }
        {
            // The inner scope replaces only the projection. When it closes, the orthographic
            // matrix of the outer scope must be back, not the perspective one from before both
            // scopes.
            DeviceMatrixScope inner(*device);
            Matrix4x4f other;
            other.SetOrtho(0, 2, 0, 2, 0, 1);
            device->SetProjectionMatrix(other);
        }
        Matrix4x4f ortho;
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        EXPECT_EQ(0, std::memcmp(ortho.m_Data, device->GetProjectionMatrix().m_Data, 64));
        // This makes the device's planes those of the orthographic view. Without it they would
        // still equal the saved ones, and the comparison after the scope would pass even if
        // nothing were restored.
        device->RefreshFrustumPlanes();
    }
    EXPECT_EQ(0, std::memcmp(projection.m_Data, device->GetProjectionMatrix().m_Data, 64));
    EXPECT_EQ(0, std::memcmp(view.m_Data, device->GetViewMatrix().m_Data, 64));
    EXPECT_EQ(0, std::memcmp(outer.data(), device->GetFrustumPlanes(), 96));
    // The near plane of a camera at z = 5 looking down -z lies at z = 4, facing -z.
    const Vector4f nearPlane = device->GetFrustumPlanes()[4];
    // A point lies on the plane when normal · p + w is 0. With normal z = -1 and w = 4 that is z =
    // 4, one near distance in front of the camera at z = 5.
    EXPECT_NEAR(-1.0f, nearPlane.z, 1e-5f);
    EXPECT_NEAR(4.0f, nearPlane.w, 1e-4f);
}

// Dynamic batches (geometry jobs writing a dynamic-VBO chunk) and instanced
// render-node fills reach the API device alike in threading modes 0, 1 and 2.
TEST(RenderNodeBatches, SameDrawsInThreadingModes0To2)
{
    ComputeInstancingCaps();
    GpuProgramParameters params = InstancedParams(500);
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params};
    // One filtered log per threading mode; mode 0 is the reference for the other two.
    std::vector<std::string> logs[3];
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        RenderNodeQueue queue(kMemRenderer);
        std::vector<RenderNodeBatchEntry> entries;
        {
            TestMesh mesh(device, 4, {0, 1, 2, 0, 2, 3}, {Sub(kPrimitiveTriangles, 0, 6, 0, 4)});
            for (int i = 0; i < 600; ++i)
            {
                RenderNodeBatchEntry e;
                e.nodeIndex = AddMeshNode(queue, mesh, 7, float(i));
                entries.push_back(e);
            }
            // Commands for creating the mesh may still be queued in the threaded modes. Flushing
            // before the log is cleared keeps them from being recorded among the draws.
            arrangement.Flush();
            arrangement.Recording().ClearLog();
            RenderNodeBatch batch;
            batch.entries = entries.data();
            // The first batch takes only the first 3 of the 600 entries and joins them
            // dynamically. The same batch object is then widened to all entries and given the
            // batcher, and its draws come out instanced although dynamicBatching is still set.
            batch.count = 3;
            batch.settings.dynamicBatching = true;
            RenderMeshBatch(queue, batch, 0x3);
            InstancingBatcher batcher;
            batcher.Prepare(stages);
            batch.count = uint32_t(entries.size());
            batch.settings.instancing = &batcher;
            RenderMeshBatch(queue, batch, 0x3);
            // The queue is cleared while the mesh its nodes point to is still alive, and the flush
            // after it brings the remaining commands to the recorder before its log is read.
            queue.Clear(true);
            arrangement.Flush();
            for (const std::string& line : arrangement.Recording().GetLog())
                if (line.rfind("DrawBuffers", 0) == 0 || line.rfind("SetConstantBufferData", 0) == 0)
                    logs[mode].push_back(line);
        }
        // The mesh has just deleted its buffers through the device, so this flush carries those
        // commands out before the arrangement goes away.
        arrangement.Flush();
    }
    // One dynamic draw plus two fills of 500 and 100, each logged as an upload and a draw, gives 1
    // + 2 * 2 = 5. Checking the size first also keeps three empty logs from passing as equal.
    ASSERT_EQ(5u, logs[0].size());  // the dynamic draw; two fills, each an upload and a draw
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[0], logs[2]);
}
