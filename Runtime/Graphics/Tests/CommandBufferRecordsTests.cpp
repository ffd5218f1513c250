// Command buffers and their GPU fences (a reference held per fence the buffer
// made, copied with the buffer, dropped by Clear) and the records the executor
// runs on the device, through ExecuteCommandBuffer on the recording device.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
struct CommandBufferRecordsTest : texturetest::TextureDeviceTest
{
    ShaderPassContext context{kMemShader};
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        GPUFenceManager::Create();
    }
    void TearDown() override
    {
        GPUFenceManager::Destroy();
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    RenderingCommandBuffer* MakeBuffer(const char* name) { return SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, name); }
    // The device calls the buffer's run made, in order, with the given prefixes.
    std::string Ran(RenderingCommandBuffer& buffer, std::initializer_list<const char*> prefixes)
    {
        const size_t before = device->GetLog().size();
        ExecuteCommandBuffer(buffer, context, nullptr, false, nullptr, 3, nullptr);
        const std::vector<std::string> log = device->GetLog();
        std::string ran;
        for (size_t i = before; i < log.size(); ++i)
            for (const char* prefix : prefixes)
                if (log[i].rfind(prefix, 0) == 0)
                    ran += (ran.empty() ? "" : "; ") + log[i];
        return ran;
    }
};

int s_PluginEvents = 0;
int s_LastEvent = -1;
void* s_LastData = nullptr;
void OnPluginEvent(int32_t eventId)
{
    ++s_PluginEvents;
    s_LastEvent = eventId;
}
void OnPluginEventAndData(int32_t eventId, void* data)
{
    ++s_PluginEvents;
    s_LastEvent = eventId;
    s_LastData = data;
}
} // namespace

TEST_F(CommandBufferRecordsTest, TheBufferHoldsItsFencesAndItsCopyHoldsThemToo)
{
    RenderingCommandBuffer* buffer = MakeBuffer("fences");
    GPUFence* fence = buffer->CreateGPUFence(0, 2);
    ASSERT_NE(nullptr, fence);
    // The pool's pending list holds one reference, the buffer another.
    EXPECT_EQ(2, fence->references.load());
    buffer->WaitOnGPUFence(fence, 1);
    ASSERT_EQ(1u, buffer->GetGPUFences().size());

    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    EXPECT_EQ(3, fence->references.load());
    ASSERT_EQ(1u, copy->GetGPUFences().size());
    EXPECT_EQ(fence, copy->GetGPUFences()[0]);

    // Running inserts the fence on the device and waits on it.
    EXPECT_EQ("InsertGPUFence fence=1 stage=0 value=2; WaitOnGPUFence fence=1 stage=1",
        Ran(*copy, {"InsertGPUFence", "WaitOnGPUFence"}));

    buffer->Clear();
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    EXPECT_EQ(2, fence->references.load());
    copy->Release();
    EXPECT_EQ(1, fence->references.load()) << "only the pending list's is left";
    buffer->Release();
}

TEST_F(CommandBufferRecordsTest, WithoutFenceSupportNoFenceIsMade)
{
    GPUFenceManager::Destroy();
    RenderingCommandBuffer* buffer = MakeBuffer("no fences");
    EXPECT_EQ(nullptr, buffer->CreateGPUFence(0, 2));
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    EXPECT_TRUE(buffer->GetStream().empty());
    buffer->Release();
    GPUFenceManager::Create();
}

TEST_F(CommandBufferRecordsTest, ClearForgetsScriptHandlesAndACopyHasNone)
{
    RenderingCommandBuffer* buffer = MakeBuffer("handles");
    buffer->AddScriptHandle(~uint64_t(0));
    EXPECT_EQ(1u, buffer->GetScriptHandleCount());
    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    EXPECT_EQ(0u, copy->GetScriptHandleCount());
    buffer->Clear();
    EXPECT_EQ(0u, buffer->GetScriptHandleCount());
    copy->Release();
    buffer->Release();
}

// Records the engine runs on the device: plug-in events (with and without data),
// clearing the random-write targets and the single-pass stereo mode.
TEST_F(CommandBufferRecordsTest, DeviceRecordsReachTheDevice)
{
    RenderingCommandBuffer* buffer = MakeBuffer("device records");
    struct PluginEvent
    {
        PluginEventCallback callback;
        int32_t eventID, padding;
    } event = {&OnPluginEvent, 7, 0};
    buffer->Append(kRenderCommandIssuePluginEvent, event);
    int payload = 0;
    struct PluginEventAndData
    {
        PluginEventAndDataCallback callback;
        int32_t eventID, padding;
        void* data;
    } withData = {&OnPluginEventAndData, 9, 0, &payload};
    buffer->Append(kRenderCommandIssuePluginEventAndData, withData);
    buffer->AppendRecord(kRenderCommandClearRandomWriteTargets, nullptr, 0);
    const int32_t stereoMode = 2;
    buffer->Append(kRenderCommandSetSinglePassStereo, stereoMode);
    s_PluginEvents = 0;
    const std::string ran = Ran(*buffer, {"ClearRandomWriteTargets", "IssuePluginEventAndData"});
    EXPECT_EQ("IssuePluginEventAndData event=9; ClearRandomWriteTargets", ran);
    EXPECT_EQ(2, device->GetSinglePassStereo());
    EXPECT_EQ(2, s_PluginEvents);
    EXPECT_EQ(9, s_LastEvent);
    EXPECT_EQ(&payload, s_LastData);
    buffer->Release();
    device->SetSinglePassStereo(0);
}

// Three corners from the vertex index: procedural draws need no vertex data.
const char kCornersProgram[] = R"(
#ifdef VERTEX
#version 300 es
void main()
{
    vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID % 3], 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

TEST_F(CommandBufferRecordsTest, ProceduralDrawsRunTheirMaterialsPassesWithTheRecordsCounts)
{
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    ComputeInstancingCaps();
    Shader* shader = drawtest::LoadShader("Test/Corners", kCornersProgram, sizeof(kCornersProgram) - 1, {}, {}, 2);
    created.push_back(shader->GetInstanceID());
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());

    RenderingCommandBuffer* buffer = MakeBuffer("procedural");
    struct Procedural
    {
        float matrix[16];
        int32_t materialSlot, pass, topology, vertexCount, instanceCount, propertyBlock;
    } plain = {};
    struct ProceduralIndexed
    {
        void* indexBuffer;
        float matrix[16];
        int32_t materialSlot, pass, topology, indexCount, instanceCount, propertyBlock;
    } indexed = {};
    for (int i = 0; i < 4; ++i)
        plain.matrix[i * 5] = indexed.matrix[i * 5] = 1.0f;
    const int32_t slot = buffer->AddMaterial(material->GetInstanceID());
    const int32_t gone = buffer->AddMaterial(0);
    // Every pass (two), then pass 1 alone, then a material that no longer resolves, then a pass it lacks.
    plain = {{}, slot, -1, kPrimitiveTriangles, 9, 1, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    plain = {{}, slot, 1, kPrimitiveTriangles, 6, 2, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    plain = {{}, gone, 0, kPrimitiveTriangles, 3, 1, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    // Without an index buffer the indexed draw is a plain one.
    indexed = {nullptr, {}, slot, 0, kPrimitiveTriangles, 12, 1, -1};
    buffer->Append(kRenderCommandDrawProceduralIndexed, indexed);
    plain = {{}, slot, 5, kPrimitiveTriangles, 3, 1, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    TestLogCapture log;
    EXPECT_EQ("DrawPrimitives triangles first=0 count=9 instances=1; DrawPrimitives triangles first=0 count=9 instances=1; "
              "DrawPrimitives triangles first=0 count=6 instances=2; DrawPrimitives triangles first=0 count=12 instances=1",
        Ran(*buffer, {"DrawPrimitives"}));
    EXPECT_TRUE(log.Contains("RenderingCommandBuffer: invalid pass index 5 in DrawProcedural"));
    buffer->Release();
    SetShaderBlobRenderer(kGfxRendererNull);
}

TEST_F(CommandBufferRecordsTest, ARandomWriteTargetNeedsRandomWrite)
{
    RenderTexture* plainTarget = Make<RenderTexture>();
    plainTarget->SetWidth(8);
    plainTarget->SetHeight(8);
    plainTarget->SetName("plain");
    RenderTexture* writable = Make<RenderTexture>();
    writable->SetWidth(8);
    writable->SetHeight(8);
    writable->SetTextureFlag(kRTEnableRandomWrite, true);
    RenderingCommandBuffer* buffer = MakeBuffer("random write");
    struct RandomWriteTexture
    {
        int32_t index;
        RenderTargetRef target;
    } record = {1, {buffer->AddRenderTarget(plainTarget->GetInstanceID()), 0, -1}};
    buffer->Append(kRenderCommandSetRandomWriteTexture, record);
    record = {2, {buffer->AddRenderTarget(writable->GetInstanceID()), 0, -1}};
    buffer->Append(kRenderCommandSetRandomWriteTexture, record);
    TestLogCapture log;
    const std::string ran = Ran(*buffer, {"SetRandomWriteTargetTexture"});
    EXPECT_EQ(0u, ran.find("SetRandomWriteTargetTexture 1 none; SetRandomWriteTargetTexture 2 ")) << ran;
    EXPECT_EQ(std::string::npos, ran.find("SetRandomWriteTargetTexture 2 none")) << "the writable one is bound: " << ran;
    EXPECT_TRUE(writable->IsCreated());
    EXPECT_TRUE(log.Contains("CommandBuffer: RenderTexture 'plain' cannot be used with SetRandomWriteTarget because it does not "
                        "have random write enabled"));
    buffer->Release();
}
