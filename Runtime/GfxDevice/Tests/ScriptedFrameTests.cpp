// One scripted frame in threading modes 0, 1 and 2 prints identical call logs on
// the recording device.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Names the first line where two call logs part.
void ReportFirstDifference(const std::vector<std::string>& direct, const std::vector<std::string>& threaded)
{
    for (size_t i = 0; i < direct.size() || i < threaded.size(); ++i)
    {
        // The conditional yields a temporary string, whose life the const reference extends to the
        // end of the loop body.
        const std::string& x = i < direct.size() ? direct[i] : std::string("<none>");
        const std::string& y = i < threaded.size() ? threaded[i] : std::string("<none>");
        if (x != y)
        {
            ADD_FAILURE() << "first difference at line " << i << ":\n  direct:   " << x << "\n  threaded: " << y;
            return;
        }
    }
}

// Carries what one run produced out of RunScriptedFrame, whose device arrangement is destroyed on
// return. readbackPixel and fencePassed start at values the test rejects, so a step that was
// skipped shows up as a failure.
struct FrameResult
{
    std::vector<std::string> log;
    int ownerViolations = 0;
    uint32_t readbackPixel = 0;
    bool fencePassed = false;
};

// The draw a display list is recorded from: shaders whose global value is patched per call.
void DrawRecordable(GfxDevice& device, GpuProgram* program, const GpuProgramParameters& params,
    const ShaderPropertySheet& material, const ShaderPropertySheet& globals, GfxBuffer* vb, VertexDeclaration* decl)
{
    // One program serves the first two shader stages, and its parameters sit at the same two
    // indices in the array below. Further entries, if there are more stages, are null.
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(device, programs, stages, &material, &globals);
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.vertexCount = 3;
    // Three floats of position per vertex, so the range's three vertices use the whole 36-byte
    // buffer that RunScriptedFrame creates.
    const uint32_t stride = 12;
    device.DrawBuffers(nullptr, &vb, &stride, 1, &range, 1, decl);
}

// Issues one fixed series of calls through whichever device the mode provides and returns the
// recording device's log. Nothing but the display-list step branches on the arrangement, and both
// of its branches have to end in the same device calls, or the logs compared by the test would
// part.
FrameResult RunScriptedFrame(int32_t mode)
{
    // Declared first and therefore destroyed last, after the property sheets, parameters and pixel
    // data that the commands below are given.
    gfxtest::DeviceArrangement arrangement(mode);
    GfxDevice& device = *arrangement.device;
    FrameResult result;

    device.BeginFrame();
    // State objects, one of them asked for twice.
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    // Two requests with equal descriptions must return the same pointer. The test also counts a
    // single CreateBlendState line in the log, so the second request may not reach the device as
    // another creation.
    const DeviceBlendState* blend = device.CreateBlendState(alpha);
    EXPECT_EQ(blend, device.CreateBlendState(alpha));
    GfxDepthState depth;
    depth.depthFunc = kFuncLEqual;
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    device.SetBlendState(blend);
    device.SetDepthState(device.CreateDepthState(depth));
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetStencilState(device.CreateStencilState(stencil), 3);
    device.SetViewport(RectInt(0, 0, 1280, 720));
    Matrix4x4f view, projection, world;
    view.SetTranslate(Vector3f(0, 0, -10));
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
    // The negative x scale mirrors the object and gives the world matrix a determinant of -1, so
    // the frame covers a transform that flips winding.
    world.SetScale(Vector3f(-1, 1, 1));
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.UpdateViewProjectionMatrix();
    device.SetWorldMatrixAndType(world, 4);

    // A 10 MB texture: more than the command ring holds.
    dynamic_array<uint8_t> pixels(kMemTempAlloc);
    // 1280 x 2048 pixels of 4 bytes make exactly these 10,485,760 bytes. The resize leaves them
    // unset, so the loop below has to write each one.
    pixels.resize_uninitialized(10 * 1024 * 1024);
    // i * 31 alone repeats every 256 bytes; the shifted term adds one per 4,096-byte block. Byte 0
    // is 0 while byte 4096 is 1, so neighbouring blocks differ and a piece copied from the wrong
    // block would not carry the same bytes.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 31 + (i >> 12));
    const TextureID texture = device.CreateTextureID();
    device.UploadTexture2D(texture, 2, pixels.data(), int32_t(pixels.size()), 1280, 2048, 4, 1, 0);

    // Geometry, a program and its parameters.
    GfxBufferDesc desc;
    desc.size = 36;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device.CreateBuffer(desc);
    // Nine floats are 36 bytes, the size given in the description. UpdateBuffer is passed no
    // length, so the array and desc.size have to be changed together.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    device.UpdateBuffer(vb, triangle, 0);
    // The braces zero all channels, which leaves position, with three components, as the one
    // channel in use.
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(reinterpret_cast<const uint8_t*>("void main(){}"), reinterpret_cast<const uint8_t*>("void main(){}") + 13);
    GpuProgramCreateParams create;
    GpuProgram* program = device.CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    // The parameters are split by source: the material sheet supplies _FrameColor and _FrameTex,
    // while _FrameTint comes from a globals sheet. That split lets the display list below be
    // replayed with another tint and the same material.
    GpuProgramParameters params;
    params.AddVectorParam("_FrameColor", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddVectorParam("_FrameTint", 1, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddTextureParam("_FrameTex", 0, -1, false, 2, nullptr);
    params.Finalize();
    ShaderPropertySheet material(kMemShader), globalsA(kMemShader), globalsB(kMemShader);
    material.SetVector(FastPropertyName("_FrameColor"), Vector4f(1, 0, 0, 1), 0);
    material.SetTextureID(FastPropertyName("_FrameTex"), texture, 2, 0);
    globalsA.SetVector(FastPropertyName("_FrameTint"), Vector4f(0.25f, 0.5f, 0.75f, 1), 0);
    // Differs from globalsA in _FrameTint alone. The test searches the log for (9 8 7 6), which
    // can only come from a draw that used this sheet.
    globalsB.SetVector(FastPropertyName("_FrameTint"), Vector4f(9, 8, 7, 6), 0);

    // A pass of two subpasses: the second reads what the first wrote.
    RenderSurfaceHandle a = device.CreateRenderColorSurface(device.CreateTextureID(), 256, 256, 1, 1, 2, 4, 0);
    RenderSurfaceHandle b = device.CreateRenderColorSurface(device.CreateTextureID(), 256, 256, 1, 1, 2, 4, 0);
    RenderSurfaceHandle z = device.CreateRenderDepthSurface(0, 256, 256, 1, 1, 2, 92, 0);
    RenderPassSetup pass;
    // One struct is filled in three times and pushed after each change, so fields that aren't
    // assigned again carry over. The second and third attachments inherit the clear load action,
    // and the depth attachment also inherits the store action and clear colour of the second.
    RenderPassAttachment attachment;
    attachment.surface = a.object;
    attachment.loadAction = kLoadActionClear;
    // The first surface is read inside the pass by the second subpass and not used afterwards, so
    // its contents needn't be stored.
    attachment.storeAction = kStoreActionDontCare;
    pass.attachments.push_back(attachment);
    attachment.surface = b.object;
    attachment.clearColor[0] = 1.0f;
    attachment.clearColor[3] = 1.0f;
    attachment.storeAction = kStoreActionStore;
    pass.attachments.push_back(attachment);
    attachment.surface = z.object;
    attachment.clearColor[0] = 1.0f;
    pass.attachments.push_back(attachment);
    // This and the subpass lists below hold positions in pass.attachments, not surfaces: 0 is a, 1
    // is b and 2 is z. Changing the order of the push_back calls means changing these numbers too.
    pass.depthAttachment = 2;
    pass.subPasses.resize(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    // Attachment 0 is the output of subpass 0 and an input here, which makes the second subpass
    // depend on the first.
    pass.subPasses[1].inputAttachments.push_back(0);
    device.BeginRenderPass(pass);
    DrawRecordable(device, program, params, material, globalsA, vb, decl);
    device.NextSubPass();

    // A display list replayed with new values (modes without a client issue the same calls twice).
    if (GfxDeviceClient* client = arrangement.Client())
    {
        EXPECT_TRUE(client->BeginRecording());
        // The other branch draws once with globalsA and once with globalsB. For the logs to match,
        // this draw has to reach the device with globalsA even though it is being recorded, and
        // the replay below then supplies the globalsB draw.
        DrawRecordable(device, program, params, material, globalsA, vb, decl);
        ThreadedDisplayList* list = nullptr;
        // EndRecording gets the same globals the draw was recorded with; Call is later given
        // another sheet in their place, from which the patched values are taken.
        EXPECT_TRUE(client->EndRecording(&list, &globalsA));
        EXPECT_NE(nullptr, list) << "mode " << mode;
        // The expectation above doesn't stop the function, so a null list has to be skipped here.
        // Release gives back the reference received from EndRecording once the replay has been
        // issued.
        if (list)
        {
            list->Call(*client, &globalsB);
            list->Release();
        }
    }
    else
    {
        DrawRecordable(device, program, params, material, globalsA, vb, decl);
        DrawRecordable(device, program, params, material, globalsB, vb, decl);
    }

    // A 1,000-vertex strip: chunks of 768 and 234 vertices.
    device.ImmediateBegin(kPrimitiveTriangleStrip, 1);
    // y alternates between 0 and 1 while x advances, so the strip zigzags and its triangles have
    // area.
    for (int i = 0; i < 1000; ++i)
        device.ImmediateVertex(float(i), float(i & 1), 0);
    device.ImmediateEnd();

    // A chunk of the dynamic vertex buffer filled on this thread.
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    // Asks for 4 vertices of 12 bytes and 6 indices. The two pointers are written through only on
    // success, and all writing ends before ReleaseChunk, which states how much was filled;
    // DrawChunk comes last.
    if (vbo.GetChunkIndexed(12, 4, 6, kPrimitiveTriangles, &vertices, &indices))
    {
        const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        // Two triangles share the diagonal from vertex 0 to vertex 2, so four vertices are enough
        // for the quad.
        const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(vertices, quad, sizeof(quad));
        std::memcpy(indices, quadIndices, sizeof(quadIndices));
        vbo.ReleaseChunk(4, 6);
        vbo.DrawChunk(decl);
    }
    device.EndRenderPass();

    // A CPU fence and a blocking readback.
    const uint32_t fence = device.InsertCPUFence();
    // Once the wait returns, the fence must count as passed in every mode, whether or not the
    // commands before it ran on another thread. The result is kept for the test to check.
    device.WaitOnCPUFence(fence);
    result.fencePassed = device.HasCPUFencePassed(fence);
    uint8_t image[4 * 4 * 4] = {};
    ImageReference reference;
    reference.data = image;
    reference.width = reference.height = 4;
    reference.rowBytes = 16;
    // The destination is a local array that is read on the next line, so the call may not return
    // before the pixels have been written.
    EXPECT_TRUE(device.ReadbackImage(reference, 0, 0, 4, 4, 0, 0));
    // Byte 20 is the second pixel of the second row: 16 bytes for the first row plus 4 for one
    // pixel. Reading away from the origin also exercises the row pitch.
    std::memcpy(&result.readbackPixel, image + 20, 4);

    // Two presents.
    device.PresentFrame();
    device.EndFrame();
    device.BeginFrame();
    // attachment still holds the values last set for the pass, so this clear reuses the clear
    // colour of the depth attachment.
    device.Clear(kGfxClearAll, attachment.clearColor, 1.0f, 0);
    device.PresentFrame();
    device.EndFrame();

    device.DestroyRenderSurface(a);
    device.DestroyRenderSurface(b);
    device.DestroyRenderSurface(z);
    device.DeleteBuffer(vb);
    device.DestroyGpuProgram(program);
    device.DeleteTexture(texture);
    // Commands may still be queued at this point. The log and the violation count are read after
    // the flush, so that they include the destruction calls above.
    arrangement.Flush();
    result.log = arrangement.Recording().GetLog();
    result.ownerViolations = arrangement.Recording().GetOwnerThreadViolations();
    return result;
}
}

// Takes direct mode as the reference and requires the two client modes to give the same log. The
// checks after that look for particular lines, because three equal logs could still all lack a
// call.
TEST(ScriptedFrame, IdenticalCallLogsInThreadingModes0To2)
{
    // Has to exist before the first arrangement is built, as the messages checked below are
    // printed while device clients are being created.
    gfxtest::ConsoleCapture console;
    const FrameResult direct = RunScriptedFrame(kGfxThreadingModeDirect);
    const FrameResult client = RunScriptedFrame(kGfxThreadingModeNonThreaded);
    const FrameResult threaded = RunScriptedFrame(kGfxThreadingModeThreaded);
    EXPECT_TRUE(console.Contains("GfxDevice: creating device client; threaded=0"));
    EXPECT_TRUE(console.Contains("GfxDevice: creating device client; threaded=1"));

    // Empty logs would compare equal, so the test stops here unless the reference run recorded a
    // fair number of calls.
    ASSERT_GT(direct.log.size(), 30u);
    EXPECT_EQ(direct.log, client.log);
    EXPECT_EQ(direct.log, threaded.log);
    for (const FrameResult* r : {&direct, &client, &threaded})
    {
        EXPECT_EQ(0, r->ownerViolations);
        EXPECT_TRUE(r->fencePassed);
        EXPECT_EQ(0xFF0000FFu, r->readbackPixel);
    }
    // Counts lines that begin with the prefix, adding each comparison's result as 0 or 1. A line
    // shorter than the prefix doesn't match.
    auto count = [&](const char* prefix) {
        size_t n = 0;
        for (const std::string& line : threaded.log)
            n += line.compare(0, std::strlen(prefix), prefix) == 0;
        return n;
    };
    EXPECT_EQ(1u, count("CreateBlendState"));
    EXPECT_EQ(2u, count("PresentFrame"));
    // Although the data is larger than the command ring, the device has to see one upload with the
    // full byte count rather than several partial ones.
    EXPECT_EQ(1u, count("UploadTexture2D tex#1 dim=2 1280x2048 format=4 mips=1 flags=0 bytes=10485760"));
    bool sawNewValues = false, saw768 = false, saw234 = false;
    for (const std::string& line : threaded.log)
    {
        sawNewValues |= line.find("_FrameTint=(9 8 7 6)") != std::string::npos;
        // The first immediate chunk has no indices, hence count=0, and starts at vertex 0. The
        // second is looked for by its vertex count alone.
        saw768 |= line.find("strip first=0 count=0 base=0 vfirst=0 vcount=768") != std::string::npos;
        saw234 |= line.find("vcount=234") != std::string::npos;
    }
    EXPECT_TRUE(sawNewValues);
    EXPECT_TRUE(saw768);
    EXPECT_TRUE(saw234);
    // HasFailure also covers expectations that failed inside RunScriptedFrame. In that case the
    // logs may still agree, and the call then prints nothing.
    if (::testing::Test::HasFailure())
        ReportFirstDifference(direct.log, threaded.log);
}

namespace
{
// The results of one resource run. The counters are copied here from the file's statics, which the
// next run resets.
struct ResourceFrameResult
{
    std::vector<std::string> log;
    int ownerViolations = 0;
    float computeValue = 0.0f;
    bool pluginSawDeviceSurface = false;
    int textureUpdates = 0;
    int renderEvents = 0;
    int combined = 0;
    float jobVertex = 0.0f;
};

const RenderSurfaceBase* s_PluginSurface = nullptr;
// The counters are atomic because plug-in callbacks and geometry jobs may run on threads other
// than the one that reads the totals.
std::atomic<int> s_TextureUpdates {0};
std::atomic<int> s_RenderEvents {0};
std::atomic<int> s_Combined {0};

void SeePluginSurface(const PluginEventParams* params) { s_PluginSurface = params->surface; }
void CountTextureUpdate(int32_t, PluginTextureUpdateParams*) { ++s_TextureUpdates; }
// Adds the event's id rather than 1, so the expected total of 9 checks the id that was passed
// along as well as the call itself.
void CountRenderEvent(int32_t eventId) { s_RenderEvents += eventId; }

// Fills one item with its index plus one, so item 0 writes 1.0 and item 2 writes 3.0 into every
// component. An item without data has null write pointers and is passed over. The factor 3 relies
// on the 12-byte vertex stride set in RunResourceFrame.
void WriteItem(GeometryJobItem* items, uint32_t index)
{
    if (float* v = static_cast<float*>(items[index].vertexWrite))
        for (uint32_t i = 0; i < items[index].vertexCount * 3; ++i)
            v[i] = float(index + 1);
    if (uint16_t* indices = static_cast<uint16_t*>(items[index].indexWrite))
        for (uint32_t i = 0; i < items[index].indexCount; ++i)
            indices[i] = uint16_t(i);
}

// Adds the number of items it is handed, so one combine call over the three items gives the 3 that
// the test expects.
void CombineItems(GeometryJobItem*, uint32_t count) { s_Combined += int(count); }

// Textures beyond 2D, copies, names, compute, primitive draws, dynamic-VBO geometry
// jobs, skinning uploads, async contexts, shared data, windows, plug-in events,
// surfaces and a native pass.
ResourceFrameResult RunResourceFrame(int32_t mode)
{
    gfxtest::DeviceArrangement arrangement(mode);
    GfxDevice& device = *arrangement.device;
    ResourceFrameResult result;
    s_PluginSurface = nullptr;
    // These statics outlive a run, so they are cleared before any command that could reach the
    // callbacks; otherwise the second mode would add to the first one's totals.
    s_TextureUpdates = s_RenderEvents = s_Combined = 0;
    device.BeginFrame();

    dynamic_array<uint8_t> pixels(kMemTempAlloc);
    // Sized for the largest upload below, 2 cubes x 6 faces x 256 bytes, where a face is 8 x 8
    // pixels of 4 bytes. The cube and the array use 6 x 256 = 1,536 bytes and the volume 8 x 8 x 4
    // x 4 = 1,024 from the same start.
    pixels.resize_uninitialized(3072);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    // The ids are created and first used in the order cube, volume, array, cubes. The expected log
    // lines name them tex#1 to tex#4 in that order, so moving a declaration or an upload can break
    // them.
    const TextureID cube = device.CreateTextureID(), volume = device.CreateTextureID();
    const TextureID array = device.CreateTextureID(), cubes = device.CreateTextureID();
    device.UploadTextureCube(cube, pixels.data(), 1536, 256, 8, 4, 1, 0);
    device.UploadTexture3D(volume, pixels.data(), 1024, 8, 8, 4, 4, 1, 0);
    device.UploadTexture2DArray(array, pixels.data(), 1536, 256, 8, 8, 6, 4, 1, 0);
    device.UploadTextureCubeArray(cubes, pixels.data(), 3072, 256, 8, 2, 4, 1, 1);
    device.GenerateMips(cube);
    device.CopyTexture(cube, array);
    device.CopyTextureElement(array, 1, 0, cubes, 2, 0);
    device.CopyTextureRegion(array, 0, 0, 1, 2, 3, 4, volume, 1, 0, 5, 6);
    device.SetTextureName(cube, "Sky");

    // Compute: a program, two constant buffers, bound resources, dispatches and buffer traffic.
    GfxBufferDesc desc;
    desc.size = 64;
    desc.stride = 4;
    GfxBuffer* particles = device.CreateBuffer(desc);
    GfxBuffer* copy = device.CreateBuffer(desc);
    device.SetBufferName(particles, "Particles");
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i) * 0.5f;
    device.SetComputeBufferData(particles, values, 64, 0);
    const uint8_t code[6] = {'k', 'e', 'r', 'n', 'e', 'l'};
    void* program = device.CreateComputeProgram(code, 6);
    int kernelRecord = 0;
    device.ResolveComputeProgramResources(program, &kernelRecord, nullptr, nullptr, true);
    // Two constant buffers are cut from one 48-byte block: the first takes bytes 0 to 15 and the
    // second bytes 16 to 47. Offsets, sizes and the length of storage have to agree.
    const uint32_t sizes[2] = {16, 32}, offsets[2] = {0, 16};
    const int32_t bindPoints[2] = {0, -1};
    ComputeBufferHandle constants[2] = {};
    device.CreateComputeConstantBuffers(2, sizes, constants);
    uint8_t storage[48];
    for (int i = 0; i < 48; ++i)
        storage[i] = uint8_t(100 + i);
    // The 3 is a mask with one bit per buffer, logged as dirty=0x3, so both are updated. With
    // storage starting at 100, the first buffer receives the values 100 to 115 and the second 116
    // to 147.
    device.UpdateComputeConstantBuffers(2, constants, 3, 0, 48, storage, sizes, offsets, bindPoints);
    const uint32_t textureIDs[1] = {volume}, dimensions[1] = {3}, slots[1] = {2}, samplerSlots[1] = {4};
    const uint32_t inputSlots[1] = {1}, resolved[1] = {9};
    const uint64_t inputHandles[1] = {uint64_t(uintptr_t(particles))};
    const uint8_t mips[1] = {1};
    // The struct holds pointers to the small arrays above, so they have to stay alive at least
    // until UpdateComputeResources. Input and output entries share the resolved and handle arrays,
    // which is why buf#1 and the 9 appear on both sides of the expected line.
    ComputeResourceBindings bindings;
    bindings.textureCount = 1;
    bindings.textureIDs = textureIDs;
    bindings.textureDimensions = dimensions;
    bindings.textureBindPoints = slots;
    bindings.textureSamplerBindPoints = samplerSlots;
    bindings.inputCount = 1;
    bindings.inputBindPoints = inputSlots;
    bindings.inputResolved = resolved;
    bindings.inputHandles = inputHandles;
    bindings.outputCount = 1;
    bindings.outputTextureIDs = textureIDs;
    bindings.outputDimensions = dimensions;
    bindings.outputBindPoints = slots;
    bindings.outputMips = mips;
    bindings.outputResolved = resolved;
    bindings.outputHandles = inputHandles;
    device.UpdateComputeResources(bindings);
    device.SetComputeProgram(program);
    // Loose uniforms reach the device before the dispatch that follows them, odd sizes whole.
    ComputeUniformParam scale;
    scale.name = 11;
    scale.location = 2;
    scale.colCount = 2;
    const float scaleValues[2] = {0.5f, 2.0f};
    const uint8_t oddBytes[6] = {1, 2, 3, 4, 5, 6};
    device.SetComputeUniforms(program, scale, 8, scaleValues);
    // Six bytes aren't a multiple of four. The expected line lists all six, so the transfer may
    // neither drop the tail nor pad it.
    device.SetComputeUniforms(program, scale, 6, oddBytes);
    device.DispatchCompute(program, 4, 2, 1);
    // Changes the struct after two calls have already used it. Those calls are still expected in
    // the log with type=0, so their values must have been taken when they were issued.
    scale.type = 2;
    device.SetComputeUniforms(program, scale, 4, oddBytes);
    device.DispatchComputeIndirect(program, particles, 16);
    device.SetBufferCounterValue(particles, 7);
    device.CopyBufferCounterValue(particles, copy, 4);
    device.CopyBuffer(particles, copy);
    float readBack[16] = {};
    device.GetComputeBufferData(copy, readBack, 64, 0);
    // Element 5 was written as 5 * 0.5 = 2.5 and has travelled through the upload, the copy
    // between buffers and the read back.
    result.computeValue = readBack[5];
    device.SetRandomWriteTargetTexture(1, volume);
    device.SetRandomWriteTargetBuffer(2, particles);
    device.ClearRandomWriteTargets();
    device.DrawPrimitives(kPrimitiveTriangles, 0, 3, 2);
    device.DrawPrimitivesIndirect(kPrimitivePoints, particles, 8);
    device.DrawIndexedPrimitives(kPrimitiveLines, copy, 6, 1, 2);
    device.DrawIndexedPrimitivesIndirect(kPrimitiveTriangles, copy, particles, 12);

    // Geometry jobs fill a dynamic-VBO chunk; the middle item has no data.
    GeometryJobItem items[3];
    // Items 0 and 2 each hold one triangle: 3 vertices x 12 bytes and 3 indices x 2 bytes. Item 1
    // keeps its defaults, to show that an empty item between two full ones leaves no gap.
    items[0].vertexCount = items[2].vertexCount = 3;
    items[0].vertexStride = items[2].vertexStride = 12;
    items[0].indexCount = items[2].indexCount = 3;
    items[0].indexStride = items[2].indexStride = 2;
    DynamicVBOGeometryJobs jobs;
    // The index ties the two calls together: the jobs are scheduled under it, and
    // DrawDynamicGeometry below finds their output by it.
    jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    jobs.itemFunction = WriteItem;
    jobs.combineFunction = CombineItems;
    jobs.items = items;
    jobs.itemCount = 3;
    jobs.vertexStride = 12;
    jobs.indexStride = 2;
    device.ScheduleDynamicGeometryJobs(jobs);
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    device.DrawDynamicGeometry(jobs.jobIndex, device.GetVertexDeclaration(layout));

    // Bone matrices go up once their job is done; the upload drops the last reference.
    GfxBufferDesc boneDesc;
    // Two 4 x 4 float matrices of 64 bytes each, matching the count passed to
    // SharedMatrixData::Create.
    boneDesc.size = 128;
    GfxBuffer* bones = device.CreateBuffer(boneDesc);
    SharedMatrixData* matrices = SharedMatrixData::Create(kMemTempJobAlloc, 2);
    matrices->matrices[0].SetIdentity();
    matrices->matrices[1].SetTranslate(Vector3f(1, 2, 3));
    // The local pointer must not be used after this call, because the only reference was handed
    // over with it.
    device.UploadSkinMatrices(bones, *matrices);

    // Async contexts and shared texture data released where the render thread is done with it.
    device.RunAsyncCommandContext();
    device.EndAsyncCommand(nullptr);
    SharedTextureData* shared = SEDGE_NEW(SharedTextureData, kMemTexture)(kMemTexture, 4, 4, 4, 64, 1, 1, true);
    // Takes a second reference, so the object survives the device's release and the log can show
    // refs=2. The remaining one is dropped near the end, after the last flush.
    shared->AddRef();
    device.ReleaseSharedTextureData(shared);

    // Windows, plug-in events and surfaces.
    int window = 0;
    device.SetActiveContext(&window);
    EXPECT_TRUE(device.UpdateWindowSurfaces(1));
    RenderSurfaceHandle target = device.CreateRenderColorSurface(device.CreateTextureID(), 32, 32, 1, 1, 2, 4, 0);
    PluginEventParams params;
    params.eventId = 3;
    params.surface = target.object;
    params.value = 42;
    device.IssuePluginEventWithParams(SeePluginSurface, params);
    PluginTextureUpdateParams update;
    update.eventId = 5;
    update.texture = cube;
    update.width = update.height = 8;
    device.IssuePluginCustomTextureUpdate(CountTextureUpdate, update);
    // The callback stays registered until after the final flush, since event 9 may still be
    // waiting in the queue when the call below returns.
    RegisterPluginRenderEvent(CountRenderEvent);
    device.ExecutePluginCommandBufferEvents(9);
    device.ResolveDepthIntoTexture(target.object, nullptr);
    device.DiscardContents(target.object);
    device.SetRenderSurfaceScale(target.object, 0.5f, 0.75f);
    // A copy is discarded so that the target handle stays as it is for the native pass, the
    // surface comparison and the destruction further down.
    RenderSurfaceHandle discarded = target;
    device.DiscardSurface(discarded);

    // A native pass of two subpasses.
    const bool wasNative = GetGraphicsCaps().hasNativeRenderPass;
    GetGraphicsCaps().hasNativeRenderPass = true;
    RenderPassSetup pass;
    RenderPassAttachment attachment;
    attachment.surface = target.object;
    attachment.loadAction = kLoadActionClear;
    pass.attachments.push_back(attachment);
    pass.attachments.push_back(attachment);
    pass.subPasses.resize(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    device.BeginRenderPass(pass);
    device.NextSubPass();
    device.EndRenderPass();
    arrangement.Flush();
    GetGraphicsCaps().hasNativeRenderPass = wasNative;
    // Compares the surface the callback saw with the one the device binds for this handle. The
    // flush above makes sure the callback has run, and the comparison has to come before the
    // target is destroyed.
    result.pluginSawDeviceSurface = s_PluginSurface != nullptr && s_PluginSurface == GfxDevice::GetRenderSurfaceForBinding(target.object);

    device.DestroyRenderSurface(target);
    device.DestroyComputeConstantBuffers(2, constants);
    device.DestroyComputeProgram(program);
    device.DeleteBuffer(particles);
    device.DeleteBuffer(copy);
    device.DeleteBuffer(bones);
    for (TextureID t : {cube, volume, array, cubes})
        device.DeleteTexture(t);
    device.EndFrame();
    arrangement.Flush();
    UnregisterPluginRenderEvent(CountRenderEvent);
    shared->Release();
    result.textureUpdates = s_TextureUpdates;
    result.renderEvents = s_RenderEvents;
    result.combined = s_Combined;
    result.log = arrangement.Recording().GetLog();
    result.ownerViolations = arrangement.Recording().GetOwnerThreadViolations();
    return result;
}
}

// Compares the logs as the first test does, then checks values that have to come back to the
// caller and individual lines showing that arguments crossed to the device unchanged.
TEST(ScriptedFrame, ResourceCommandsGiveIdenticalCallLogsInThreadingModes0To2)
{
    gfxtest::ConsoleCapture console;
    const ResourceFrameResult direct = RunResourceFrame(kGfxThreadingModeDirect);
    const ResourceFrameResult client = RunResourceFrame(kGfxThreadingModeNonThreaded);
    const ResourceFrameResult threaded = RunResourceFrame(kGfxThreadingModeThreaded);
    ASSERT_GT(direct.log.size(), 40u);
    EXPECT_EQ(direct.log, client.log);
    EXPECT_EQ(direct.log, threaded.log);
    for (const ResourceFrameResult* r : {&direct, &client, &threaded})
    {
        EXPECT_EQ(0, r->ownerViolations);
        EXPECT_EQ(2.5f, r->computeValue);
        EXPECT_EQ(1, r->textureUpdates);
        EXPECT_EQ(9, r->renderEvents);
        EXPECT_EQ(3, r->combined);
    }
    const std::vector<std::string>& log = threaded.log;
    // Looks for the text anywhere in a line, so an expected string may stop short of parts that
    // don't matter, such as the contents of a constant buffer.
    auto has = [&](const std::string& text) {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("UploadTextureCubeArray tex#4 8x8 cubes=2 format=4 mips=1 flags=1 bytes=3072 face=256"));
    EXPECT_TRUE(has("UploadTexture2DArray tex#3 8x8 slices=6 format=4 mips=1 flags=0 bytes=1536 slice=256"));
    EXPECT_TRUE(has("CopyTextureRegion tex#3[0 mip 0] (1 2 3 4) -> tex#2[1 mip 0] (5 6)"));
    EXPECT_TRUE(has("UpdateComputeConstantBuffers count=2 dirty=0x3 cb#1@0(16 bytes"));
    // Reads as texture 2 of dimension 3 at slot 2 with sampler slot 4, the buffer at input slot 1,
    // and an output at mip 1. The sampler list is empty because no sampler count was set.
    EXPECT_TRUE(has("UpdateComputeResources textures=[tex#2:3@2/4] samplers=[] inputs=[buf#1@1/9] outputs=[buf#1/tex#2:3 mip1@2/9]"));
    EXPECT_TRUE(has("DispatchCompute cs#1 (4 2 1)"));
    EXPECT_TRUE(has("SetComputeUniforms cs#1 name=11 type=0 location=2 1x2x1 bytes=6 [010203040506]"));
    EXPECT_TRUE(has("SetComputeUniforms cs#1 name=11 type=2 location=2 1x2x1 bytes=4 [01020304]"));
    EXPECT_TRUE(has("BeginRenderPass subpasses=2"));
    EXPECT_TRUE(has("IssuePluginEventWithParams event=3 flags=0 surface=surf#"));
    EXPECT_TRUE(has("ReleaseSharedTextureData refs=2"));
    EXPECT_TRUE(has("SetComputeBufferData buf#5 offset=0 size=128"));
    // The middle item took no space: the chunk holds the two triangles back to back.
    EXPECT_TRUE(has("WriteBuffer buf#3 offset=0 bytes=72"));
    EXPECT_TRUE(has("ranges=[{triangles first=0 count=6 base=0 vfirst=0 vcount=6"));
    EXPECT_TRUE(threaded.pluginSawDeviceSurface);
    EXPECT_TRUE(client.pluginSawDeviceSurface);
    if (::testing::Test::HasFailure())
        ReportFirstDifference(direct.log, threaded.log);
}
