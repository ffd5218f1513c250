// A batch renderer group drawn instanced on the OpenGL ES device (Mesa
// llvmpipe): the program's per-instance block is read back from the linked
// program, each batch becomes one instanced draw, and only the instances the
// group kept appear, at their own matrices; drawn by hand, through the render
// loops' node batcher with an instancing material and by a command buffer's
// instanced mesh record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Tools/GLESFrame/FrameScene.h"

namespace
{
// Each instance's matrix comes from the instancing block; the quad is red.
const char kInstancedProgram[] = R"(
#ifdef VERTEX
#version 300 es
struct PerDraw0 { highp mat4 sedge_ObjectToWorldArray; };
layout(std140) uniform SedgeInstancing_PerDraw0 { PerDraw0 PerDraw0Array[16]; };
in vec3 in_POSITION0;
void main()
{
    gl_Position = PerDraw0Array[gl_InstanceID].sedge_ObjectToWorldArray * vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main()
{
    color = vec4(1.0, 0.0, 0.0, 1.0);
}
#endif
)";

// As above, and the first instance of each draw red, the others green: drawn one
// by one, every instance is a first one.
const char kInstanceColouredProgram[] = R"(
#ifdef VERTEX
#version 300 es
struct PerDraw0 { highp mat4 sedge_ObjectToWorldArray; };
layout(std140) uniform SedgeInstancing_PerDraw0 { PerDraw0 PerDraw0Array[16]; };
in vec3 in_POSITION0;
flat out int vs_INSTANCE;
void main()
{
    vs_INSTANCE = gl_InstanceID;
    gl_Position = PerDraw0Array[gl_InstanceID].sedge_ObjectToWorldArray * vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
flat in int vs_INSTANCE;
out vec4 color;
void main()
{
    color = vs_INSTANCE == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
}
#endif
)";

// The batches' visible instances, as the group lists them.
std::vector<std::vector<int32_t>> s_Visible;
// Runs inside CullBatchRendererGroups and answers from s_Visible, so a test must fill that with
// one list per batch before it culls. All batches share one visibleIndices array, and v.offset is
// where a batch's own run starts: with 4 and 2 instances, batch 1 starts at 4, so its kept
// instance 1 is written to visibleIndices[4]. The numbers stored are local to the batch.
JobFence KeepListedInstances(BatchRendererGroup&, BatchRendererCullingOutput& output, const LODParameters&)
{
    for (int32_t b = 0; b < output.batchCount; ++b)
    {
        BatchVisibility& v = output.batchVisibility[b];
        // No list may be longer than the batch's instance count, or its indices would run into the
        // next batch's part of the array.
        v.visibleCount = int32_t(s_Visible[size_t(b)].size());
        for (size_t i = 0; i < s_Visible[size_t(b)].size(); ++i)
            output.visibleIndices[v.offset + int32_t(i)] = s_Visible[size_t(b)][i];
    }
    // Everything is written by the time the callback returns, so the fence is an empty one with no
    // job behind it.
    return JobFence();
}

// A square of half size 0.15 in clip space.
Mesh* MakeSquare()
{
    // The caller owns the mesh and destroys it at the end of the test, once nothing that draws it
    // is left.
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    // On the 64 pixel target 0.15 is 4.8 pixels, so a square centred on pixel 48 spans about 43 to
    // 53. Squares whose centres lie 16 pixels apart therefore never touch, and one probe at each
    // centre tells them apart.
    const Vector3f corners[4] = {{-0.15f, -0.15f, 0}, {0.15f, -0.15f, 0}, {0.15f, 0.15f, 0}, {-0.15f, 0.15f, 0}};
    mesh->SetVertices(corners, 4);
    // Two triangles sharing the diagonal from corner 0 to corner 2, both wound counter-clockwise.
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndices(quad, 6, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// An ES 3.0 level device that instances, the textures' device while the test runs.
class BatchRendererGroupGLES : public ::testing::Test
{
protected:
    // Edge of the square target in pixels. A clip space coordinate p lands on pixel (p + 1) * 32,
    // so -0.5, 0 and 0.5 become 16, 32 and 48, the coordinates the pixel checks use.
    static constexpr int32_t size = 64;
    // The order matters: the engine comes first, then the device, then the global pointer to it,
    // and the instancing caps are computed last, with the device in place. A failed ASSERT here
    // keeps the test body from running, so the bodies use fixture->device unchecked.
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        fixture = std::make_unique<glestest::DeviceFixture>(3, size, size);
        ASSERT_NE(nullptr, fixture->device);
        SetTextureGfxDevice(fixture->device);
        ComputeInstancingCaps();
        ASSERT_TRUE(IsInstancingAvailable());
    }
    // Runs before the fixture member is destroyed, so the global texture device is cleared while
    // the device still exists and never points at a dead one.
    void TearDown() override { SetTextureGfxDevice(nullptr); }
    std::unique_ptr<glestest::DeviceFixture> fixture;
    // Built together with the test object, so it is already capturing when SetUp creates the
    // device.
    glestest::ConsoleCapture console;
};
} // namespace

// Builds program, batcher and node batch by hand and calls the node's batch callback directly, so
// no material or shader pass is involved. Data goes from the group through the culling results and
// list 6 into the queue's nodes, and from there into one draw per batch.
TEST_F(BatchRendererGroupGLES, EachBatchIsOneInstancedDrawOfTheInstancesTheGroupKept)
{
    GfxDevice& device = *fixture->device;

    GpuProgramCreateParams params;
    // Making the program also fills params.parameters, which the batcher and the stage arrays
    // below point into. So params has to stay alive as long as they are used.
    GpuProgram* program = glesframe::MakeProgram(device, kInstancedProgram, params);
    ASSERT_NE(nullptr, program);
    ASSERT_TRUE(program->IsSupported());
    // Only the first stage has parameters and the rest are null, which is enough because the
    // instancing block is declared in the vertex section.
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params.parameters};
    InstancingBatcher batcher;
    batcher.Prepare(stages);
    // 16 is the length of PerDraw0Array in the shader source. The batches keep 2 and 1 instances,
    // so neither has to be split over several draws.
    ASSERT_EQ(16u, batcher.GetMaxInstanceCount()) << "the block's struct array, read back from the program";

    Mesh* mesh = MakeSquare();

    // Batch 0: the four quadrant centres, kept are top right and bottom left.
    // Batch 1: bottom and top middle, kept is the top one.
    const std::vector<std::vector<Vector3f>> places = {
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {{0, -0.5f, 0}, {0, 0.5f, 0}}};
    // Indices into places: batch 0 keeps instance 3 at (0.5, 0.5) and then instance 0 at (-0.5,
    // -0.5), batch 1 keeps instance 1 at (0, 0.5).
    s_Visible = {{3, 0}, {1}};
    // Must match the lengths of the two lists in places, since the offsets into the shared index
    // array are summed from these counts.
    const int32_t counts[2] = {4, 2};
    std::vector<ShaderPropertySheet*> sheets;
    std::vector<InstancedMeshRenderer*> renderers;
    BatchRendererGroup group;
    group.performCulling = &KeepListedInstances;
    for (int b = 0; b < 2; ++b)
    {
        std::vector<Matrix4x4f> matrices;
        for (const Vector3f& p : places[size_t(b)])
        {
            matrices.emplace_back();
            matrices.back().SetIdentity();
            matrices.back().SetPosition(p);
        }
        sheets.push_back(SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc));
        // The position of a matrix in this array is the instance number that the culling callback
        // lists, so the matrices are stored for all instances, kept or not.
        sheets.back()->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(),
            int32_t(matrices.size()));
        // The second argument is the batch's index within the group. It ties the renderer to its
        // entry in the culling results and so must equal its position in batchNodes.
        renderers.push_back(new InstancedMeshRenderer(0, b, mesh, 0, sheets.back(), 0));
        SceneNode node;
        node.renderer = renderers.back();
        group.batchNodes.push_back(node);
        // batchNodes, batchBounds and instanceCounts run in parallel: entry b of each describes
        // batch b.
        group.batchBounds.push_back(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    }
    group.instanceCounts = counts;
    AddBatchRendererGroup(&group);
    const Plane plane(Vector3f(0, 0, 1), 10.0f);
    // The group has to be registered by now, with its callback and counts set. The plane only
    // satisfies the call, as KeepListedInstances does not look at it.
    BatchCullingResults* results = CullBatchRendererGroups(1, &plane, LODParameters(), 0);
    ASSERT_NE(nullptr, results);
    // Lists 0 to 5 belong to the built-in renderers and stay empty here; the first batch renderer
    // group is list 6.
    RendererListEntry lists[7] = {};
    lists[6] = RendererListEntry{group.batchBounds.data(), group.batchNodes.data(), 2};
    CullingOutput visible;
    AllocateIndexListsForRendererLists(lists, 7, visible);
    // Stands in for the scene culling, which would write the batches that pass the bounds test:
    // both are marked visible, as indices into list 6.
    visible.lists[6].indices[0] = 0;
    visible.lists[6].indices[1] = 1;
    visible.lists[6].size = 2;
    // From here on the results belong to the culling output, and FreeCullingOutput lets go of them
    // at the end.
    visible.batchCullingResults = results;
    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, visible, lists, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, context);
    // The nodes are counted only after the prepare has ended. Both batches have a visible
    // instance, so both get a node.
    EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr);
    ASSERT_EQ(2u, queue.filledCount);

    drawtest::BeginDisplayFrame(device, size);
    glesframe::SetFlatDrawStates(device);
    ShaderPropertySheet empty(kMemShader);
    // One linked program holds the vertex and the fragment section, so the same object fills both
    // stage slots.
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* both[kShaderTypeCount] = {&params.parameters, &params.parameters};
    SetShadersOnDevice(device, programs, both, &empty, nullptr);
    RenderNodeBatchEntry entries[2];
    // An entry names its node by its index in the queue, here one node for each batch.
    entries[0].nodeIndex = 0;
    entries[1].nodeIndex = 1;
    RenderNodeBatch batch;
    batch.entries = entries;
    batch.count = 2;
    // The batcher is what selects the instanced path; with null here the same callback draws the
    // instances one at a time.
    batch.settings.instancing = &batcher;
    // One call on the first node's callback draws every entry of the batch, not just node 0. The
    // channel mask asks for positions alone, the only input the vertex shader reads.
    queue.GetNode(0).drawBatchCallback(queue, batch, 1u << kShaderChannelVertex);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    drawtest::SavePNG("batch-renderer-group.png", pixels, size);
    // Kept: top right, bottom left, top middle; the others stay black.
    drawtest::ExpectPixels(pixels, size, {{48, 48, 255, 0, 0}, {16, 16, 255, 0, 0}, {32, 48, 255, 0, 0},
                                             {16, 48, 0, 0, 0}, {48, 16, 0, 0, 0}, {32, 16, 0, 0, 0}, {32, 32, 0, 0, 0}});
    EXPECT_FALSE(console.Contains("GLSL:")) << glestest::Console();

    // The queue and the culling output refer to the renderers and the results, so they are emptied
    // before the renderers are deleted and the sheets released. The group is a local object and
    // has to leave the registry before it goes out of scope, or a later cull would reach it.
    queue.Clear(false);
    FreeCullingOutput(visible);
    RemoveBatchRendererGroup(&group);
    for (InstancedMeshRenderer* renderer : renderers)
        delete renderer;
    for (ShaderPropertySheet* sheet : sheets)
        sheet->Release();
    DestroyObjectImmediate(mesh);
    device.DestroyGpuProgram(program);
}

// Takes the same kind of queue through RenderNodeBatcher, which decides for itself whether to
// instance, from the shader pass and the material. One queue serves all the cases, and only two
// flags change between them.
TEST_F(BatchRendererGroupGLES, TheLoopsBatcherDrawsAnInstancingMaterialsBatchesInstanced)
{
    GfxDevice& device = *fixture->device;

    // Its only variant reads the instance matrices from the instancing block.
    Shader* shader = drawtest::LoadShader("Test/Instanced", kInstanceColouredProgram, sizeof(kInstanceColouredProgram) - 1);
    ASSERT_NE(nullptr, shader->GetShaderImpl());
    // A reference, not a copy, because the loop below switches hasInstancingVariant on the pass
    // that is really drawn.
    ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
    Material* material = Material::CreateMaterial(shader, 0);
    // Takes a reference that is given back with Release before the material is destroyed. The loop
    // edits the flags of this shared data in place.
    SharedMaterialData* shared = material->AcquireSharedDataForRender(device);
    ASSERT_NE(nullptr, shared);
    Mesh* mesh = MakeSquare();

    // One batch at the four quadrant centres; the group keeps top right and bottom left.
    std::vector<Matrix4x4f> matrices;
    for (const Vector3f& p : {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(-0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)})
    {
        matrices.emplace_back();
        matrices.back().SetIdentity();
        matrices.back().SetPosition(p);
    }
    // The order of the list decides the colours: instance 3 comes first and gets gl_InstanceID 0,
    // so top right is red, and instance 0 comes second, so bottom left is green.
    s_Visible = {{3, 0}};
    const int32_t counts[1] = {4};
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    sheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 4);
    // Unlike the hand-drawn test, this renderer carries a real material ID.
    InstancedMeshRenderer renderer(0, 0, mesh, material->GetInstanceID(), sheet, 0);
    BatchRendererGroup group;
    group.performCulling = &KeepListedInstances;
    SceneNode node;
    node.renderer = &renderer;
    group.batchNodes.push_back(node);
    group.batchBounds.push_back(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    group.instanceCounts = counts;
    AddBatchRendererGroup(&group);
    const Plane plane(Vector3f(0, 0, 1), 10.0f);
    BatchCullingResults* results = CullBatchRendererGroups(1, &plane, LODParameters(), 0);
    ASSERT_NE(nullptr, results);
    RendererListEntry lists[7] = {};
    lists[6] = RendererListEntry{group.batchBounds.data(), group.batchNodes.data(), 1};
    CullingOutput visible;
    AllocateIndexListsForRendererLists(lists, 7, visible);
    // The only batch is visible, as index 0 of list 6.
    visible.lists[6].indices[0] = 0;
    visible.lists[6].size = 1;
    visible.batchCullingResults = results;
    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeQueuePrepareContext* context = BeginRenderNodeQueuePrepare(queue, visible, lists, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, context);
    EndRenderNodeQueuePrepare(context, nullptr, 0, nullptr);
    ASSERT_EQ(1u, queue.filledCount);

    // (the pass has an instanced variant, the material turns instancing on) -> one
    // instanced draw: top right is its first instance, bottom left its second.
    const struct
    {
        bool passInstanced, materialInstanced;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    // Instancing needs both flags, so the first case turns it on and the other two each take one
    // flag away.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pass " << c.passInstanced << ", material " << c.materialInstanced);
        pass.hasInstancingVariant = c.passInstanced;
        // Sets or clears the one bit and leaves the other flags as they were. The cast is needed
        // because the bitwise operators widen the value to int.
        shared->flags = uint8_t(c.materialInstanced ? shared->flags | SharedMaterialData::kInstancingVariants
                                                    : shared->flags & ~SharedMaterialData::kInstancingVariants);
        drawtest::BeginDisplayFrame(device, size);
        glesframe::SetFlatDrawStates(device);
        // Context and batcher are new in each round, so a keyword or an instancing batcher left
        // from the previous case cannot reach the next one.
        ShaderPassContext passContext(kMemTempAlloc);
        RenderNodeBatcher batcher;
        batcher.Init(device, queue, false, true, false);
        // Has to come before AddNode, because this is where the batcher settles whether the pass
        // is instanced. A negative result means that the pass could not be applied.
        ASSERT_GE(batcher.ApplyMaterialPass(passContext, *shared, *shader, pass, queue.GetNode(0).batchFlag, false), 0);
        EXPECT_EQ(c.passInstanced && c.materialInstanced, batcher.GetInstancing() != nullptr);
        EXPECT_EQ(c.passInstanced && c.materialInstanced, passContext.keywords.IsEnabled(kKeywordInstancingOn));
        batcher.AddNode(0, 0);
        // Sends out what the batcher still holds, so it must come before the pixels are read.
        batcher.Flush();
        const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
        device.EndFrame();
        // Green appears only for an instance ID other than 0. In the cases without instancing,
        // byte (16 * 64 + 16) * 4 + 1 = 4161 is the green value of pixel (16, 16), and it stays 0
        // because the bottom left square is then the first instance of its own draw.
        if (c.passInstanced && c.materialInstanced)
            drawtest::ExpectPixels(pixels, size, {{48, 48, 255, 0, 0}, {16, 16, 0, 255, 0}, {16, 48, 0, 0, 0}, {48, 16, 0, 0, 0}});
        else
            EXPECT_EQ(0, int(pixels[(16 * size + 16) * 4 + 1])) << "drawn one by one: no second instance";
    }
    EXPECT_FALSE(console.Contains("GLSL:")) << glestest::Console();

    queue.Clear(false);
    FreeCullingOutput(visible);
    RemoveBatchRendererGroup(&group);
    sheet->Release();
    shared->Release();
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(mesh);
}

// Needs no group, culling or prepared nodes: the mesh, the material and the matrices reach the
// draw through slots in the command buffer's own lists.
TEST_F(BatchRendererGroupGLES, ACommandBuffersInstancedMeshRecordDrawsOneInstancePerMatrixOfItsBlock)
{
    GfxDevice& device = *fixture->device;

    Shader* shader = drawtest::LoadShader("Test/InstancedRecord", kInstanceColouredProgram, sizeof(kInstanceColouredProgram) - 1);
    ASSERT_NE(nullptr, shader->GetShaderImpl());
    Material* material = Material::CreateMaterial(shader, 0);
    Mesh* mesh = MakeSquare();

    // Top right, then bottom left: the first instance red, the second green.
    std::vector<Matrix4x4f> matrices(2);
    matrices[0].SetIdentity();
    matrices[0].SetPosition(Vector3f(0.5f, 0.5f, 0));
    matrices[1].SetIdentity();
    matrices[1].SetPosition(Vector3f(-0.5f, -0.5f, 0));
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
    sheet->SetArray(FastPropertyName("sedge_ObjectToWorldArray"), kShaderPropMatrix, matrices.data(), 2);

    RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "instanced");
    RenderNodeRequest request;
    // The mesh is named by its instance ID, so it has to stay alive until the buffer has been
    // executed.
    request.meshID = mesh->GetInstanceID();
    request.materialSlot = buffer->AddMaterial(material->GetInstanceID());
    // Mirrors the record's layout in the buffer, 4 + 2 + 2 + 4 + 4 = 16 bytes, so the order and
    // widths of the fields must not change. It holds slot numbers rather than pointers, and no
    // instance count: that comes from the two matrices in the property block.
    struct { int32_t materialSlot; int16_t subMesh, pass; int32_t propertyBlock, request; } record = {
        request.materialSlot, 0, -1, buffer->AddPropertyBlock(sheet), buffer->AddRenderNodeRequest(request)};
    buffer->Append(kRenderCommandDrawMeshInstanced, record);

    RenderNodeQueue queue(kMemTempAlloc);
    drawtest::BeginDisplayFrame(device, size);
    glesframe::SetFlatDrawStates(device);
    ShaderPassContext passContext(kMemTempAlloc);
    ExecuteCommandBuffer(*buffer, passContext, &queue, true, nullptr, 3, nullptr);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    // Red at top right and green at bottom left prove a single draw of two instances; two separate
    // draws would both be red.
    drawtest::ExpectPixels(pixels, size, {{48, 48, 255, 0, 0}, {16, 16, 0, 255, 0}, {16, 48, 0, 0, 0}, {48, 16, 0, 0, 0}});
    EXPECT_FALSE(console.Contains("not supported on this device")) << glestest::Console();
    EXPECT_FALSE(passContext.keywords.IsEnabled(kKeywordInstancingOn)) << "the record's keyword is its own";

    // Without its property block the record is refused, not drawn from nothing.
    record.propertyBlock = 5;
    // The buffer has one property block, so slot 5 is outside its list. The good record is still
    // in front and takes 20 bytes, 16 of them the struct, which is why the message below names
    // offset 20.
    buffer->Append(kRenderCommandDrawMeshInstanced, record);
    // Started just before the second run, so only that run's messages can satisfy the check.
    TestLogCapture log;
    ExecuteCommandBuffer(*buffer, passContext, &queue, true, nullptr, 3, nullptr);
    EXPECT_TRUE(log.Contains("DrawMeshInstanced record at offset 20 has a material, node or property block slot outside its list"));

    queue.Clear(false);
    // The buffer goes first, then the sheet and the objects that its records name.
    buffer->Release();
    sheet->Release();
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(mesh);
}
