// Command buffers and their GPU fences (a reference held per fence the buffer
// made, copied with the buffer, dropped by Clear) and the records the executor
// runs on the device, through ExecuteCommandBuffer on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Fixture for record tests: a test appends records to a buffer, runs it through Ran() and compares
// the device's log lines. The two DeviceName() helpers supply the names the log uses for surfaces
// and buffers, so expected lines can be built without fixing those names in the test.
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
        // Fences go while the device is still there; the base fixture is torn down last.
        GPUFenceManager::Destroy();
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    // The recording device's name of a surface or buffer, read back from the line that names it.
    std::string DeviceName(RenderSurfaceBase* surface)
    {
        // Naming the surface makes the device log a line that contains its own name for it, and
        // that line is the last one in the log. The call itself adds to the log, so tests make it
        // before they start to record a run.
        device->SetRenderSurfaceName(surface, "");
        return SecondWord(device->GetLog().back());
    }
    std::string DeviceName(GfxBuffer* buffer)
    {
        device->SetBufferName(buffer, "");
        return SecondWord(device->GetLog().back());
    }
    static std::string SecondWord(const std::string& line)
    {
        // For a line "Name buf7 x" the first space is at 4, so from is 5; the next space is at 9
        // and the result is the 4 characters "buf7". When no second space follows, the length is
        // larger than what is left and substr stops at the end of the line.
        const size_t from = line.find(' ') + 1;
        return line.substr(from, line.find(' ', from) - from);
    }
    RenderingCommandBuffer* MakeBuffer(const char* name) { return SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, name); }
    // The device calls the buffer's run made, in order, with the given prefixes.
    std::string Ran(RenderingCommandBuffer& buffer, std::initializer_list<const char*> prefixes)
    {
        // Lines logged earlier, by set-up, uploads or DeviceName(), lie before this index and stay
        // out of the result.
        const size_t before = device->GetLog().size();
        ExecuteCommandBuffer(buffer, context, nullptr, false, nullptr, 3, nullptr);
        const std::vector<std::string> log = device->GetLog();
        std::string ran;
        // Lines are taken in log order and joined with "; ", so one comparison checks both what
        // was called and in which order. An empty prefix list gives an empty string; tests pass it
        // when they need the run's side effects alone.
        for (size_t i = before; i < log.size(); ++i)
            for (const char* prefix : prefixes)
                if (log[i].rfind(prefix, 0) == 0)
                    ran += (ran.empty() ? "" : "; ") + log[i];
        return ran;
    }
};

// Written by the callbacks below, which receive no pointer to the fixture. The values persist from
// test to test, so a test that counts calls resets the counter first.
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
    // The wait refers to the fence by the reference the buffer already has: the list still has one
    // entry afterwards.
    buffer->WaitOnGPUFence(fence, 1);
    ASSERT_EQ(1u, buffer->GetGPUFences().size());

    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    // The copy takes a reference of its own, the third. That is why the copy can still be run, and
    // the fence stays valid for it, whatever happens to the original.
    EXPECT_EQ(3, fence->references.load());
    ASSERT_EQ(1u, copy->GetGPUFences().size());
    EXPECT_EQ(fence, copy->GetGPUFences()[0]);

    // Running inserts the fence on the device and waits on it.
    EXPECT_EQ("InsertGPUFence fence=1 stage=0 value=2; WaitOnGPUFence fence=1 stage=1",
        Ran(*copy, {"InsertGPUFence", "WaitOnGPUFence"}));

    buffer->Clear();
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    // Clear gave up the buffer's reference but not the copy's, so pending list and copy remain.
    EXPECT_EQ(2, fence->references.load());
    copy->Release();
    EXPECT_EQ(1, fence->references.load()) << "only the pending list's is left";
    buffer->Release();
}

TEST_F(CommandBufferRecordsTest, WithoutFenceSupportNoFenceIsMade)
{
    // With the manager gone, CreateGPUFence returns null, and neither the fence list nor the
    // stream may have changed.
    GPUFenceManager::Destroy();
    RenderingCommandBuffer* buffer = MakeBuffer("no fences");
    EXPECT_EQ(nullptr, buffer->CreateGPUFence(0, 2));
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    EXPECT_TRUE(buffer->GetStream().empty());
    buffer->Release();
    // TearDown destroys the manager, so the test leaves one in place.
    GPUFenceManager::Create();
}

TEST_F(CommandBufferRecordsTest, ClearForgetsScriptHandlesAndACopyHasNone)
{
    RenderingCommandBuffer* buffer = MakeBuffer("handles");
    buffer->AddScriptHandle(~uint64_t(0));
    EXPECT_EQ(1u, buffer->GetScriptHandleCount());
    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    // Script handles stay with the buffer they were added to. If the copy listed them too, one
    // handle would have two owners.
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
    // These local structs mirror the byte layout the executor expects: with 8-byte pointers the
    // callback takes 8 bytes and the two integers 8 more, so the data pointer of the second struct
    // starts at byte 16 without hidden gaps.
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
    // The plain event was not asked for by prefix; the count of two callbacks and the last event
    // ID of 9 show that it ran, and ran before the one with data.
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

// A material of the corners program with that many passes, for the device of the shader blobs.
Material* MakeCornersMaterial(std::vector<int32_t>& created, int passes)
{
    // The program is GLSL ES, so shader blobs are read for that renderer. The setting is global
    // and still in force when this helper returns, so the tests that call it set kGfxRendererNull
    // again at their end.
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    ComputeInstancingCaps();
    // The size leaves out the terminating zero that the compiler adds to the array.
    Shader* shader = drawtest::LoadShader("Test/Corners", kCornersProgram, sizeof(kCornersProgram) - 1, {}, {}, passes);
    created.push_back(shader->GetInstanceID());
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());
    return material;
}

TEST_F(CommandBufferRecordsTest, ProceduralDrawsRunTheirMaterialsPassesWithTheRecordsCounts)
{
    Material* material = MakeCornersMaterial(created, 2);

    RenderingCommandBuffer* buffer = MakeBuffer("procedural");
    // Record of a procedural draw. A pass of -1 stands for every pass of the material, and
    // materialSlot is an index returned by AddMaterial, not an instance ID.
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
    // Instance ID 0 names no object, so this slot exists in the buffer's list but resolves to no
    // material.
    const int32_t gone = buffer->AddMaterial(0);
    // Every pass (two), then pass 1 alone, then a material that no longer resolves, then a pass it lacks.
    plain = {{}, slot, -1, kPrimitiveTriangles, 9, 1, -1};
    // Append takes the bytes as they are now; plain is refilled for the next record straight away.
    buffer->Append(kRenderCommandDrawProcedural, plain);
    plain = {{}, slot, 1, kPrimitiveTriangles, 6, 2, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    plain = {{}, gone, 0, kPrimitiveTriangles, 3, 1, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    // Without an index buffer the indexed draw is a plain one.
    indexed = {nullptr, {}, slot, 0, kPrimitiveTriangles, 12, 1, -1};
    buffer->Append(kRenderCommandDrawProceduralIndexed, indexed);
    // The material has passes 0 and 1, so pass 5 is refused with a message and draws nothing.
    plain = {{}, slot, 5, kPrimitiveTriangles, 3, 1, -1};
    buffer->Append(kRenderCommandDrawProcedural, plain);
    // Set up before the run, since the messages checked below are logged while the buffer
    // executes.
    TestLogCapture log;
    // Five records give four draws. The first draws 9 vertices once per pass, which makes two
    // lines; the second draws 6 vertices with 2 instances in pass 1; the one without a material
    // adds nothing; the indexed one draws 12; the one with pass 5 adds nothing.
    EXPECT_EQ("DrawPrimitives triangles first=0 count=9 instances=1; DrawPrimitives triangles first=0 count=9 instances=1; "
              "DrawPrimitives triangles first=0 count=6 instances=2; DrawPrimitives triangles first=0 count=12 instances=1",
        Ran(*buffer, {"DrawPrimitives"}));
    EXPECT_TRUE(log.Contains("RenderingCommandBuffer: invalid pass index 5 in DrawProcedural"));
    buffer->Release();
    SetShaderBlobRenderer(kGfxRendererNull);
}

TEST_F(CommandBufferRecordsTest, ARandomWriteTargetNeedsRandomWrite)
{
    // The two targets have the same size and differ in the random-write flag. This one also has a
    // name, because the expected message quotes it.
    RenderTexture* plainTarget = Make<RenderTexture>();
    plainTarget->SetWidth(8);
    plainTarget->SetHeight(8);
    plainTarget->SetName("plain");
    RenderTexture* writable = Make<RenderTexture>();
    writable->SetWidth(8);
    writable->SetHeight(8);
    writable->SetTextureFlag(RenderTextureFlags::EnableRandomWrite, true);
    RenderingCommandBuffer* buffer = MakeBuffer("random write");
    struct RandomWriteTexture
    {
        int32_t index;
        RenderTargetRef target;
    } record = {1, {buffer->AddRenderTarget(plainTarget->GetInstanceID()), 0, -1}};
    // Each record has its own index, 1 here and 2 below, so the device's lines can be told apart.
    buffer->Append(kRenderCommandSetRandomWriteTexture, record);
    record = {2, {buffer->AddRenderTarget(writable->GetInstanceID()), 0, -1}};
    buffer->Append(kRenderCommandSetRandomWriteTexture, record);
    TestLogCapture log;
    const std::string ran = Ran(*buffer, {"SetRandomWriteTargetTexture"});
    // The refused target does not leave its index untouched: the device is told to bind none
    // there. The writable target's device name is not known here, so the check stops after the
    // index and the next one rules out "none".
    EXPECT_EQ(0u, ran.find("SetRandomWriteTargetTexture 1 none; SetRandomWriteTargetTexture 2 ")) << ran;
    EXPECT_EQ(std::string::npos, ran.find("SetRandomWriteTargetTexture 2 none")) << "the writable one is bound: " << ran;
    // The test did not create this target on the device itself; running the record did.
    EXPECT_TRUE(writable->IsCreated());
    EXPECT_TRUE(log.Contains("CommandBuffer: RenderTexture 'plain' cannot be used with SetRandomWriteTarget because it does not "
                        "have random write enabled"));
    buffer->Release();
}

namespace
{
int32_t NameID(const char* name) { return FastPropertyName::PropertyToID(name); }

// One kernel reading a value, a 2D texture and a buffer, built for the running device.
ComputeShader* MakeComputeShader(std::vector<int32_t>& created, int32_t renderer)
{
    // The variant carries the renderer passed in, which the caller takes from the running device,
    // so that the shader has a variant for it.
    ComputeShaderVariant v;
    v.targetRenderer = renderer;
    v.resourcesResolved = true;
    ComputeShaderCB globals;
    // One 16-byte constant buffer whose single parameter lies at its start, so a value set for
    // _Scale ends up in the first four bytes of the shader's storage.
    globals.name = NameID("$Globals");
    globals.byteSize = 16;
    globals.params.push_back(ComputeShaderParam {NameID("_Scale"), 0, 0, 0, 1, 1});
    v.constantBuffers.push_back(globals);
    ComputeShaderKernel k;
    k.name = NameID("CSMain");
    const char code[] = "compute code";
    // The recording device compiles nothing, so any bytes will do as code. sizeof counts the
    // terminating zero, which makes it 13 bytes.
    k.code.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + sizeof(code));
    ComputeShaderResource cb, texture, data;
    cb.name = NameID("$Globals");
    // The names given here are the ones the records use, as property IDs, to find a resource's
    // bind point: 1 for the texture and 2 for the buffer.
    texture.name = NameID("_Input");
    texture.bindPoint = 1;
    texture.texDimension = kTexDim2D;
    data.name = NameID("_Data");
    data.bindPoint = 2;
    k.cbs.push_back(cb);
    k.textures.push_back(texture);
    k.inBuffers.push_back(data);
    v.kernels.push_back(k);
    ComputeShader* shader = Object::Produce<ComputeShader>();
    created.push_back(shader->GetInstanceID());
    shader->SetName("Records");
    shader->GetVariants().push_back(v);
    // Awakened last, when the name and the variant are in place, as for a shader whose data has
    // been loaded.
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}

// A recording device that reports a renderer keeping the compute shader's own constant buffers.
struct MetalRecordingDevice : GfxDeviceRecording
{
    MetalRecordingDevice() { SetRenderer(kGfxRendererMetal); }
};

// Runs the compute tests on the Metal-reporting device, which takes the place of the one the base
// fixture set up.
struct CommandBufferComputeTest : CommandBufferRecordsTest
{
    void SetUp() override
    {
        CommandBufferRecordsTest::SetUp();
        // The old device is kept aside and deleted after all three global device pointers have
        // moved to the new one, so none of them is left pointing at freed memory. The fixture's
        // own pointer moves as well, since Ran() and the tests read the log through it.
        GfxDeviceRecording* recording = device;
        device = new MetalRecordingDevice();
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetTextureGfxDevice(device);
        delete recording;
        // Filled a second time, now with the new device in place.
        FillRecordingDeviceCaps(GetGraphicsCaps());
    }
};

// A header followed directly by the value's bytes; byteCount says how many, 4 for a single float.
struct ComputeParams
{
    int32_t shader, nameID, byteCount;
    float value;
};
struct ComputeTexture
{
    int32_t shader, kernel, nameID, textureID, builtinType, targetNameID, mip;
};
struct ComputeBufferParam
{
    int32_t shader, kernel, nameID;
    uint32_t handle;
};
// With an argumentHandle of 0 the group counts x, y and z are used. With another handle the
// dispatch is indirect: its counts come from that buffer, starting at argumentOffset, and x, y and
// z are left at 0.
struct Dispatch
{
    int32_t shader, kernel, x, y, z;
    uint32_t argumentHandle, argumentOffset;
};
// Holds the device buffers by pointer rather than by handle, so both have to stay alive until the
// command buffer has run.
struct CopyCounter
{
    GfxBuffer* source;
    GfxBuffer* destination;
    uint32_t offset, padding;
};
} // namespace

// The compute records reach the shader and the device: a value, a texture whose
// mip it lacks (mip 0 bound instead), a buffer by its handle, a direct and an
// indirect dispatch, and a counter copy.
TEST_F(CommandBufferComputeTest, ComputeRecordsBindAndDispatchThroughTheShader)
{
    ComputeShader* shader = MakeComputeShader(created, device->GetRenderer());
    Texture2D* input = Make<Texture2D>();
    // Made without a mip chain, so the texture has mip 0 alone and the record below that asks for
    // mip 3 has to fall back.
    ASSERT_TRUE(input->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 0));
    input->UploadToDevice(*device);
    // 16 elements of 4 bytes, 64 bytes in all. The compute buffers are locals, so they outlive the
    // run that looks them up by handle.
    ComputeBuffer data(16, 4, kComputeBufferStructured, 0);
    ComputeBuffer arguments(3, 4, kComputeBufferIndirectArguments, 0);
    ComputeBuffer counter(4, 4, kComputeBufferAppend, 0);
    const int32_t id = shader->GetInstanceID();

    RenderingCommandBuffer* buffer = MakeBuffer("compute");
    buffer->Append(kRenderCommandSetComputeParams, ComputeParams {id, NameID("_Scale"), 4, 2.5f});
    buffer->Append(kRenderCommandSetComputeTextureParam, ComputeTexture {id, 0, NameID("_Input"), input->GetInstanceID(), 0, -1, 3});
    buffer->Append(kRenderCommandSetComputeBufferParam, ComputeBufferParam {id, 0, NameID("_Data"), data.GetBufferID()});
    buffer->Append(kRenderCommandDispatchCompute, Dispatch {id, 0, 4, 2, 1, 0, 0});
    buffer->Append(kRenderCommandDispatchCompute, Dispatch {id, 0, 0, 0, 0, arguments.GetBufferID(), 0});
    // No live buffer has this handle: the dispatch is refused, not made from a null buffer.
    buffer->Append(kRenderCommandDispatchCompute, Dispatch {id, 0, 0, 0, 0, 0x7FFFFFF0u, 0});
    buffer->Append(kRenderCommandCopyCounterValue, CopyCounter {counter.GetGfxBuffer(), data.GetGfxBuffer(), 8, 0});
    TestLogCapture log;
    const std::string ran = Ran(*buffer, {"DispatchCompute", "CopyBufferCounterValue"});
    // Names of device objects vary, so these checks look at the fixed text around them. The
    // separator inside the second pattern proves that the indirect dispatch came directly after
    // the direct one, and the third does the same for the counter copy.
    EXPECT_EQ(0u, ran.find("DispatchCompute ")) << ran;
    EXPECT_NE(std::string::npos, ran.find("(4 2 1); DispatchComputeIndirect ")) << ran;
    EXPECT_NE(std::string::npos, ran.find(" offset=0; CopyBufferCounterValue ")) << ran;
    EXPECT_NE(std::string::npos, ran.find(" offset=8")) << ran;
    // The prefix also matches DispatchComputeIndirect. Three dispatch records thus leave two
    // lines, the one with the unknown handle none.
    EXPECT_EQ(2u, Lines("DispatchCompute").size()) << ran;
    float scale = 0.0f;
    // Read from the shader's own copy of its constants, where SetComputeParams stored the value.
    std::memcpy(&scale, shader->GetConstantBufferStorage(), 4);
    EXPECT_EQ(2.5f, scale);
    EXPECT_TRUE(log.Contains("Attempting to bind MIP 3 of Texture ID"));
    EXPECT_TRUE(log.Contains("but the texture only has 1 MIP levels!"));
    EXPECT_TRUE(log.Contains("DispatchCompute record at offset"));
    EXPECT_FALSE(log.Contains("is not supported on this device"));
    buffer->Release();
}

namespace
{
// Source and destination each carry an element, a mip and an offset, while the size is shared. The
// mode decides how many of these fields are used: a whole-texture copy ignores them, a region copy
// needs them all.
struct CopyRecord
{
    RenderTargetRef source;
    int32_t sourceElement, sourceMip, sourceX, sourceY, width, height;
    RenderTargetRef destination;
    int32_t destinationElement, destinationMip, destinationX, destinationY, mode;
};
struct ConvertRecord
{
    int32_t source, sourceElement, destination, destinationElement;
};
} // namespace

// Each copy mode makes its own device copy and raises the destination's update
// count; a conversion converts; an update-count record raises the count alone.
TEST_F(CommandBufferRecordsTest, CopyRecordsCopyByTheirModeAndCountTheUpdate)
{
    // Needed while the copy records resolve their targets; taken down again once the buffer is
    // released.
    RenderTextureMap::Create();
    auto makeTexture = [&](bool mips) {
        Texture2D* t = Make<Texture2D>();
        EXPECT_TRUE(t->CreatePixelStorage(8, 8, kTexFormatRGBA32, mips ? uint32_t(Texture2D::kMipChain) : 0u, 1, 0));
        t->UploadToDevice(*device);
        return t;
    };
    Texture2D* source = makeTexture(true);
    Texture2D* destination = makeTexture(true);
    RenderingCommandBuffer* buffer = MakeBuffer("copies");
    const RenderTargetRef from = {buffer->AddTexture(source->GetInstanceID()), 0, -1};
    const RenderTargetRef to = {buffer->AddTexture(destination->GetInstanceID()), 0, -1};
    // The same record is sent through every mode, so it must be valid for the strictest one. Mip 1
    // of an 8x8 texture is 4x4, and a 2x2 region placed at (2, 2) ends at 4, exactly on its edge.
    for (int32_t mode = 1; mode <= 4; ++mode)
        buffer->Append(kRenderCommandCopyTexture, CopyRecord {from, 0, 1, 0, 0, 2, 2, to, 0, 1, 2, 2, mode});
    buffer->Append(kRenderCommandIncrementUpdateCount, to);
    buffer->Append(kRenderCommandConvertTexture, ConvertRecord {from.slot, 0, to.slot, 0});
    const uint32_t before = destination->GetUpdateCount();
    const std::string ran = Ran(*buffer, {"CopyTexture", "ConvertTexture"});
    // The space after CopyTexture matters: it tells the whole-texture copy from CopyTextureElement
    // and CopyTextureRegion, which start with the same letters.
    EXPECT_EQ(0u, ran.find("CopyTexture ")) << ran;
    EXPECT_NE(std::string::npos, ran.find("; CopyTextureElement ")) << ran;
    EXPECT_NE(std::string::npos, ran.find("[0 mip 1] -> ")) << "mode 3 copies the record's mips: " << ran;
    EXPECT_NE(std::string::npos, ran.find("; CopyTextureRegion ")) << ran;
    EXPECT_NE(std::string::npos, ran.find("(0 0 2 2) -> ")) << ran;
    // The conversion writes to the same destination but adds nothing to the count; otherwise the
    // difference would be 6.
    EXPECT_EQ(before + 5, destination->GetUpdateCount()) << "four copies and the update-count record";
    EXPECT_EQ(0u, source->GetUpdateCount());
    buffer->Release();
    RenderTextureMap::Destroy();
}

namespace
{
// Fixed arrays of eight with colorCount saying how many entries are in use, so a count above eight
// would read past them. The last group of bytes is 8 + 8 + 1 + 1 + 2 = 20, which keeps the record
// a multiple of four.
struct RTBuffersRecord
{
    int32_t colorCount;
    int32_t colorSlots[8], colorTypes[8], colorNames[8];
    RenderTargetRef depth;
    int32_t mip, face, slice;
    uint8_t colorLoad[8], colorStore[8], depthLoad, depthStore, padding[2];
};
struct ShadowSamplingRecord
{
    RenderTargetRef target;
    int32_t mode;
};
// Sets up an 8x8 target but does not create it on the device. Tests that need its surfaces
// beforehand call Create() themselves. Width, height and format are set first because creation
// uses them.
RenderTexture* MakeTarget(texturetest::TextureDeviceTest& test, uint32_t colorFormat, const char* name)
{
    RenderTexture* t = test.Make<RenderTexture>();
    t->SetWidth(8);
    t->SetHeight(8);
    t->SetColorFormat(colorFormat);
    t->SetName(name);
    return t;
}
} // namespace

// Two colour targets and a third's depth bind as one set-up; the targets
// before the buffer come back after it.
TEST_F(CommandBufferRecordsTest, RTBuffersBindEveryColourAndTheDepthTogether)
{
    RenderTexture* first = MakeTarget(*this, 8, "first");
    RenderTexture* second = MakeTarget(*this, 8, "second");
    RenderTexture* depth = MakeTarget(*this, 8, "depth");
    RenderingCommandBuffer* buffer = MakeBuffer("mrt");
    RTBuffersRecord d = {};
    d.colorCount = 2;
    d.colorSlots[0] = buffer->AddRenderTarget(first->GetInstanceID());
    d.colorSlots[1] = buffer->AddRenderTarget(second->GetInstanceID());
    for (int i = 0; i < 8; ++i)
        d.colorNames[i] = -1;
    d.depth = {buffer->AddRenderTarget(depth->GetInstanceID()), 0, -1};
    buffer->Append(kRenderCommandSetRTBuffers, d);
    // A count past eight is refused whole.
    d.colorCount = 9;
    buffer->Append(kRenderCommandSetRTBuffers, d);
    // The surfaces must exist before their device names can be asked for, and the names must be
    // asked for before the run so that those log lines stay out of it.
    ASSERT_TRUE(first->Create() && second->Create() && depth->Create());
    const std::string firstName = DeviceName(first->GetColorSurface());
    const std::string secondName = DeviceName(second->GetColorSurface());
    const std::string depthName = DeviceName(depth->GetDepthSurface());
    RenderTexture* before = RenderTexture::GetActive(0);
    TestLogCapture log;
    // The prefix includes the first target's name, so the call that binds the earlier targets
    // again afterwards is not collected. The temporary string behind c_str() lives until the end
    // of this full statement, hence through the whole of Ran().
    const std::string ran = Ran(*buffer, {("SetRenderTargets colors=[" + firstName + "(").c_str()});
    EXPECT_EQ(0u, ran.find("SetRenderTargets colors=[" + firstName + "(")) << ran;
    EXPECT_NE(std::string::npos, ran.find(" " + secondName + "(")) << ran;
    EXPECT_NE(std::string::npos, ran.find("] depth=" + depthName + "(")) << ran;
    // The separator is added from the second matching line on, so its absence means that exactly
    // one matching bind was made.
    EXPECT_EQ(std::string::npos, ran.find("; ")) << "the refused record binds nothing: " << ran;
    EXPECT_TRUE(log.Contains("a colour count outside 1-8"));
    EXPECT_EQ(before, RenderTexture::GetActive(0)) << "the targets before the buffer are bound again";
    buffer->Release();
}

// A shadow map's sampling mode and its filter while the buffer runs, and after:
// mode 0 and the filter it had; a texture of another format keeps its mode.
TEST_F(CommandBufferRecordsTest, ShadowSamplingIsSetForTheBufferAndPutBackAfter)
{
    RenderTexture* shadow = MakeTarget(*this, kRTFormatShadowMap, "shadow");
    RenderTexture* plain = MakeTarget(*this, 8, "plain");
    // Starts from a filter other than nearest, so that the change made by mode 1 can be seen.
    shadow->GetSettings().m_FilterMode = kTexFilterBilinear;
    RenderingCommandBuffer* buffer = MakeBuffer("shadow sampling");
    buffer->Append(kRenderCommandSetShadowSamplingMode, ShadowSamplingRecord {{buffer->AddRenderTarget(shadow->GetInstanceID()), 0, -1}, 1});
    buffer->Append(kRenderCommandSetShadowSamplingMode, ShadowSamplingRecord {{buffer->AddRenderTarget(plain->GetInstanceID()), 0, -1}, 1});
    // A slot past the list's end names no object: no bad record, nothing changes.
    buffer->Append(kRenderCommandSetShadowSamplingMode, ShadowSamplingRecord {{40, 0, -1}, 1});
    TestLogCapture log;
    // The fourth argument keeps the state after the run. This lets the test look at the values the
    // buffer set, which a normal run would already have put back.
    ExecuteCommandBuffer(*buffer, context, nullptr, true, nullptr, 3, nullptr);
    EXPECT_EQ(1u, shadow->GetShadowSamplingMode()) << "kept: the buffer ran with the keep-state flag";
    EXPECT_EQ(kTexFilterNearest, shadow->GetSettings().m_FilterMode) << "mode 1 samples without filtering";
    EXPECT_EQ(2u, plain->GetShadowSamplingMode());
    EXPECT_FALSE(log.Contains("record at offset"));
    // The first run left the filter at nearest, so this run remembers nearest and puts that back,
    // not the bilinear the test began with. The mode goes back to 0 whatever it was before.
    ExecuteCommandBuffer(*buffer, context, nullptr, false, nullptr, 3, nullptr);
    EXPECT_EQ(0u, shadow->GetShadowSamplingMode());
    EXPECT_EQ(kTexFilterNearest, shadow->GetSettings().m_FilterMode) << "the filter it had when this run changed it";
    buffer->Release();
}

namespace
{
CustomBlitParams s_Blit;
int32_t s_BlitEvent = -1;
void OnCustomBlit(int32_t eventId, void* data)
{
    s_BlitEvent = eventId;
    // Copied whole, because the test reads the values after the run and must not depend on how
    // long the executor's own struct lives.
    s_Blit = *static_cast<const CustomBlitParams*>(data);
}
// Kept as raw bytes, so that the test can check at which offset each value was written instead of
// trusting the struct's field names.
uint8_t s_Update[sizeof(PluginTextureUpdateParams)];
void OnTextureUpdate(int32_t, PluginTextureUpdateParams* params) { std::memcpy(s_Update, params, sizeof(s_Update)); }
struct PluginTarget
{
    int32_t builtinType, nameID, instanceID;
};
// With 8-byte pointers the fields add up to 8 + 4 + 12 + 12 + 12 = 48 bytes; the trailing padding
// field brings the size to a multiple of eight.
struct CustomBlitRecord
{
    PluginEventAndDataCallback callback;
    int32_t command;
    PluginTarget source, destination;
    uint32_t argument, flags, padding;
};
// layout picks how valueA and valueB are placed in the parameters handed to the callback. Seven
// bytes of padding round the record to 24.
struct TextureUpdateRecord
{
    PluginTextureUpdateCallback callback;
    uint32_t valueA, valueB;
    uint8_t layout, padding[7];
};
struct ConstantBufferRecord
{
    uint32_t handle;
    int32_t nameID, offset, size;
};
} // namespace

// Plug-in blits get the source's texture and the destination's surface (its depth
// surface for a depth-only target); texture updates lay their two values out by
// the record's layout; a constant-buffer record binds its range by name.
TEST_F(CommandBufferRecordsTest, PluginBlitsUpdatesAndConstantBuffersCarryTheirRecordsValues)
{
    RenderTexture* source = MakeTarget(*this, 8, "source");
    // A depth-only format, so that the blit has to hand over the depth surface in place of a
    // colour one.
    RenderTexture* destination = MakeTarget(*this, kRTFormatDepth, "depth destination");
    ASSERT_TRUE(source->Create() && destination->Create());
    RenderingCommandBuffer* buffer = MakeBuffer("plug-ins");
    buffer->Append(kRenderCommandIssuePluginCustomBlit, CustomBlitRecord {&OnCustomBlit, 5, {0, -1, source->GetInstanceID()},
        {0, -1, destination->GetInstanceID()}, 77, 3, 0});
    buffer->Append(kRenderCommandIssuePluginTextureUpdate, TextureUpdateRecord {&OnTextureUpdate, 0xA1u, 0xB2u, 0, {}});
    buffer->Append(kRenderCommandSetGlobalConstantBuffer, ConstantBufferRecord {12, NameID("Lights"), 64, 256});
    // Reset so that the check cannot pass on a value left from elsewhere.
    s_BlitEvent = -1;
    Ran(*buffer, {});
    // The record's command is 5 and the callback's event ID is one higher, while the command
    // inside the parameters stays 5.
    EXPECT_EQ(6, s_BlitEvent);
    EXPECT_EQ(source->GetTextureID(), s_Blit.source);
    EXPECT_EQ(destination->GetDepthSurface(), s_Blit.destination);
    EXPECT_EQ(5u, s_Blit.command);
    EXPECT_EQ(77u, s_Blit.argument);
    EXPECT_EQ(3u, s_Blit.flags);
    uint32_t a = 0, b = 0;
    // In layout 0 the second value comes first: B lies at byte 16 and A at byte 20. Byte 0 tells
    // the callback which layout it got.
    std::memcpy(&a, s_Update + 20, 4);
    std::memcpy(&b, s_Update + 16, 4);
    EXPECT_EQ(0u, s_Update[0]);
    EXPECT_EQ(0xA1u, a);
    EXPECT_EQ(0xB2u, b);
    const int index = context.properties.FindPropertyIndex(FastPropertyName::FromID(NameID("Lights")), kShaderPropConstantBuffer);
    // Stops the test here if the name is not bound, since a negative index must not reach
    // GetValueData.
    ASSERT_GE(index, 0);
    // The stored value is three words in the record's order without the name: handle, offset and
    // size.
    uint32_t binding[3];
    std::memcpy(binding, context.properties.GetValueData(index), sizeof(binding));
    EXPECT_EQ(12u, binding[0]);
    EXPECT_EQ(64u, binding[1]);
    EXPECT_EQ(256u, binding[2]);

    // The second layout: value A as 64 bits at byte 16, value B at byte 24.
    buffer->Clear();
    // The stream holds this record alone, so s_Update is written once, with layout 1, and no blit
    // is repeated.
    buffer->Append(kRenderCommandIssuePluginTextureUpdate, TextureUpdateRecord {&OnTextureUpdate, 0xA1u, 0xB2u, 1, {}});
    Ran(*buffer, {});
    // Value A is widened to 64 bits and fills bytes 16 to 23, which moves value B to byte 24.
    // Reading all eight bytes also proves that the upper half is zero.
    uint64_t wide = 0;
    std::memcpy(&wide, s_Update + 16, 8);
    std::memcpy(&b, s_Update + 24, 4);
    EXPECT_EQ(1u, s_Update[0]);
    EXPECT_EQ(0xA1u, wide);
    EXPECT_EQ(0xB2u, b);
    buffer->Release();
}

namespace
{
// Unlike the direct draw it has no vertex or instance count; those are read from the argument
// buffer at argumentOffset.
struct IndirectRecord
{
    float matrix[16];
    int32_t materialSlot, pass, topology;
    uint32_t argumentHandle, argumentOffset;
    int32_t propertyBlock;
};
struct OcclusionRecord
{
    int32_t x, y, width, height;
};
// Records the rectangles it is asked to draw, and lets a test switch the device between inactive
// and active.
struct OcclusionVR : IVRDeviceShim
{
    bool active = false;
    std::vector<Rectf> drawn;
    bool GetActive() const override { return active; }
    void DrawOcclusionMesh(const Rectf& rect) override { drawn.push_back(rect); }
};
} // namespace

// An indirect procedural draw takes its arguments from the buffer its handle
// names; the occlusion mesh is drawn only by an active stereo device.
TEST_F(CommandBufferRecordsTest, IndirectDrawsFindTheirArgumentsAndOcclusionNeedsAnActiveStereoDevice)
{
    Material* material = MakeCornersMaterial(created, 1);
    ComputeBuffer arguments(4, 4, kComputeBufferIndirectArguments, 0);
    RenderingCommandBuffer* buffer = MakeBuffer("indirect");
    IndirectRecord d = {};
    // The diagonal of a 4x4 matrix stored in 16 floats lies at 0, 5, 10 and 15, so this makes the
    // identity.
    for (int i = 0; i < 4; ++i)
        d.matrix[i * 5] = 1.0f;
    d.materialSlot = buffer->AddMaterial(material->GetInstanceID());
    d.topology = kPrimitiveTriangles;
    d.argumentHandle = arguments.GetBufferID();
    d.argumentOffset = 0;
    d.propertyBlock = -1;
    buffer->Append(kRenderCommandDrawProceduralIndirect, d);
    // The second record differs from the first in its handle alone, which no live buffer has, so
    // the missing draw can have no other cause.
    d.argumentHandle = 0x7FFFFFF0u;
    buffer->Append(kRenderCommandDrawProceduralIndirect, d);
    buffer->Append(kRenderCommandDrawOcclusionMesh, OcclusionRecord {1, 2, 30, 40});

    OcclusionVR vr;
    // The interface points at a local object, so it is cleared again before the test returns.
    SetVRDeviceInterface(&vr);
    const std::string argumentsName = DeviceName(arguments.GetGfxBuffer());
    TestLogCapture log;
    // One line from two indirect records: the second is refused with the message checked next.
    EXPECT_EQ("DrawPrimitivesIndirect triangles " + argumentsName + " offset=0", Ran(*buffer, {"DrawPrimitivesIndirect"}));
    EXPECT_TRUE(log.Contains("an argument buffer no live buffer has"));
    EXPECT_TRUE(vr.drawn.empty()) << "an inactive stereo device draws nothing";
    // Running a buffer does not use up its records, so the same buffer can be run again to see the
    // effect of this switch alone.
    vr.active = true;
    Ran(*buffer, {});
    ASSERT_EQ(1u, vr.drawn.size());
    EXPECT_EQ(Rectf(1.0f, 2.0f, 30.0f, 40.0f), vr.drawn[0]);
    SetVRDeviceInterface(nullptr);
    buffer->Release();
    SetShaderBlobRenderer(kGfxRendererNull);
}

namespace
{
// request is the index of a render-node request added to the same buffer; it names the mesh, which
// the record itself does not. A pass of -1 draws every pass.
struct DrawMeshRecord
{
    float matrix[16];
    int32_t materialSlot;
    int16_t subMesh, pass;
    int32_t propertyBlock, request;
};
// Carries no matrix and no counts: the counts come from the argument buffer, starting
// argumentOffset bytes in.
struct DrawMeshIndirectRecord
{
    int32_t materialSlot;
    int16_t subMesh, pass;
    uint32_t argumentHandle, argumentOffset;
    int32_t propertyBlock, request;
};
} // namespace

// A mesh drawn without a renderer gets its node at preparation and is drawn per
// pass from it, mirrored when the record's matrix mirrors; an instanced request of
// a material without instancing makes no node; the indirect form draws from the
// argument buffer its handle names.
TEST_F(CommandBufferRecordsTest, MeshRecordsDrawTheirMeshThroughANodeOfTheirOwn)
{
    Material* material = MakeCornersMaterial(created, 2);
    Mesh* mesh = Make<Mesh>();
    meshtest::FillUnitQuad(*mesh);
    ComputeBuffer arguments(5, 4, kComputeBufferIndirectArguments, 0);
    // The nodes made for the mesh records go into this queue, so it is passed to the executor and
    // has to outlive the run.
    RenderNodeQueue queue(kMemTempAlloc);
    RenderingCommandBuffer* buffer = MakeBuffer("meshes");
    const int32_t slot = buffer->AddMaterial(material->GetInstanceID());
    RenderNodeRequest request;
    request.meshID = mesh->GetInstanceID();
    request.materialSlot = slot;
    const int32_t plain = buffer->AddRenderNodeRequest(request);
    // The request is reused with this flag set to ask for instancing. The first request was stored
    // by value and stays a plain one.
    request.flags = 1;
    const int32_t instanced = buffer->AddRenderNodeRequest(request);

    DrawMeshRecord d = {};
    // One negated axis gives the matrix a determinant of -1, which turns the winding of the
    // triangles around; the device must be told so before the draw.
    d.matrix[0] = -1.0f;  // mirrored in x
    d.matrix[5] = d.matrix[10] = d.matrix[15] = 1.0f;
    d.materialSlot = slot;
    d.pass = -1;
    d.propertyBlock = -1;
    d.request = plain;
    buffer->Append(kRenderCommandDrawMesh, d);
    d.request = instanced;
    buffer->Append(kRenderCommandDrawMesh, d);
    // Draws pass 1 with its arguments starting at byte 4, and shares the node of the plain
    // request.
    buffer->Append(kRenderCommandDrawMeshInstancedIndirect, DrawMeshIndirectRecord {slot, 0, 1, arguments.GetBufferID(), 4, -1, plain});
    // Asked for before the log's length is taken, because the call logs a line itself.
    const std::string argumentsName = DeviceName(arguments.GetGfxBuffer());

    TestLogCapture log;
    const size_t before = device->GetLog().size();
    // Called directly instead of through Ran(), which passes no node queue and does not keep the
    // state.
    ExecuteCommandBuffer(*buffer, context, &queue, true, nullptr, 3, nullptr);
    std::vector<std::string> ran;
    for (size_t i = before; i < device->GetLog().size(); ++i)
        if (device->GetLog()[i].rfind("DrawBuffers", 0) == 0 || device->GetLog()[i].rfind("SetMirroredFaces", 0) == 0)
            ran.push_back(device->GetLog()[i]);
    // The instanced record adds no line, as its request got no node. The prefix DrawBuffers covers
    // the indirect draw as well.
    ASSERT_EQ(4u, ran.size()) << "mirroring, the two passes of the plain draw, the indirect draw";
    EXPECT_EQ(0u, ran[0].find("SetMirroredFaces 1")) << ran[0];
    // The quad is two triangles, so each pass draws 6 indices from the first one on.
    for (int i : {1, 2})
        EXPECT_NE(std::string::npos, ran[i].find("ranges=[{triangles first=0 count=6 ")) << ran[i];
    EXPECT_EQ(0u, ran[3].find("DrawBuffersIndirect flags=0 args=" + argumentsName + "+4 triangles ")) << ran[3];
    EXPECT_EQ(-1.0f, device->GetWorldMatrix().Get(0, 0));
    EXPECT_TRUE(log.Contains("CommandBuffer: material '" + std::string(material->GetName()) +
                             "' cannot be used with DrawMeshInstanced because it doesn't enable instancing."));
    queue.Clear(false);
    buffer->Release();
    SetShaderBlobRenderer(kGfxRendererNull);
}

namespace
{
// Buffers and textures are held by pointer here, so they must live until the buffer has run.
struct BufferReadbackRecord
{
    GfxBuffer* buffer;
    uint32_t byteCount, byteOffset;
    void* callback;
};
// Offset and size alternate per axis: x with width, y with height, z with depth. Mixing them up
// would show in the messages the test compares.
struct TextureReadbackRecord
{
    Texture* texture;
    uint32_t mip, x, width, y, height, z, depth, destinationFormat;
    void* callback;
};
} // namespace

// Readback records hand their values to the readback service in stream order: its
// checks name them back (a buffer's count and offset, a texture's region).
TEST_F(CommandBufferRecordsTest, ReadbackRecordsPassTheirValuesInStreamOrder)
{
    ComputeBuffer data(16, 4, kComputeBufferStructured, 0);
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(16, 16, kTexFormatRGBA32, 0, 1, 0));
    texture->UploadToDevice(*device);
    RenderingCommandBuffer* buffer = MakeBuffer("readbacks");
    // All three requests are out of range on purpose, so that the service prints the values it
    // received. Here 8 bytes from offset 60 end at 68, past the 64 bytes of the buffer.
    buffer->Append(kRenderCommandRequestBufferAsyncReadback, BufferReadbackRecord {data.GetGfxBuffer(), 8, 60, nullptr});
    // Across, 1 + 4 = 5 fits into 16, but down, 2 + 30 = 32 does not.
    buffer->Append(kRenderCommandRequestTextureAsyncReadback, TextureReadbackRecord {texture, 0, 1, 4, 2, 30, 0, 1, 8, nullptr});
    // The region is valid, but the texture was made without a mip chain, so mip 9 is what gets
    // refused.
    buffer->Append(kRenderCommandRequestTextureAsyncReadback, TextureReadbackRecord {texture, 9, 0, 1, 0, 1, 0, 1, 8, nullptr});
    TestLogCapture log;
    Ran(*buffer, {});
    EXPECT_TRUE(log.Contains("AsyncGPUReadback - Out of bounds arguments - src offset:60 dst size:8 src size:64"));
    EXPECT_TRUE(log.Contains("AsyncGPUReadback - Out of bounds arguments - src offset:(1,2,0) dst dim:(4,30,1)"));
    EXPECT_TRUE(log.Contains("AsyncGPUReadback - Invalid mipIndex: 9"));
    EXPECT_FALSE(log.Contains("is not supported on this device"));
    buffer->Release();
}
