// The OpenGL ES device on Mesa's llvmpipe: start-up, capabilities of this
// driver, the state cache, program reflection, buffers, textures, copies and
// resolves, compute, and the same frame in every threading mode.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/Tests/BatchedFrame.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Utilities/Argv.h"
#include "Tools/GLESFrame/FrameScene.h"

using glestest::ConsoleCapture;
using glestest::DeviceFixture;

namespace
{
// Fills only these four fields; the rest of the descriptor keeps its defaults. No contents are
// written, so tests follow up with UpdateBuffer, and the caller owns the buffer until
// DeleteBuffer. The default stride of 4 is not right for quads and indices: DrawLeftHalfQuad
// passes 12 for its three-float vertices and 2 for its 16-bit indices.
GfxBuffer* MakeBuffer(GfxDevice& device, uint64_t size, uint32_t target, uint32_t mode, uint32_t stride = 4)
{
    GfxBufferDesc desc;
    desc.size = size;
    desc.stride = stride;
    desc.target = target;
    desc.mode = mode;
    return device.CreateBuffer(desc);
}

// Reads whatever storage `buffer.data` points at now, so after a busy storage has been replaced it
// sees the new one. The bytes are copied out, so the result outlives the mapping. If the map
// fails, the vector stays all zero and the comparison in the test fails instead of the process
// crashing.
std::vector<uint8_t> ReadBuffer(ApiGLES& api, BufferGLES& buffer)
{
    std::vector<uint8_t> bytes(size_t(buffer.desc.size));
    if (const void* p = buffer.data->Map(0, buffer.desc.size, GL_MAP_READ_BIT))
        std::memcpy(bytes.data(), p, bytes.size());
    buffer.data->Unmap();
    (void)api;
    return bytes;
}
}

// The shell asks for ES 3.0, and the device must stay at that level even though this driver can
// give more: CapabilitiesAndFormatsOfThisDriver gets ES 3.2 from it. Compute shaders arrived with
// ES 3.1, so they have to be reported as unsupported here.
TEST(GLESDevice, StartsForRenderer11AtTheShellsLevel)
{
    // Capturing has to begin before the fixture exists, because the lines checked below are
    // printed while the device starts.
    ConsoleCapture console;
    {
        // The inner scope ends the fixture, and with it the device, before the last two checks
        // look at the global pointers.
        DeviceFixture fixture(kShellRenderingAPIGLES3);
        ASSERT_NE(nullptr, fixture.device);
        EXPECT_EQ(kGfxRendererOpenGLES3x, fixture.device->GetRenderer());
        EXPECT_EQ(kGLContextLevelES30, fixture.GLES().GetContextLevel());
        EXPECT_FALSE(GetGraphicsCaps().SupportsCompute());
        EXPECT_FALSE(GetGraphicsCaps().hasVertexStorageBuffers);
        // The version line is matched only up to "3." because the driver may report a higher minor
        // version than the one asked for. The context level line is matched in full, since that is
        // the level the device settled on.
        for (const char* line : {"Renderer: llvmpipe", "Vendor:   ", "Version:  OpenGL ES 3.", "GLES:     3",
                 "OPENGL LOG: Creating OpenGL ES 3.", "Context level  <OpenGL ES 3.0>"})
            EXPECT_TRUE(console.Contains(line)) << line;
        // The real strings of the driver are kept.
        EXPECT_NE(std::string::npos, GetGraphicsCaps().rendererString.find("llvmpipe"));
        EXPECT_FALSE(fixture.Api().GetCaps().isPowerVR);
        EXPECT_TRUE(fixture.Api().GetCaps().useInvalidateFramebuffer);
    }
    // The GL layer is not reachable once its device is gone.
    EXPECT_EQ(nullptr, gApiGLES);
    EXPECT_EQ(nullptr, GetGfxDeviceGLES());
}

// Starts the device twice, without and with the -log-extensions argument, and compares what each
// start printed.
TEST(GLESDevice, PrintsTheDriversExtensionListOnlyWhenAskedFor)
{
    // The command line is shared by the whole process. It is saved here and put back once each
    // device is gone, so later tests see the arguments the runner was given.
    const int savedArgc = GetArgc();
    const char* const* savedArgv = GetArgv();
    const char* plain[] = {"player"};
    const char* asked[] = {"player", "-log-extensions"};
    for (const bool ask : {false, true})
    {
        SetupArgv(ask ? 2 : 1, ask ? asked : plain);
        ConsoleCapture console;
        {
            DeviceFixture fixture(kShellRenderingAPIGLES3);
            ASSERT_NE(nullptr, fixture.device);
        }
        SetupArgv(savedArgc, savedArgv);
        // This line is expected in both runs. It shows that the capture works, so a list that does
        // not appear in the first run was really not printed.
        EXPECT_TRUE(console.Contains("GLES:     3")) << ask;
        EXPECT_EQ(ask, console.Contains(" GL_KHR_debug")) << ask;
        EXPECT_FALSE(console.Contains("glGetString(GL_EXTENSIONS) - failure")) << ask;
    }
}

// Walks the start-up by hand instead of through DeviceFixture, since the point is what the shell
// is told along the way. The order matters: the API and display size are chosen first, then the GL
// device is registered and the message handler installed, and only then is the device initialized.
// Readiness must turn from false to true during that last call.
TEST(GLESDevice, StartUpReportsToTheShellsHandler)
{
    ConsoleCapture console;
    SetGfxThreadWaitWatchdog(30000);
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(32, 32);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    InstallShellGraphicsHandler();
    EXPECT_FALSE(IsShellRenderingReady());
    GfxDevice* device = InitializeGfxDevice(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, device);
    EXPECT_TRUE(IsShellRenderingReady());
    EXPECT_TRUE(IsShellPresentReady());
    const ShellGLESExtensionFlags& flags = GetShellGLESExtensionFlags();
    EXPECT_TRUE(flags.discardSupported && flags.multisampleSupported && flags.packedDepthStencilSupported);
    // Takes down by hand what was set up by hand. The device pointer, its owner thread and the
    // message handler are shared by the process, so they are reset here before the fixture below
    // starts a device of its own.
    ShutdownGfxDevice();
    SetApiGfxDevice(nullptr);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetShellMessageHandler(nullptr);
    EXPECT_FALSE(IsShellRenderingReady());

    // Extension names match whole; a shell on another API refuses the GL start-up.
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    EXPECT_TRUE(SedgeGLESHasExtension("GL_EXT_color_buffer_float"));
    EXPECT_FALSE(SedgeGLESHasExtension("GL_EXT_color_buffer"));
    EXPECT_FALSE(SedgeGLESHasExtension(nullptr));
    // Each row guards one way a plain substring search goes wrong. In "GL_XGL_A GL_A" the first
    // hit is at index 4, inside a longer name, so the search must go on to the real entry at index
    // 9. "GL_AB" must not match by its beginning. A null list or an empty name is simply not
    // found.
    const struct { const char* list; const char* name; bool found; } lists[] = {
        {"GL_A GL_B", "GL_A", true}, {"GL_AB GL_B", "GL_A", false}, {"GL_B GL_AB", "GL_A", false},
        {"GL_XGL_A GL_A", "GL_A", true}, {"GL_B GL_A", "GL_A", true}, {nullptr, "GL_A", false}, {"GL_A", "", false},
    };
    for (const auto& c : lists)
        EXPECT_EQ(c.found, ExtensionListHasName(c.list, c.name)) << (c.list ? c.list : "null") << " / " << c.name;
    // With an API other than the two GL ones selected, the GL start-up has to report the failed
    // condition on the console and return false instead of creating a context.
    SetSelectedRenderingAPI(kShellRenderingAPIMetal);
    EXPECT_FALSE(InitRenderingGLES());
    EXPECT_TRUE(console.Contains("api == apiOpenGLES2 || api == apiOpenGLES3"));
    // Without a rendering API (no graphics) the message starts nothing.
    console.Clear();
    SetSelectedRenderingAPI(0);
    ShellGraphicsMessage("callbackGfxInited");
    EXPECT_FALSE(IsShellRenderingReady());
    EXPECT_FALSE(console.Contains("Assertion"));
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    // A GL API is selected again, so the only thing that keeps rendering from starting now is the
    // text of the message.
    ShellGraphicsMessage("something else");
    EXPECT_FALSE(IsShellRenderingReady());
}

// Asks for ES 3.2 to get the full capability set. Many expected values, such as four samples and
// eight clip distances, belong to the Mesa driver the tests run on and would differ on another
// GPU.
TEST(GLESDevice, CapabilitiesAndFormatsOfThisDriver)
{
    // Ids an earlier device left do not survive: OpenGL ES has none to give.
    GetGraphicsCaps().graphicsDeviceVendorID = 0x10DE;
    GetGraphicsCaps().graphicsDeviceID = 0x1B80;
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(0, caps.graphicsDeviceVendorID);
    EXPECT_EQ(0, caps.graphicsDeviceID);
    const GraphicsCapsGLES& gles = fixture.Api().GetCaps();
    EXPECT_EQ(kGLContextLevelES32, gles.level);
    EXPECT_TRUE(caps.SupportsCompute());
    EXPECT_TRUE(caps.hasVertexStorageBuffers);
    EXPECT_EQ(3, caps.acceptedGLProgramTypeCount);
    EXPECT_EQ(4, gles.maxAASamples);
    // Shorthand for one format and one FormatUsage bit index. The usages are asked for one at a
    // time, so a format can be sampled and still fail the linear filtering or render check.
    auto has = [&](int32_t f, uint32_t usage) { return caps.IsFormatSupported(f, int32_t(usage), 0); };
    EXPECT_TRUE(has(8, kUsageSample) && has(8, kUsageRender) && has(8, kUsageBlend) && has(8, kUsageLoadStore));
    EXPECT_TRUE(has(8, kUsageMSAA4x));
    EXPECT_TRUE(has(48, kUsageRender));
    EXPECT_TRUE(has(120, kUsageSample));    // ETC2 at ES 3.x
    EXPECT_TRUE(has(130, kUsageSample));    // ASTC LDR at ES 3.2
    EXPECT_FALSE(has(113, kUsageSample));   // PVRTC: not on Mesa, decompressed instead
    EXPECT_FALSE(has(92, kUsageLinear));
    // Format 113 cannot be sampled here, so the search for a replacement must end at format 8,
    // which the same driver can sample.
    EXPECT_EQ(8, caps.FindSupportedAlternativeFormat(113, kUsageSample));
    // Render-texture formats "Default" and "DefaultHDR": the gamma LDR default and a half-float target.
    EXPECT_EQ(8, GetGraphicsFormatForRTFormat(7, false));
    EXPECT_EQ(48, GetGraphicsFormatForRTFormat(9, false));
    // Mesa answers with any pointer for unknown names; the layer never asks it for those.
    EXPECT_EQ(nullptr, fixture.Api().glTexPageCommitment);
    // The pair checks that names match whole: the second query is the first name with two letters
    // cut off, which a prefix search would accept.
    EXPECT_TRUE(fixture.Api().QueryExtension("GL_OES_texture_float"));
    EXPECT_FALSE(fixture.Api().QueryExtension("GL_OES_texture_flo"));
    // Clip distances beyond the driver's count are never named to GL (they are invalid enums).
    ASSERT_TRUE(gles.hasClipDistance);
    // With eight distances, GL_CLIP_DISTANCE0 + 0 to + 7 are valid names. The mask below has all
    // 32 bits set, so the device must drop bits 8 to 31 itself.
    EXPECT_EQ(8, gles.maxClipDistances);
    // glGetError hands out one recorded error per call, so it is called until none is left.
    // Otherwise an error from start-up would be blamed on the clip distance calls. The check after
    // them covers both switching on and switching off.
    while (fixture.Api().glGetError() != GL_NO_ERROR) {}
    fixture.Api().EnableClipDistances(0xFFFFFFFFu);
    fixture.Api().EnableClipDistances(0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), fixture.Api().glGetError());
}

// Counts the GL calls that get through the state cache. Each section resets the counters first, so
// the expected numbers belong to that section alone.
TEST(GLESDevice, StateCacheSkipsRedundantCalls)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    ApiGLES& api = fixture.Api();
    ApiCallCountersGLES& counters = api.GetCounters();
    const uint32_t name = api.GenTexture();

    counters = ApiCallCountersGLES();
    // The first bind of a texture to unit 3 reaches GL and the identical second one is dropped,
    // giving a count of 1.
    device.GetState().SetTexture(name, GL_TEXTURE_2D, 3, -1);
    device.GetState().SetTexture(name, GL_TEXTURE_2D, 3, -1);
    EXPECT_EQ(1u, counters.bindTexture);
    // Forgetting the name drops it from the cache, so the same bind is sent again and the count
    // goes to 2. GL may hand the name of a deleted texture out again, and a stale cache entry
    // would then hide a bind that is needed.
    device.GetState().ForgetTexture(name);
    device.GetState().SetTexture(name, GL_TEXTURE_2D, 3, -1);
    EXPECT_EQ(2u, counters.bindTexture);

    counters = ApiCallCountersGLES();
    // The two rectangles differ, but the scissor test is already on at the second call, so it is
    // enabled once. The counter looks at enables, not at rectangle updates.
    device.SetScissorRect(RectInt(0, 0, 8, 8));
    device.SetScissorRect(RectInt(1, 1, 8, 8));
    EXPECT_EQ(1u, counters.enable);
    device.DisableScissor();
    device.DisableScissor();
    EXPECT_EQ(1u, counters.disable);

    // Blend states are shared by description: equal descriptions give the same pointer. That lets
    // the device see a repeated state by comparing pointers.
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    const DeviceBlendState* blend = device.CreateBlendState(alpha);
    EXPECT_EQ(blend, device.CreateBlendState(alpha));
    // Differs from `alpha` only in the write mask of target 7. If the lookup compared just the
    // first targets, it would return the wrong state here.
    GfxBlendState target7 = alpha;
    target7.renderTarget[7].writeMask = 1;
    EXPECT_NE(blend, device.CreateBlendState(target7));
    device.SetBlendState(blend);
    // Reset after the first SetBlendState, so only the repeated call is measured. It must neither
    // enable nor disable anything.
    counters = ApiCallCountersGLES();
    device.SetBlendState(blend);
    EXPECT_EQ(0u, counters.enable + counters.disable);

    // A plug-in bracket forgets everything: the same state is sent again.
    GfxStencilState s;
    s.stencilEnable = 1;
    const DeviceStencilState* stencil = device.CreateStencilState(s);
    device.SetStencilState(stencil, 1);
    counters = ApiCallCountersGLES();
    device.SetStencilState(stencil, 1);
    EXPECT_EQ(0u, counters.stencil);
    // The reference value is part of what is cached: the same stencil state with reference 2 in
    // place of 1 costs one GL call.
    device.SetStencilState(stencil, 2);
    EXPECT_EQ(1u, counters.stencil);
    device.BeginPluginRendering();
    device.EndPluginRendering();
    counters = ApiCallCountersGLES();
    // State and reference are those set before the bracket, so without it this call would be
    // dropped and the counter would stay at 0.
    device.SetStencilState(stencil, 2);
    EXPECT_EQ(1u, counters.stencil);
    uint32_t deleted = name;
    api.DeleteTexture(deleted);
}

// Creates a program and checks what reflection reports about its uniforms, blocks and samplers.
// The device relies on these tables to find where each value goes.
TEST(GLESDevice, ReflectsAProgramsUniforms)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    // Holds both stages in one text, each under its own #ifdef. Matrices appear in two forms: as
    // arrays of vec4 with an hlslcc_mtx4x4 prefix, four vectors to a matrix, and as a plain mat4.
    // Each uniform is used in the result, because a GLSL compiler may drop unused ones and
    // reflection would then not see them.
    static const char kProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform vec4 hlslcc_mtx4x4sedge_ObjectToWorld[4];
uniform vec4 hlslcc_mtx4x4_Bones[8];
uniform mat4 sedge_MatrixVP;
layout(std140) uniform Props { vec4 _Color; float _Scale; };
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main()
{
    mat4 world = mat4(hlslcc_mtx4x4sedge_ObjectToWorld[0], hlslcc_mtx4x4sedge_ObjectToWorld[1],
        hlslcc_mtx4x4sedge_ObjectToWorld[2], hlslcc_mtx4x4sedge_ObjectToWorld[3]);
    uv = in_TEXCOORD0 * _Scale + hlslcc_mtx4x4_Bones[7].xy;
    gl_Position = sedge_MatrixVP * world * vec4(in_POSITION0, 1.0) + _Color;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform mediump sampler2DArray _Layers;
uniform ivec2 _Counts;
in vec2 uv;
out vec4 color;
void main()
{
    color = texture(_MainTex, uv) + texture(_Layers, vec3(uv, 1.0)) + vec4(_Counts, gl_DepthRange.near, 0.0);
}
#endif
)";
    dynamic_array<uint8_t> source(kMemTempAlloc);
    // The size leaves out the terminating zero, so exactly the characters of the source are
    // copied.
    source.assign(reinterpret_cast<const uint8_t*>(kProgram), reinterpret_cast<const uint8_t*>(kProgram) + sizeof(kProgram) - 1);
    GpuProgramCreateParams params;
    GpuProgram* program = fixture.device->CreateGpuProgram(kShaderGpuProgramGLES3, source, params);
    ASSERT_NE(nullptr, program);
    ASSERT_TRUE(program->IsSupported());
    // Reflection writes into `params`, not into the program, so `params` has to live for as long
    // as `p` is read.
    const GpuProgramParameters& p = params.parameters;
    const GlslGpuProgramGLES& glsl = *static_cast<GlslGpuProgramGLES*>(program);
    EXPECT_EQ((1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0), glsl.channelMask);
    // The object-to-world matrix is one of the built-ins the device sets per draw.
    EXPECT_GE(p.GetBuiltinMatrix(0).bindIndex, 0);
    EXPECT_EQ(1, p.GetBuiltinMatrix(0).deviceFlag);
    EXPECT_GE(p.GetBuiltinMatrix(5).bindIndex, 0);
    // The checks on these two values sit inside the loop and would be skipped if the names never
    // came up. The flags make that a failure.
    bool sawBones = false, sawCounts = false;
    for (const ValueParameter& v : p.GetValues())
    {
        const std::string name = FastPropertyName::FromID(v.name).GetName();
        // The fragment stage reads gl_DepthRange, which GL can list among the active uniforms.
        // Names starting with gl_ belong to GL and cannot be set, so they must not appear in the
        // table.
        EXPECT_EQ(std::string::npos, name.find("gl_")) << name;
        if (name == "_Bones")
        {
            sawBones = true;
            // Eight vec4 make two matrices of four rows, and the prefix is gone from the name. The
            // value is marked for upload as vectors because the shader declares it as vec4 and not
            // as mat4.
            EXPECT_EQ(2, v.arraySize);
            EXPECT_EQ(4, v.rows);
            EXPECT_EQ(1, v.uploadAsVectors);
        }
        if (name == "_Counts")
        {
            sawCounts = true;
            // An ivec2 must be kept as an integer of two columns; GL rejects a float upload to an
            // integer uniform.
            EXPECT_EQ(kShaderParamInt, v.type);
            EXPECT_EQ(2, v.cols);
        }
    }
    EXPECT_TRUE(sawBones);
    EXPECT_TRUE(sawCounts);
    ASSERT_EQ(1u, p.GetConstantBuffers().size());
    const ConstantBufferParam& props = p.GetConstantBuffers()[0];
    // By the std140 rules _Color takes bytes 0 to 15 and _Scale bytes 16 to 19. The block is then
    // rounded up to a multiple of 16, which gives 32.
    EXPECT_EQ(32, props.size);
    ASSERT_EQ(2u, props.members.size());
    ASSERT_EQ(2u, p.GetTextures().size());
    EXPECT_NE(p.GetTextures()[0].index, p.GetTextures()[1].index);
    // Adds up the dimensions because GL does not promise an order for the samplers. The sum is 7
    // whichever of the two comes first.
    int dimensions = 0;
    for (const TextureParameter& t : p.GetTextures())
        dimensions += t.dimension;
    EXPECT_EQ(2 + 5, dimensions);
    fixture.device->DestroyGpuProgram(program);
}

// Follows the cache of uniform values a program keeps. The stamp of a value stands still when the
// same value is set again, which shows that nothing was stored or sent a second time.
TEST(GLESDevice, UniformCacheSendsOnlyChangedValues)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GpuProgramCreateParams params;
    GpuProgram* program = glesframe::MakeProgram(*fixture.device, texturedquad::kTintedProgram, params);
    ASSERT_TRUE(program && program->IsSupported());
    GlslGpuProgramGLES& glsl = *static_cast<GlslGpuProgramGLES*>(program);
    const GpuProgramParameters& p = params.parameters;
    ASSERT_EQ(1u, p.GetValues().size());
    // The first value always counts as a change; the same value again does not.
    const uint32_t* words = glsl.GetCachedWords(0);
    // Before any value is set, the cache holds the bit pattern of a quiet NaN, which no ordinary
    // colour component has.
    EXPECT_EQ(0x7FC00000u, words[0]);
    ShaderPropertySheet sheet(kMemShader);
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 2, 3, 4), 0);
    // A GL program links both stages into one object, so the same program and the same parameters
    // fill the vertex and the fragment slot. The remaining slots are null.
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&p, &p};
    SetShadersOnDevice(*fixture.device, programs, stages, &sheet, nullptr);
    const uint32_t first = glsl.GetCachedStamp(0);
    EXPECT_NE(0u, first);
    SetShadersOnDevice(*fixture.device, programs, stages, &sheet, nullptr);
    EXPECT_EQ(first, glsl.GetCachedStamp(0));
    // The cache holds raw 32-bit words, so they are copied into floats before comparing. Index 2
    // is the third component of (1, 2, 3, 4).
    float values[4];
    std::memcpy(values, glsl.GetCachedWords(0), 16);
    EXPECT_EQ(3.0f, values[2]);
    // The program is still current when it is destroyed. The device has to drop it from its state
    // as well, or the next draw would use a pointer to freed memory.
    fixture.device->DestroyGpuProgram(program);
    EXPECT_EQ(nullptr, fixture.GLES().GetState().program);
}

// Checks which released storages the pool hands out again. In the kind 0 cases a storage fits if
// it is at least as large as the request and no larger than one and a half times the request or 64
// bytes, whichever is more. Acquired storages are released at once, so each later request finds
// them in the pool.
TEST(GLESDevice, BufferPoolReusesBySizeAndKind)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    DataBuffersGLES& pool = DataBuffersGLES::Get();
    // A request for 10 bytes is rounded up to the smallest storage size, 64.
    DataBufferGLES* small = pool.Acquire(10, 0, false);
    EXPECT_EQ(64u, small->GetSize());
    pool.Release(small);
    // 40 bytes fit into the 64-byte storage just released, so that same object comes back.
    EXPECT_EQ(small, pool.Acquire(40, 0, false));
    pool.Release(small);
    // The 64-byte storage is too small for 200 bytes, so another one is needed.
    DataBufferGLES* large = pool.Acquire(200, 0, false);
    EXPECT_NE(small, large);
    pool.Release(large);
    DataBufferGLES* ninetySix = pool.Acquire(96, 0, false);
    pool.Release(ninetySix);
    DataBufferGLES* fifty = pool.Acquire(50, 0, false);  // 96 is more than max(75, 64)
    EXPECT_NE(ninetySix, fifty);
    pool.Release(fifty);
    // The limit for 70 bytes is 105, so the 96-byte storage that was too large for 50 bytes is
    // accepted here.
    EXPECT_EQ(ninetySix, pool.Acquire(70, 0, false));
    pool.Release(ninetySix);
    // Kind 1 is stricter: for 100 bytes the rule above would allow up to 150 and so take the
    // 128-byte storage. Here a different storage of exactly 100 bytes must come back.
    DataBufferGLES* exact = pool.Acquire(128, 1, false);
    pool.Release(exact);
    DataBufferGLES* other = pool.Acquire(100, 1, false);
    EXPECT_NE(exact, other);
    EXPECT_EQ(100u, other->GetSize());
    pool.Release(other);
}

// Writes part of a buffer whose storage a draw may still be reading. Writing in place would change
// what that draw sees, so the device moves to another storage and has to carry the unchanged bytes
// over.
TEST(GLESDevice, RangeUpdateOfABusyBufferKeepsTheRest)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    GfxBuffer* buffer = MakeBuffer(device, 16, kGfxBufferTargetVertex, 1);
    const uint8_t initial[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    device.UpdateBuffer(buffer, initial, 0);
    BufferGLES& gles = *static_cast<BufferGLES*>(buffer);
    // Remembers the storage before the update, so the test can tell that the buffer has moved to
    // another one.
    DataBufferGLES* before = gles.data;
    before->MarkUsed();  // a draw of this frame reads it
    const uint8_t patch[4] = {99, 98, 97, 96};
    // Replaces bytes 4 to 7 of the 16. The new storage starts without the old contents, so bytes 0
    // to 3 and 8 to 15 must be copied from the old one; `expected` checks all three parts.
    gles.UpdateRange(patch, 4, 4);
    EXPECT_NE(before, gles.data);
    const std::vector<uint8_t> bytes = ReadBuffer(fixture.Api(), gles);
    const uint8_t expected[16] = {1, 2, 3, 4, 99, 98, 97, 96, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(0, std::memcmp(expected, bytes.data(), 16));
    device.DeleteBuffer(buffer);

    // A mode-4 buffer that was never filled can be written.
    GfxBuffer* fresh = MakeBuffer(device, 32, kGfxBufferTargetVertex, 4);
    void* p = device.BeginBufferWrite(fresh, 0, 0);
    ASSERT_NE(nullptr, p);
    std::memset(p, 7, 32);
    device.EndBufferWrite(fresh, 32);
    // Looks at byte 31, the last one, because the size of 0 passed to BeginBufferWrite has to
    // stand for the whole buffer.
    EXPECT_EQ(7, ReadBuffer(fixture.Api(), *static_cast<BufferGLES*>(fresh))[31]);
    device.DeleteBuffer(fresh);
    // Modes 0 and 3 cannot be mapped.
    GfxBuffer* immutable = MakeBuffer(device, 32, kGfxBufferTargetVertex, 0);
    EXPECT_EQ(nullptr, device.BeginBufferWrite(immutable, 0, 0));
    device.DeleteBuffer(immutable);
}

// Runs through the texture paths where the arguments do not fit the texture: too little data, IDs
// and units out of range, formats that cannot be copied. Each must leave GL untouched or log a
// message, not read past its data or crash.
TEST(GLESDevice, TexturesUploadsAndFaults)
{
    ConsoleCapture console;
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    ApiGLES& api = fixture.Api();

    // Data for one level but four asked: only what the data holds is read.
    const TextureID id = device.CreateTextureID();
    // 16 x 16 texels of 4 bytes are 1,024 bytes, exactly the first level and nothing more.
    std::vector<uint8_t> level0(16 * 16 * 4, 200);
    device.UploadTexture2D(id, 2, level0.data(), int32_t(level0.size()), 16, 16, 8, 4, 0);
    // The entry keeps the four levels that were asked for although data for just one arrived.
    const GLESTexture* entry = TextureIdMapGLES::Get(id);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(8u, entry->graphicsFormat);
    EXPECT_EQ(4u, entry->mipCount);
    // The return value is the number of bytes used. After level 0 has taken all 1,024, the 256
    // bytes of the 8 x 8 level are not there, so the upload stops instead of reading on.
    EXPECT_EQ(16u * 16 * 4, UploadTextureImages(api, entry->name, GL_TEXTURE_2D, 1, 8, level0.data(), level0.size(), 0, 8,
        16, 16, 1, 4, nullptr));

    // Trilinear on a texture without mipmaps is linear (never the invalid 0).
    const TextureID plain = device.CreateTextureID();
    device.UploadTexture2D(plain, 2, level0.data(), int32_t(level0.size()), 16, 16, 8, 1, 0);
    GfxTextureSamplerParams trilinear;
    trilinear.filter = 2;
    trilinear.wrapU = trilinear.wrapV = trilinear.wrapW = 1;
    device.SetTextureParams(plain, trilinear);
    EXPECT_EQ(GL_LINEAR, glestest::TextureParameter(api, GL_TEXTURE_2D, TextureIdMapGLES::Get(plain)->name, GL_TEXTURE_MIN_FILTER));
    // The same parameters on the texture with four levels do give the mipmapped filter, so the
    // level count decides and not the sampler setting.
    device.SetTextureParams(id, trilinear);
    EXPECT_EQ(GL_LINEAR_MIPMAP_LINEAR, glestest::TextureParameter(api, GL_TEXTURE_2D, entry->name, GL_TEXTURE_MIN_FILTER));

    // Ids out of range create nothing.
    EXPECT_EQ(nullptr, TextureIdMapGLES::GetOrCreate(GfxResourceIDMap::kMaxID));
    // IDs run from 0 to 1,048,575, so kMaxID itself is the first value out of range.
    EXPECT_TRUE(console.Contains("Resource ID out of range in SetResource: 1048576 (max is 1048575)"));
    GfxTextureParam unknown;
    unknown.textureID = 2000000;
    unknown.bindIndex = 1;
    // An ID far beyond the range has no GL texture. Unit 1 must end up with nothing bound instead
    // of some other texture.
    device.SetTextures(kShaderFragment, 1, &unknown);
    EXPECT_EQ(0u, api.GetBoundTexture(1));
    device.UploadTexture2D(GfxResourceIDMap::kMaxID + 5, 2, level0.data(), int32_t(level0.size()), 16, 16, 8, 1, 0);

    // Copies between format groups are refused; within a group they run.
    const TextureID half = device.CreateTextureID();
    // Texels of format 48 take 8 bytes against 4 for format 8, which puts the two textures into
    // different copy groups.
    std::vector<uint8_t> halfTexels(16 * 16 * 8, 0);
    device.UploadTexture2D(half, 2, halfTexels.data(), int32_t(halfTexels.size()), 16, 16, 48, 1, 0);
    device.CopyTexture(plain, half);
    EXPECT_TRUE(console.Contains("Graphics.CopyTexture can only copy between same texture format groups"));
    device.CopyTexture(999999, plain);
    EXPECT_TRUE(console.Contains("could not find source GL texture object"));

    // Units beyond the limit are refused.
    device.GetState().SetTexture(1, GL_TEXTURE_2D, 40, -1);
    EXPECT_TRUE(console.Contains("OpenGL Error: Invalid texture unit!"));
    for (TextureID t : {id, plain, half})
    {
        // Two steps: DeleteTexture gives up the GL texture behind the ID, and FreeTextureID
        // returns the ID itself for reuse. In the other order the ID could be handed out while it
        // still had a texture.
        device.DeleteTexture(t);
        device.FreeTextureID(t);
    }
    EXPECT_EQ(nullptr, TextureIdMapGLES::Get(id));
}

// Clears a multisampled surface green and follows that colour through a resolve and a grab,
// reading it back after each. Red, green and blue cannot be mixed up by accident, since only green
// is set.
TEST(GLESDevice, ResolveAndCopyPaths)
{
    ConsoleCapture console;
    DeviceFixture fixture(kShellRenderingAPIGLES3, 32, 32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    // Four samples per pixel and no texture ID. ES 3.0 has no multisampled textures, so the
    // surface has to be backed by a renderbuffer, as checked below.
    RenderSurfaceHandle msaa = device.CreateRenderColorSurface(0, 32, 32, 4, 1, 2, 8, 0);
    const TextureID resolvedID = device.CreateTextureID();
    RenderSurfaceHandle resolved = device.CreateRenderColorSurface(resolvedID, 32, 32, 1, 1, 2, 8, 0);
    RenderSurfaceHandle unmade = device.CreateRenderColorSurface(0, 1, 1, 1, 1, 2, 8, 0);  // 1x1: no texture
    ASSERT_NE(0u, static_cast<RenderSurfaceGLES*>(msaa.object)->renderbuffer);

    RenderTargetSetup setup;
    setup.colorSurfaces[0] = msaa.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    const float green[4] = {0, 1, 0, 1};
    device.Clear(kGfxClearColor, green, 1.0f, 0);
    device.ResolveColorSurface(msaa.object, resolved.object);
    // The 1 x 1 surface has no texture to resolve into. The device must log this and leave GL
    // alone.
    device.ResolveColorSurface(msaa.object, unmade.object);
    EXPECT_TRUE(console.Contains("RenderTexture: Resolving NULL buffers."));

    // Read the resolved texture through a target of its own.
    setup.colorSurfaces[0] = resolved.object;
    device.SetRenderTargets(setup);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, 32, 32);
    // Each row has 32 pixels of 4 bytes, so this index is the pixel at column 16, row 16. Channel
    // 0 is red and must be 0; channel 1, on the next line, is the green that came through the
    // resolve.
    EXPECT_EQ(0, pixels[16 * 32 * 4 + 16 * 4 + 0]);
    EXPECT_EQ(255, pixels[16 * 32 * 4 + 16 * 4 + 1]);

    // The same set-up twice switches once.
    const int32_t switches = device.GetFrameStats().stateChanges;
    device.SetRenderTargets(setup);
    EXPECT_EQ(switches, device.GetFrameStats().stateChanges);

    // Grabbing into the back buffer does nothing; into a texture, copies.
    device.GrabIntoRenderTexture(RenderSurfaceHandle(device.GetBackBufferColorSurface()), RenderSurfaceHandle(), 0, 0, 4, 4);
    const TextureID grabbedID = device.CreateTextureID();
    RenderSurfaceHandle grabbed = device.CreateRenderColorSurface(grabbedID, 32, 32, 1, 1, 2, 8, 0);
    // The resolved surface is still the current target, so what gets copied is its green.
    device.GrabIntoRenderTexture(grabbed, RenderSurfaceHandle(), 0, 0, 32, 32);
    setup.colorSurfaces[0] = grabbed.object;
    device.SetRenderTargets(setup);
    EXPECT_EQ(255, glestest::ReadPixels(device, 32, 32)[5 * 32 * 4 + 5 * 4 + 1]);

    // Moves to the display's target before the surfaces go. Destroying a surface that is still in
    // use logs an error, and the last line checks that none was logged.
    glesframe::SetDisplayTarget(device);
    for (RenderSurfaceHandle* h : {&msaa, &resolved, &unmade, &grabbed})
        device.DestroyRenderSurface(*h);
    device.FreeTextureID(resolvedID);
    device.FreeTextureID(grabbedID);
    EXPECT_FALSE(console.Contains("Destroying active render texture"));
}

// Dispatches a compute shader straight through the GL device, then tries the limits of buffer
// reads, counter slots and random write targets.
TEST(GLESDevice, ComputeDispatchAndCounters)
{
    ConsoleCapture console;
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    static const char kShader[] = "#version 310 es\nlayout(local_size_x = 64) in;\n"
                                  "layout(std430, binding = 0) buffer Data { uint values[]; };\n"
                                  "void main() { uint i = gl_GlobalInvocationID.x; values[i] = values[i] * 3u + 1u; }\n";
    void* program = device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(kShader), uint32_t(sizeof(kShader) - 1));
    ASSERT_NE(nullptr, program);
    GfxBuffer* buffer = MakeBuffer(device, 128 * 4, 0x20, 1);
    std::vector<uint32_t> input(128);
    for (uint32_t i = 0; i < 128; ++i)
        input[i] = i;
    device.UpdateBuffer(buffer, input.data(), 0);
    ComputeBufferBindingGLES binding;
    binding.buffer = buffer;
    device.SetComputeBuffers(&binding, 1);
    // Two groups of 64 invocations cover the 128 values. Each element i starts as i and becomes 3i
    // + 1.
    device.DispatchCompute(program, 2, 1, 1);
    std::vector<uint32_t> output(128, 0);
    device.GetComputeBufferData(buffer, output.data(), 128 * 4, 0);
    // Steps of 31 visit 0, 31, 62, 93 and 124, so both groups are sampled.
    for (uint32_t i = 0; i < 128; i += 31)
        EXPECT_EQ(i * 3 + 1, output[i]) << i;
    // Reading past the end copies nothing; a counter offset past the 1,024-byte buffer binds nothing.
    uint32_t untouched = 12345;
    // Asks for 8 bytes from offset 508 of a 512-byte buffer. Only 4 of them exist, yet nothing at
    // all is copied, not even those 4.
    device.GetComputeBufferData(buffer, &untouched, 8, 128 * 4 - 4);
    EXPECT_EQ(12345u, untouched);
    GfxBuffer* counted = MakeBuffer(device, 64, 0x40, 1);
    device.UpdateBuffer(counted, nullptr, 0);
    // The upper half of the packed value is the byte offset into the shared counter buffer. Offset
    // 1,024 is the first one past its end, so the buffer gets no slot and stays at -1.
    device.BindComputeBuffer(static_cast<BufferGLES*>(counted), 1, (int64_t(1024) << 32) | 0, true, true);
    EXPECT_EQ(-1, static_cast<BufferGLES*>(counted)->compute->counterSlot);
    // A counter takes four bytes, so byte offset 8 is slot 2.
    device.BindComputeBuffer(static_cast<BufferGLES*>(counted), 1, (int64_t(8) << 32) | 0, true, true);
    EXPECT_EQ(2, static_cast<BufferGLES*>(counted)->compute->counterSlot);

    device.SetRandomWriteTargetTexture(8, 1);
    EXPECT_TRUE(console.Contains("Random write target index out of bounds"));
    // Puts a texture and then a buffer on the same index. The buffer must displace the texture, or
    // both would claim one target.
    device.SetRandomWriteTargetTexture(3, 5);
    device.SetRandomWriteTargetBuffer(3, buffer);
    EXPECT_EQ(0u, device.GetState().randomWriteTextures[3]);
    EXPECT_TRUE(device.HasRandomWriteTargets());
    device.ClearRandomWriteTargets();
    EXPECT_FALSE(device.HasRandomWriteTargets());
    device.DeleteBuffer(counted);
    device.DeleteBuffer(buffer);
    // Takes the pointer by reference and sets it to null, which the last check looks at.
    device.DestroyComputeProgram(program);
    EXPECT_EQ(nullptr, program);
}

// Two buffers take turns on one counter slot. Each has a value of its own that must survive losing
// the slot and be loaded again when the buffer gets it back.
TEST(GLESDevice, CounterValuesFollowTheirBuffersThroughSharedSlots)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    GfxBuffer* first = MakeBuffer(device, 64, 0x40, 1);
    GfxBuffer* second = MakeBuffer(device, 64, 0x40, 1);
    GfxBuffer* target = MakeBuffer(device, 16, 0x20, 1);
    for (GfxBuffer* b : {first, second, target})
        device.UpdateBuffer(b, nullptr, 0);
    // The four words of `target` start at zero, so a copy that should not happen shows as a word
    // that is still 0.
    const std::vector<uint32_t> zeros(4, 0);
    device.SetComputeBufferData(target, zeros.data(), 16, 0);
    // Starts from a value no counter has here, so a read that copies nothing is not mistaken for a
    // zero.
    auto counterAt = [&](uint32_t offset) {
        uint32_t value = 0xDEAD;
        device.GetComputeBufferData(target, &value, 4, offset);
        return value;
    };
    // Never bound as a counter: no shared buffer yet, nothing copied; the value waits in its own storage.
    device.SetBufferCounterValue(first, 7);
    device.CopyBufferCounterValue(first, target, 0);
    EXPECT_EQ(0u, counterAt(0));

    // Both buffers are bound at byte offset 8 and so share slot 2: binding one pushes out the
    // other.
    auto bind = [&](GfxBuffer* b) { device.BindComputeBuffer(static_cast<BufferGLES*>(b), 1, (int64_t(8) << 32) | 0, true, false); };
    bind(first);
    device.CopyBufferCounterValue(first, target, 4);
    EXPECT_EQ(7u, counterAt(4));
    // Holding the slot, a new value reaches the slot the copy reads.
    device.SetBufferCounterValue(first, 9);
    // `first` holds the slot at this point, so the 20 cannot go there; it waits with `second`
    // until that buffer is bound.
    device.SetBufferCounterValue(second, 20);
    // The slot goes from 9 to 20, back to 9 and to 20 again. Every change has to save the value of
    // the buffer that leaves and load that of the one that enters. At the end `second` holds the
    // slot and `first` has only its saved 9, and both copies must still be right.
    bind(second);
    bind(first);
    bind(second);
    device.CopyBufferCounterValue(first, target, 8);
    device.CopyBufferCounterValue(second, target, 12);
    EXPECT_EQ(9u, counterAt(8));
    EXPECT_EQ(20u, counterAt(12));
    // A destination offset leaving less than four bytes copies nothing.
    device.SetBufferCounterValue(second, 33);
    // Four bytes from offset 13 would end at 17, one past the 16 bytes of the buffer.
    device.CopyBufferCounterValue(second, target, 13);
    // In 32 bits 0xFFFFFFFE + 4 wraps round to 2 and would look like a valid end. The range check
    // must not be fooled by that.
    device.CopyBufferCounterValue(second, target, 0xFFFFFFFEu);
    // The last word still has the 20 copied earlier and not the new 33, so both copies were
    // refused.
    EXPECT_EQ(20u, counterAt(12));
    for (GfxBuffer* b : {first, second, target})
        device.DeleteBuffer(b);
}

// Left at the device defaults: a buffer from parameters without an updater, and
// dynamic geometry from the shared geometry buffers made on this device.
// The dynamic geometry writes chunk after chunk at growing offsets of one buffer,
// each read by a draw of the frame: the storage that replaces a busy one is of the
// buffer's whole size, so the pool hands the same few back frame after frame.
TEST(GLESDevice, ChunksOfABusyDynamicBufferReusePooledStorage)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    GfxBuffer* buffer = MakeBuffer(device, 4096, kGfxBufferTargetVertex, 1);
    BufferGLES& gles = *static_cast<BufferGLES*>(buffer);
    std::set<DataBufferGLES*> storages;
    uint64_t offset = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Offsets run 0, 500, up to 3,500 and then wrap to 0. The last chunk ends at 4,000, so
        // each write stays inside the 4,096 bytes.
        for (int chunk = 0; chunk < 3; ++chunk, offset = (offset + 500) % 4000)
        {
            // The previous chunk was marked as in use, so this write cannot go into the same
            // storage and takes another one from the pool.
            void* p = device.BeginBufferWrite(buffer, offset, 500);
            ASSERT_NE(nullptr, p);
            std::memset(p, chunk + 1, 500);
            device.EndBufferWrite(buffer, 500);
            // The replacement has the full 4,096 bytes and not the 500 being written. Storages of
            // different sizes could not stand in for one another in the pool.
            EXPECT_EQ(4096u, gles.data->GetSize());
            EXPECT_EQ(chunk + 1, ReadBuffer(fixture.Api(), gles)[size_t(offset)]);
            gles.data->MarkUsed();  // a draw of this frame reads the chunk
            storages.insert(gles.data);
        }
        // The pool may hand out a storage again only when the GPU is done with it. Waiting first
        // and then advancing the frame makes the storages of this round available to later ones.
        device.WaitForGPU();
        DataBuffersGLES::Get().AdvanceFrame();
    }
    // 12 frames of 3 chunks are 36 writes. With reuse they get by with at most 9 storages, three
    // frames' worth; without it there would be a new one for nearly each write.
    EXPECT_LE(storages.size(), 9u);
    device.DeleteBuffer(buffer);
}

TEST(GLESDevice, BuffersWithUpdatersAndDynamicGeometryAtTheirDefaults)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    // A made-up pointer that is never followed. It is there to show that the call sets the
    // caller's updater to null, since this device does not provide one.
    GfxBufferUpdater* updater = reinterpret_cast<GfxBufferUpdater*>(0x1);
    GfxBuffer* buffer = device.CreateBufferWithUpdater(&updater, 16, kGfxBufferTargetVertex, 1);
    EXPECT_EQ(nullptr, updater);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(16u, buffer->desc.size);
    EXPECT_EQ(1u, buffer->desc.mode);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    device.UpdateBuffer(buffer, bytes, 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), ReadBuffer(fixture.Api(), *static_cast<BufferGLES*>(buffer)));
    // Without an updater the call must return false and so tell the caller to use UpdateBuffer.
    EXPECT_FALSE(device.UpdateBufferThroughUpdater(updater, buffer, 16));
    device.DeleteBuffer(buffer);

    struct Case { uint32_t kind; uint32_t count; uint32_t stride; };
    for (const Case& c : {Case {kGfxBufferTargetVertex, 64, 20}, Case {kGfxBufferTargetIndex, 96, 2}})
    {
        const GeometryBufferHandle handle = device.AllocateDynamicGeometry(c.kind, c.count, c.stride);
        ASSERT_NE(nullptr, handle.buffer) << c.kind;
        EXPECT_EQ(c.kind, handle.target);
        EXPECT_EQ(fixture.device, handle.device);
        // The geometry lives in shared buffers, which may be larger than the request. The smallest
        // sizes that will do are 64 x 20 = 1,280 bytes for vertices and 96 x 2 = 192 for indices.
        EXPECT_GE(handle.buffer->desc.size, uint64_t(c.count) * c.stride);
    }
    // The shared geometry buffers were made on this device and must be released while it still
    // exists.
    ReleaseAllGeometryBuffers(*fixture.device);
    EXPECT_EQ(GLenum(GL_NO_ERROR), fixture.Api().glGetError());
}

// A fence inserted during a frame passes once the GPU has finished that frame. Before any frame
// has ended it must still be open.
TEST(GLESDevice, GPUFencePassesOnceItsFrameCompleted)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    GPUFence fence;
    device.InsertGPUFence(&fence, 0, 0);
    const uint32_t value = uint32_t(fence.deviceValue.load());
    ASSERT_NE(0u, value);
    EXPECT_FALSE(device.HasGPUFencePassed(value));
    bool passed = false;
    // The device may notice a finished frame only some frames later, so the test gives it up to
    // eight. glFinish in each round makes sure that the GPU itself is not what is being waited
    // for.
    for (int frame = 0; frame < 8 && !passed; ++frame)
    {
        device.BeginFrame();
        device.EndFrame();
        fixture.Api().glFinish();
        passed = device.HasGPUFencePassed(value);
    }
    EXPECT_TRUE(passed);
    // A value the device has not reached yet counts as passed (it belongs to an older device's frames).
    EXPECT_TRUE(device.HasGPUFencePassed(value + 1000));
}

// Draws one frame in each threading mode and compares the images byte for byte. Mode 0 comes first
// and supplies the reference.
TEST(GLESDevice, SameFramePixelsInThreadingModes0To2)
{
    std::vector<uint8_t> reference;
    for (int32_t mode : {0, 1, 2})
    {
        // Set before the device and its threads start, so it covers the whole pass, and put back
        // to 0 at the end.
        SetGfxThreadWaitWatchdog(30000);
        DeviceFixture fixture(kShellRenderingAPIGLES3, 96, 64, mode);
        ASSERT_NE(nullptr, fixture.device) << mode;
        // GL errors belong to the context that is current on the calling thread. In mode 0 that is
        // the test's own thread; in the other modes this check is left out. Older errors are
        // drained so the later check sees those of the frame alone.
        if (mode == 0)
            while (fixture.Api().glGetError() != GL_NO_ERROR) {}
        const glesframe::FrameResult frame = glesframe::DrawFrame(*fixture.device, 96, 64);
        EXPECT_TRUE(frame.programsSupported) << mode;
        // Resolving and copying leave no GL error (the blit gives the read buffer back to its source).
        if (mode == 0)
        {
            EXPECT_EQ(GLenum(GL_NO_ERROR), fixture.Api().glGetError());
        }
        // Blue cleared, half-transparent checker blended over it in the middle.
        EXPECT_EQ(0xFFFF0000u, frame.cornerPixel) << mode;
        // Seen as bytes the pixel is red, green, blue, alpha. White at half strength over blue
        // gives 0.5 x 255, about 128, for red, while blue stays at 255. The tolerance of 2 allows
        // for rounding in the blend.
        const uint8_t* centre = reinterpret_cast<const uint8_t*>(&frame.centerPixel);
        EXPECT_NEAR(128, centre[0], 2) << mode;
        EXPECT_NEAR(255, centre[2], 2) << mode;
        if (reference.empty())
            reference = frame.pixels;
        else
            EXPECT_TRUE(reference == frame.pixels) << "mode " << mode << " drew other pixels";
        SetGfxThreadWaitWatchdog(0);
    }
}

// Dynamic batching, a batched draw, a geometry job and a surface proxy draw the same
// pixels in every threading mode.
TEST(GLESDevice, BatchedFramePixelsInThreadingModes0To2)
{
    // Filled by mode 0 in the first pass; modes 1 and 2 must then match it exactly.
    std::vector<uint8_t> reference;
    for (int32_t mode : {0, 1, 2})
    {
        SetGfxThreadWaitWatchdog(30000);
        DeviceFixture fixture(kShellRenderingAPIGLES3, 64, 64, mode);
        ASSERT_NE(nullptr, fixture.device) << mode;
        const batchedframe::Result frame = batchedframe::Draw(*fixture.device, 64, 64);
        EXPECT_TRUE(frame.programsSupported) << mode;
        // Pixels come as rows of 64 from the bottom up, so y = 51 is in the upper part of the
        // image. The four bytes are read as one number with alpha in the top byte, which makes
        // opaque black 0xFF000000.
        auto pixel = [&](int x, int y) {
            uint32_t value;
            std::memcpy(&value, &frame.pixels[(size_t(y) * 64 + size_t(x)) * 4], 4);
            return value;
        };
        // Black where nothing was drawn; the batched quads top left and right, the
        // batched draw in the middle, the async jobs' quad bottom left and the
        // geometry job's quad bottom right are not.
        EXPECT_EQ(0xFF000000u, pixel(1, 1)) << mode;
        // This point and the next lie in the gaps between the top quads and between the bottom
        // quads. They would be coloured if a quad were drawn too wide or in the wrong place.
        EXPECT_EQ(0xFF000000u, pixel(32, 62)) << mode;
        EXPECT_EQ(0xFF000000u, pixel(32, 12)) << mode;
        // In order: top left, top right, middle, bottom right and bottom left.
        const int drawn[5][2] = {{12, 51}, {51, 51}, {32, 32}, {48, 12}, {12, 12}};
        for (const auto& at : drawn)
            EXPECT_NE(0xFF000000u, pixel(at[0], at[1])) << "mode " << mode << " at " << at[0] << "," << at[1];
        if (reference.empty())
            reference = frame.pixels;
        else
            EXPECT_TRUE(reference == frame.pixels) << "mode " << mode << " drew other pixels";
        SetGfxThreadWaitWatchdog(0);
    }
}

namespace
{
// Has to stand before kInstanceShiftProgram. That string is put together from this one at
// start-up, and globals of one source file are initialized in the order they are written.
const std::string kRedFragmentStage = R"(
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

// Each instance moves the quad one unit right: instance 1 lands on the right half.
const std::string kInstanceShiftProgram = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
void main()
{
    gl_Position = vec4(in_POSITION0.x + float(gl_InstanceID), in_POSITION0.yz, 1.0);
}
#endif
)" + kRedFragmentStage;

// The display cleared black as a size x size target, flat states, and the program set.
void PrepareDisplayDraw(GfxDevice& device, GpuProgram* program, const GpuProgramParameters& params, int32_t size)
{
    // The display target must be set before the viewport and the clear, since both act on the
    // current target. The clear also removes the red that an earlier draw left there, so each test
    // reads only its own.
    glesframe::SetDisplayTarget(device);
    device.SetViewport(RectInt(0, 0, size, size));
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    glesframe::SetFlatDrawStates(device);
    ShaderPropertySheet sheet(kMemShader);
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(device, programs, stages, &sheet, nullptr);
}

// Whether the middle row is red a quarter in from the left and from the right.
std::pair<bool, bool> RedInLeftAndRightHalves(GfxDevice& device, int32_t size)
{
    // For a size of 64 this looks at row 32, columns 16 and 48. Red alone is enough, because the
    // background is black and the shader writes nothing but red.
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    const size_t row = size_t(size / 2) * size_t(size);
    return {pixels[(row + size_t(size / 4)) * 4] == 255, pixels[(row + size_t(size * 3 / 4)) * 4] == 255};
}

// Red in the left and right halves of the display after one draw of the left-half quad.
std::pair<bool, bool> DrawLeftHalfQuad(GfxDevice& device, int32_t size)
{
    // Four corners from x = -1 to 0, the left half of clip space. Instance 1 is moved right by one
    // and covers 0 to 1. The six indices make two triangles from them.
    const float quad[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GfxBuffer* vb = MakeBuffer(device, sizeof(quad), kGfxBufferTargetVertex, 0, 12);
    device.UpdateBuffer(vb, quad, 0);
    GfxBuffer* ib = MakeBuffer(device, sizeof(indices), kGfxBufferTargetIndex, 0, 2);
    device.UpdateBuffer(ib, indices, 0);
    VertexChannelsInfo layout {};
    // Only the position channel is given a dimension; the others stay at 0 and so are not part of
    // the layout.
    layout.channels[kShaderChannelVertex].dimension = 3;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout);
    GpuProgramCreateParams params;
    GpuProgram* program = glesframe::MakeProgram(device, kInstanceShiftProgram, params);
    PrepareDisplayDraw(device, program, params.parameters, size);
    // The range asks for no instancing of its own. Any second instance therefore comes from the
    // stereo mode of the device.
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.indexCount = 6;
    range.vertexCount = 4;
    const uint32_t stride = 12;
    device.DrawBuffers(ib, &vb, &stride, 1, &range, 1, decl);
    const std::pair<bool, bool> red = RedInLeftAndRightHalves(device, size);
    device.DeleteBuffer(vb);
    device.DeleteBuffer(ib);
    device.DestroyGpuProgram(program);
    return red;
}
}

// Goes through the parts of single-pass stereo in turn: the constant buffer images, the linking of
// per-eye buffers, the per-eye scissor and the doubled instances.
TEST(GLESDevice, SinglePassStereo)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    ConstantBuffersGLES& buffers = device.GetState().constantBuffers;
    ConstantBuffersGLES::Entry* image0 = buffers.GetEntry(device.GetStereoConstantBufferIndex(0));
    ASSERT_NE(nullptr, image0);
    ASSERT_NE(nullptr, buffers.GetEntry(device.GetStereoConstantBufferIndex(1)));
    ASSERT_EQ(size_t(StereoSupportExt::kImageSize), image0->data.size());

    // The transforms land in stereo buffer 0: projection, view, inverse view, view-projection.
    Matrix4x4f view;
    // A translation by (1, 2, 3) is easy to invert: the inverse moves by -2 in y, which is the
    // element at row 1, column 3 checked below.
    view.SetTranslate(Vector3f(1, 2, 3));
    device.SetViewMatrix(view);
    Matrix4x4f stored;
    std::memcpy(stored.m_Data, image0->data.data() + StereoSupportExt::kOffsetView, 64);
    EXPECT_EQ(0, std::memcmp(stored.m_Data, view.m_Data, 64));
    std::memcpy(stored.m_Data, image0->data.data() + StereoSupportExt::kOffsetInvView, 64);
    EXPECT_FLOAT_EQ(-2.0f, stored.Get(1, 3));

    // The same image twice: clean after the first upload.
    std::vector<uint8_t> bytes(StereoSupportExt::kImageSize, 7);
    device.UploadStereoConstantBuffer(0, bytes.data());
    // The new bytes differ from the stored image, so it is marked for upload.
    EXPECT_EQ(1, image0->dirty);
    // Selecting the eye is what uploads the marked images, after which the mark is gone. Handing
    // in the same bytes again must not set it.
    device.SetActiveEye(kStereoEyeBoth, false);
    EXPECT_EQ(0, image0->dirty);
    device.UploadStereoConstantBuffer(0, bytes.data());
    EXPECT_EQ(0, image0->dirty);
    device.UploadStereoConstantBuffer(5, bytes.data());    // no such image: nothing

    // Linking: an unknown combined buffer links nothing; a missing eye buffer leaves that eye empty.
    device.SetConstantBufferData(ConstantBufferKey(901, 16), nullptr, 0);
    // Only the buffers 901 and 903 exist; 902 and 904 are used below without ever being created.
    device.SetConstantBufferData(ConstantBufferKey(903, 16), nullptr, 0);
    device.BindStereoConstantBuffers(901, 902, 904, 16);
    // The first two IDs are the eyes and the third is the combined buffer. Here 901 and 903 are
    // found and 902 is not, so eye 0 is linked and eye 1 stays null.
    device.BindStereoConstantBuffers(901, 902, 903, 16);
    ConstantBuffersGLES::Entry* combined = buffers.GetEntry(buffers.Find(ConstantBufferKey(903, 16)));
    EXPECT_EQ(buffers.GetEntry(buffers.Find(ConstantBufferKey(901, 16))), combined->variants[0]);
    EXPECT_EQ(nullptr, combined->variants[1]);

    // Per-eye scissor rectangles clip only with the scissor test on.
    device.DisableScissor();
    // The left and the right half of a 64-pixel-wide target, one for each eye.
    const RectInt eyes[2] = {RectInt(0, 0, 32, 64), RectInt(32, 0, 32, 64)};
    device.SetStereoScissor(eyes);
    EXPECT_TRUE(device.IsScissorEnabled());
    // Asks GL itself as well, so the device's own record and the real state cannot drift apart
    // unnoticed.
    EXPECT_EQ(GL_TRUE, fixture.Api().glIsEnabled(GL_SCISSOR_TEST));
    device.DisableScissor();

    // Instancing stereo doubles each draw's instances: the second lands on the right half.
    EXPECT_EQ(std::make_pair(true, false), DrawLeftHalfQuad(device, 64));
    device.SetStereoActive(true);
    device.SetSinglePassStereo(kSinglePassStereoInstancing);
    EXPECT_EQ(std::make_pair(true, true), DrawLeftHalfQuad(device, 64));
    // Switches stereo off again and repeats the first draw. It must be back to one instance, which
    // shows that the mode leaves nothing behind.
    device.SetSinglePassStereo(kSinglePassStereoNone);
    device.SetStereoActive(false);
    EXPECT_EQ(std::make_pair(true, false), DrawLeftHalfQuad(device, 64));
}

namespace
{
// The first texel (RGBA8) of one layer of a layered texture (of a 2D texture for layer -1),
// through a framebuffer of its own.
uint32_t FirstTexelOfLayer(ApiGLES& api, uint32_t texture, int32_t layer)
{
    // Uses a framebuffer of its own, so any texture can be read without making it a render target
    // of the device. The read binding is 0 on return, whatever it was before.
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    if (layer < 0)
        api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    else
        api.glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, layer);
    // Stays 0 if the framebuffer is not complete. The tests look for values other than 0, so a
    // texture that cannot be read fails the check.
    uint32_t texel = 0;
    if (api.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        api.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return texel;
}
}

// Uploads the four layered kinds of texture and checks their target, size and contents. It asks
// for ES 3.2 because cube map arrays are core only from that version on.
TEST(GLESDevice, CubeVolumeAndArrayUploadsThroughTheDevice)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;    // the abstract interface, as textures call it
    ApiGLES& api = fixture.Api();
    // Every 8x8 RGBA8 image (face, slice or layer) is filled with its own index.
    auto images = [](int32_t count) {
        // One image is 8 x 8 x 4 = 256 bytes, so byte i gets the value i / 256. A layer that reads
        // back as 0x03030303 can only hold image 3.
        std::vector<uint8_t> bytes(size_t(count) * 8 * 8 * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i / (8 * 8 * 4));
        return bytes;
    };
    const std::vector<uint8_t> six = images(6), four = images(4), twelve = images(12);
    const int32_t imageBytes = 8 * 8 * 4;
    struct Case
    {
        uint32_t target;
        int32_t depth;
    };
    TextureID ids[4];
    for (TextureID& id : ids)
        id = device.CreateTextureID();
    device.UploadTextureCube(ids[0], six.data(), int32_t(six.size()), imageBytes, 8, 8, 1, 0);
    device.UploadTexture3D(ids[1], four.data(), int32_t(four.size()), 8, 8, 4, 8, 1, 0);
    device.UploadTexture2DArray(ids[2], four.data(), four.size(), imageBytes, 8, 8, 4, 8, 1, 0);
    // The 2 counts cubes, not layers: two cubes of six faces need all twelve images.
    device.UploadTextureCubeArray(ids[3], twelve.data(), twelve.size(), imageBytes, 8, 2, 8, 1, 0);
    // The depth GL should report for each. A cube map has 1 per face, while a cube array counts
    // every face of every cube and so has 12.
    const Case cases[4] = {{GL_TEXTURE_CUBE_MAP, 1}, {GL_TEXTURE_3D, 4}, {GL_TEXTURE_2D_ARRAY, 4}, {GL_TEXTURE_CUBE_MAP_ARRAY, 12}};
    for (int32_t i = 0; i < 4; ++i)
    {
        const GLESTexture* entry = TextureIdMapGLES::Get(ids[i]);
        ASSERT_NE(nullptr, entry) << i;
        EXPECT_EQ(cases[i].target, entry->target) << i;
        ApiGLES::ScopedTextureBind bind(api, entry->name, cases[i].target);
        // GL describes the levels of a cube map face by face and does not accept the cube target
        // itself in this query, so the first face stands for all.
        const GLenum levelTarget = cases[i].target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : cases[i].target;
        GLint width = 0, depth = 0;
        api.glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_WIDTH, &width);
        api.glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_DEPTH, &depth);
        EXPECT_EQ(8, width) << i;
        EXPECT_EQ(cases[i].depth, depth) << i;
    }
    // Each layer holds its own image: the last slice, and the second face of the second cube.
    EXPECT_EQ(0x03030303u, FirstTexelOfLayer(api, TextureIdMapGLES::Get(ids[2])->name, 3));
    // Layer 7 is 6 + 1, so it only matches if the faces of the second cube follow directly after
    // those of the first.
    EXPECT_EQ(0x07070707u, FirstTexelOfLayer(api, TextureIdMapGLES::Get(ids[3])->name, 7));

    // Data for fewer faces than a cube array has: nothing past the data is read.
    const TextureID shortID = device.CreateTextureID();
    // Asks for twelve layers with data for six. Layer 5 is the last one the data covers, and it
    // must still be right.
    device.UploadTextureCubeArray(shortID, six.data(), six.size(), imageBytes, 8, 2, 8, 1, 0);
    EXPECT_EQ(0x05050505u, FirstTexelOfLayer(api, TextureIdMapGLES::Get(shortID)->name, 5));
    // Four-channel sRGB texels (format 87) upload without a GL error and read back.
    const TextureID srgb = device.CreateTextureID();
    // 255 is 1.0 both in sRGB and in linear light, so the texel reads back unchanged whether or
    // not a conversion takes place.
    const std::vector<uint8_t> opaque(8 * 8 * 4, 255);
    while (api.glGetError() != GL_NO_ERROR) {}
    device.UploadTexture2D(srgb, 2, opaque.data(), int32_t(opaque.size()), 8, 8, 87, 1, 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), api.glGetError());
    EXPECT_EQ(0xFFFFFFFFu, FirstTexelOfLayer(api, TextureIdMapGLES::Get(srgb)->name, -1));
    for (TextureID id : {ids[0], ids[1], ids[2], ids[3], shortID, srgb})
    {
        device.DeleteTexture(id);
        device.FreeTextureID(id);
    }
}

// Takes the counts of an indexed draw from a GPU buffer. Only an instance count of 2 read from
// there can make the right half red.
TEST(GLESDevice, IndexedIndirectDrawTakesItsArgumentsFromABuffer)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    // Corners from the vertex index; each instance one unit further right.
    const std::string program = R"(
#ifdef VERTEX
#version 300 es
void main()
{
    const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(0.0, 1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexID].x + float(gl_InstanceID), corners[gl_VertexID].y, 0.0, 1.0);
}
#endif
)" + kRedFragmentStage;
    // The vertex stage has no inputs, so no vertex buffer or declaration is needed for the draw.
    GpuProgramCreateParams params;
    GpuProgram* gpu = glesframe::MakeProgram(device, program, params);
    ASSERT_TRUE(gpu && gpu->IsSupported());
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GfxBuffer* ib = MakeBuffer(device, sizeof(indices), kGfxBufferTargetIndex, 0, 2);
    device.UpdateBuffer(ib, indices, 0);
    // Index count, instance count, first index, base vertex, base instance.
    const uint32_t arguments[5] = {6, 2, 0, 0, 0};
    // The target marks the buffer as one that holds draw arguments. The device checks this, as the
    // second draw below shows.
    GfxBuffer* args = MakeBuffer(device, sizeof(arguments), kGfxBufferTargetIndirectArguments, 0, 4);
    device.UpdateBuffer(args, arguments, 0);

    PrepareDisplayDraw(device, gpu, params.parameters, 64);
    device.DrawIndexedPrimitivesIndirect(kPrimitiveTriangles, ib, args, 0);
    // A buffer the device does not know as an argument buffer draws nothing.
    device.DrawIndexedPrimitivesIndirect(kPrimitiveTriangles, ib, ib, 0);

    // Both halves are red, so the good draw used the buffer's two instances and the refused one
    // did not disturb its result.
    EXPECT_EQ(std::make_pair(true, true), RedInLeftAndRightHalves(device, 64));
    device.DeleteBuffer(ib);
    device.DeleteBuffer(args);
    device.DestroyGpuProgram(gpu);
}

namespace
{
// Reads the name back from GL instead of from the device. The string is built from the returned
// length, with a negative one treated as empty.
std::string ObjectLabel(ApiGLES& api, int32_t kind, uint32_t name)
{
    char label[64] = {};
    int32_t length = 0;
    api.GetObjectLabel(kind, name, sizeof(label), length, label);
    return std::string(label, size_t(std::max(length, 0)));
}

// The plug-in callback is a plain function and can carry no state, so the test passes the fill
// value in and gets the events and texels out through these variables.
uint8_t s_PluginFill = 0;
std::vector<int32_t> s_PluginEvents;
std::vector<uint8_t> s_PluginTexels;

// Plays the part of a plug-in. Events 7 and 9 begin an update in the first and second form and ask
// for texels; 8 and 10 end it and are just recorded.
void FillTexture(int32_t eventId, PluginTextureUpdateParams* update)
{
    s_PluginEvents.push_back(eventId);
    if (eventId == 7 || eventId == 9)
    {
        // The device reads the texels after this function has returned, so they have to be in
        // storage that outlives the call. Size and bytes per texel come from the device and not
        // from the caller.
        s_PluginTexels.assign(size_t(update->width) * update->height * update->bpp, s_PluginFill);
        update->textureData = s_PluginTexels.data();
    }
}
}

TEST(GLESDevice, DebugNamesAndPluginTextureUpdates)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    ApiGLES& api = fixture.Api();
    ASSERT_TRUE(api.GetCaps().hasDebugLabel);

    // A surface with a texture ID labels the texture of that ID.
    RenderSurfaceHandle msaa = device.CreateRenderColorSurface(0, 16, 16, 4, 1, 2, 8, 0);
    device.SetRenderSurfaceName(msaa.object, "msaa colour");
    // No ID was passed at creation, yet the surface has one here: ES 3.2 has multisampled
    // textures, so the surface is backed by a texture and the label goes to that.
    const GLESTexture* surfaceTexture = TextureIdMapGLES::Get(msaa.object->textureID);
    ASSERT_NE(nullptr, surfaceTexture);
    EXPECT_EQ("msaa colour", ObjectLabel(api, kGLLabelTexture, surfaceTexture->name));
    device.DestroyRenderSurface(msaa);

    // A plug-in fills a texture between its begin and end events; the device told it format and size.
    const TextureID id = device.CreateTextureID();
    std::vector<uint8_t> zeros(8 * 8 * 4, 0);
    device.UploadTexture2D(id, 2, zeros.data(), int32_t(zeros.size()), 8, 8, 8, 1, 0);
    PluginTextureUpdateParams update;
    // Only the texture is named. Width, height and bytes per texel are left for the device to fill
    // in.
    update.texture = id;
    s_PluginFill = 0x5A;
    s_PluginEvents.clear();
    device.IssuePluginCustomTextureUpdate(FillTexture, update);
    EXPECT_EQ(std::vector<int32_t>({7, 8}), s_PluginEvents);
    // 8 x 8 x 4 = 256 bytes, which shows that the callback was given the real size of the texture.
    EXPECT_EQ(8u * 8 * 4, s_PluginTexels.size());
    ASSERT_NE(nullptr, TextureIdMapGLES::Get(id));
    EXPECT_EQ(0x5A5A5A5Au, FirstTexelOfLayer(api, TextureIdMapGLES::Get(id)->name, -1));
    // The second form's events; an unknown texture calls nothing.
    s_PluginEvents.clear();
    // Event 9 selects the second form, whose end event is 10. The call with the unknown texture
    // after it must add nothing to the list.
    update.eventId = 9;
    device.IssuePluginCustomTextureUpdate(FillTexture, update);
    update.texture = 999999;
    device.IssuePluginCustomTextureUpdate(FillTexture, update);
    EXPECT_EQ(std::vector<int32_t>({9, 10}), s_PluginEvents);
    device.DeleteTexture(id);
    device.FreeTextureID(id);
}

TEST(GLESDevice, ComputeConstantBuffers)
{
    {
        // Without compute no buffer is made; updates and destroys of handle 0 do nothing.
        DeviceFixture fixture(kShellRenderingAPIGLES3);
        ASSERT_NE(nullptr, fixture.device);
        const uint32_t sizes[1] = {64};
        // Starts at a value other than 0, so the check can see that the call itself wrote the 0.
        ComputeBufferHandle handle = 7;
        fixture.device->CreateComputeConstantBuffers(1, sizes, &handle);
        EXPECT_EQ(0u, handle);
        fixture.device->DestroyComputeConstantBuffers(1, &handle);
    }
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDeviceGLES& device = fixture.GLES();
    ApiGLES& api = fixture.Api();
    const uint32_t sizes[2] = {16, 32};
    ComputeBufferHandle handles[2] = {};
    device.CreateComputeConstantBuffers(2, sizes, handles);
    ASSERT_NE(0u, handles[0]);
    ASSERT_NE(handles[0], handles[1]);

    std::vector<uint8_t> data(48);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    // The two buffers take bytes 0 to 15 and 16 to 47, which uses up the 48 bytes exactly.
    const uint32_t offsets[2] = {0, 16};
    // The first buffer is bound to point 3. The -1 means that the second is updated without being
    // bound.
    const int32_t points[2] = {3, -1};
    // The mask 3 has a bit for each of the two buffers. The 0 after it says that neither is an
    // external buffer, so both get their contents from `data`.
    device.UpdateComputeConstantBuffers(2, handles, 3u, 0, uint32_t(data.size()), data.data(), sizes, offsets, points);
    DataBufferGLES* first = device.FindComputeConstantBuffer(handles[0]);
    ASSERT_NE(nullptr, first);
    GLint bound = 0;
    api.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(GLint(first->GetName()), bound);
    std::vector<uint8_t> read(16);
    if (const void* p = first->Map(0, 16, GL_MAP_READ_BIT))
        std::memcpy(read.data(), p, 16);
    first->Unmap();
    // The first buffer must hold the first 16 bytes of the data; a wrong offset would show as
    // different numbers.
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin()));

    // Offsets past the data upload nothing (the buffer is still bound); unknown handles are skipped.
    const uint32_t farOffsets[2] = {40, 0};
    // 16 bytes from offset 40 would end at 56, beyond the 48 there are.
    device.UpdateComputeConstantBuffers(1, handles, 1u, 0, uint32_t(data.size()), data.data(), sizes, farOffsets, points);
    const ComputeBufferHandle unknown[1] = {123456};
    device.UpdateComputeConstantBuffers(1, unknown, 1u, 0, uint32_t(data.size()), data.data(), sizes, offsets, points);
    EXPECT_EQ(first, device.FindComputeConstantBuffer(handles[0]));

    // Destroying also sets the caller's handles to 0, the value the calls take for no buffer.
    device.DestroyComputeConstantBuffers(2, handles);
    EXPECT_EQ(0u, handles[0]);
    EXPECT_EQ(0u, handles[1]);
}

// Runs a whole compute pass the way the engine does: reflect the program, create and fill its
// constant buffer, set loose uniforms, bind the resources and dispatch. Each input leaves its own
// share in the result, so one wrong number shows which step failed.
TEST(GLESDevice, ComputeThroughTheAbstractDevice)
{
    ConsoleCapture console;
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    // One group is 16 x 2 = 32 invocations, one per value. The result joins all three sources:
    // `scale` from the constant buffer, `bias` as a loose uniform, and one element of the second
    // matrix.
    static const char kShader[] = "#version 310 es\nlayout(local_size_x = 16, local_size_y = 2) in;\n"
                                  "layout(std140, binding = 1) uniform Params { uint scale; };\n"
                                  "uniform uint bias;\n"
                                  "uniform mat3 blend[2];\n"
                                  "layout(std430, binding = 2) buffer Values { uint values[]; };\n"
                                  "void main() { uint i = gl_GlobalInvocationID.y * 16u + gl_GlobalInvocationID.x;\n"
                                  "  values[i] = values[i] * scale + bias + uint(blend[1][2][2]); }\n";
    void* program = device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(kShader), uint32_t(sizeof(kShader) - 1));
    ASSERT_NE(nullptr, program);

    // Reflection fills the kernel, the shader's constant buffers and the loose uniforms.
    ComputeProgramKernel kernel;
    std::vector<ComputeProgramConstantBuffer> buffers;
    std::vector<ComputeUniformParam> uniforms;
    device.ResolveComputeProgramResources(program, &kernel, &buffers, &uniforms, false);
    EXPECT_EQ(16, kernel.threadGroupSize[0]);
    EXPECT_EQ(2, kernel.threadGroupSize[1]);
    ASSERT_EQ(1u, kernel.cbs.size());
    EXPECT_EQ(FastPropertyName::PropertyToID("Params"), kernel.cbs[0].name);
    EXPECT_EQ(1, kernel.cbs[0].bindPoint);
    ASSERT_EQ(1u, buffers.size());
    // The block has a single uint, but std140 rounds its size up to 16.
    EXPECT_EQ(16, buffers[0].byteSize);
    ASSERT_EQ(1u, kernel.inBuffers.size());
    EXPECT_EQ(FastPropertyName::PropertyToID("Values"), kernel.inBuffers[0].name);
    EXPECT_EQ(2, kernel.inBuffers[0].bindPoint);
    EXPECT_EQ(0xFFFFFFFFu, kernel.inBuffers[0].resolved[0]);
    const ComputeUniformParam* bias = nullptr;
    const ComputeUniformParam* blend = nullptr;
    for (const ComputeUniformParam& u : uniforms)
    {
        if (u.name == FastPropertyName::PropertyToID("bias"))
            bias = &u;
        if (u.name == FastPropertyName::PropertyToID("blend"))
            blend = &u;
    }
    ASSERT_NE(nullptr, bias);
    ASSERT_NE(nullptr, blend);
    EXPECT_EQ(2, blend->arraySize);
    EXPECT_EQ(3, blend->rowCount);
    EXPECT_EQ(3, blend->colCount);
    // A second, update-only resolve keeps the bound entries and refreshes their bindings.
    kernel.inBuffers[0].bindPoint = int32_t(0x00070000u | 9u);
    // With the last argument true the lists are not built anew. The entry already there stays and
    // only its binding is refreshed.
    device.ResolveComputeProgramResources(program, &kernel, &buffers, nullptr, true);
    ASSERT_EQ(1u, kernel.inBuffers.size());
    // The upper half, 7, is the caller's and must be kept. The lower half goes from the wrong 9 to
    // the 2 the shader declares.
    EXPECT_EQ(int32_t(0x00070000u | 2u), kernel.inBuffers[0].bindPoint);
    EXPECT_EQ(1u, buffers.size());
    kernel.inBuffers[0].bindPoint = 2;

    const uint32_t sizes[1] = {uint32_t(buffers[0].byteSize)};
    ComputeBufferHandle constants[1] = {};
    device.CreateComputeConstantBuffers(1, sizes, constants);
    // `scale` is 3; the other three words just fill the 16 bytes.
    uint32_t storage[4] = {3, 0, 0, 0};
    const uint32_t offsets[1] = {0};
    const int32_t points[1] = {kernel.cbs[0].bindPoint};
    GfxBuffer* data = MakeBuffer(device, 32 * 4, 0x20, 1);
    std::vector<uint32_t> input(32);
    for (uint32_t i = 0; i < 32; ++i)
        input[i] = i;
    device.UpdateBuffer(data, input.data(), 0);

    device.SetComputeProgram(program);
    const uint32_t biasValue = 5;
    device.SetComputeUniforms(program, *bias, 4, &biasValue);
    // A float3x3 array of 2 takes 72 bytes: 80 warn and set the first 72, 64 set nothing.
    float matrices[20] = {};
    // The matrices are packed without padding, nine floats each. Element [1][2][2] is therefore at
    // 9 + 2 x 3 + 2 = 17, the last of the 18.
    matrices[17] = 20.0f;
    device.SetComputeUniforms(program, *blend, 80, matrices);
    EXPECT_TRUE(console.Contains("Trying to set uniform with 20 elements whereas only 18 were expected. The excess data is being discarded."));
    // Changed so that a wrongly accepted second call would show: the sum below would then contain
    // 100 in place of 20.
    matrices[17] = 100.0f;
    device.SetComputeUniforms(program, *blend, 64, matrices);
    EXPECT_TRUE(console.Contains("Trying to set uniform with 16 elements whereas 18 were expected. Could not set uniform."));

    device.UpdateComputeConstantBuffers(1, constants, 1u, 0, sizeof(storage), storage, sizes, offsets, points);
    const uint32_t bindPoints[1] = {uint32_t(kernel.inBuffers[0].bindPoint)};
    const uint32_t resolved[1] = {kernel.inBuffers[0].resolved[0]};
    const uint32_t resolvedSecond[1] = {kernel.inBuffers[0].resolved[1]};
    // Buffers are passed to the resource binding as their pointer in a 64-bit number.
    const uint64_t handles[1] = {uint64_t(uintptr_t(data))};
    ComputeResourceBindings bindings;
    bindings.inputCount = 1;
    bindings.inputBindPoints = bindPoints;
    bindings.inputResolved = resolved;
    bindings.inputResolvedSecond = resolvedSecond;
    bindings.inputHandles = handles;
    device.UpdateComputeResources(bindings);
    device.DispatchCompute(program, 1, 1, 1);
    std::vector<uint32_t> output(32, 0);
    device.GetComputeBufferData(data, output.data(), 32 * 4, 0);
    // Multiplies by 3 and adds 5 and 20, so value 7 becomes 46.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(i * 3 + 5 + 20, output[i]) << i;

    // An external constant buffer is the caller's GPU buffer, bound in the given range without upload.
    const uint32_t align = uint32_t(std::max(16, fixture.Api().GetCaps().uniformBufferOffsetAlignment));
    // Room for two aligned blocks, so that the second one starts at an offset GL accepts.
    GfxBuffer* external = MakeBuffer(device, align * 2, 0x20, 1);
    // The buffer has align x 2 bytes, which is align / 2 values of four bytes. Index align / 4 is
    // then byte `align`, the start of the second block.
    std::vector<uint32_t> externalValues(align / 2, 0);
    externalValues[align / 4] = 2;  // `scale` at the start of the second aligned block
    device.UpdateBuffer(external, externalValues.data(), 0);
    const ComputeBufferHandle externalHandle[1] = {uint64_t(uintptr_t(external))};
    // Byte offsets for the two tries. The first is 4 past an aligned position and must be refused
    // with a message; the second is the aligned block that holds the 2.
    const uint32_t externalOffsets[2][1] = {{align + 4}, {align}};
    const uint32_t externalSizes[1] = {16};
    device.UpdateComputeConstantBuffers(1, externalHandle, 1u, 1u, sizeof(storage), storage, externalSizes, externalOffsets[0], points);
    EXPECT_TRUE(console.Contains("Compute constant buffer binding (offset"));
    device.UpdateComputeConstantBuffers(1, externalHandle, 1u, 1u, sizeof(storage), storage, externalSizes, externalOffsets[1], points);
    device.UpdateComputeResources(bindings);
    device.DispatchCompute(program, 1, 1, 1);
    device.GetComputeBufferData(data, output.data(), 32 * 4, 0);
    // Value 7 was 46 after the first dispatch. Now `scale` is 2, from the external buffer, and the
    // uniforms still add 25, which gives 117. If `storage` had been uploaded, the factor would
    // still be 3.
    EXPECT_EQ((7 * 3 + 25) * 2 + 25, output[7]);

    device.DestroyComputeConstantBuffers(1, constants);
    device.DeleteBuffer(external);
    device.DeleteBuffer(data);
    device.DestroyComputeProgram(program);
}

namespace
{
// The device, noting each time it hands new targets to the stereo support.
struct StereoTargetProbe : GfxDeviceGLES
{
    using GfxDeviceGLES::GfxDeviceGLES;
    // Notes the mode and does not call the base class. The test needs just the number of calls and
    // the mode each one carried.
    void OnStereoRenderTargetsChanged(int32_t mode) override { modes.push_back(mode); }
    std::vector<int32_t> modes;
};

// Builds the probe the way the fixture expects a device: in aligned memory from the device's own
// label, so it can later be destroyed and freed like any other. If Init fails, nobody else knows
// the object, so it is destroyed and freed here.
GfxDevice* CreateStereoTargetProbe(int32_t renderer)
{
    void* memory = SEDGE_MALLOC_ALIGNED(kMemGfxDevice, sizeof(StereoTargetProbe), 64);
    StereoTargetProbe* device = new (memory) StereoTargetProbe(renderer);
    if (!device->Init(kGLContextLevelES30))
    {
        device->~StereoTargetProbe();
        SEDGE_FREE(kMemGfxDevice, memory);
        return nullptr;
    }
    return device;
}
}

TEST(GLESDevice, StereoSupportSeesNewTargetsInAStereoMode)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3, 16, 16, 0, CreateStereoTargetProbe);
    ASSERT_NE(nullptr, fixture.device);
    // This cast is right only because the fixture was given CreateStereoTargetProbe to make its
    // device.
    StereoTargetProbe& device = static_cast<StereoTargetProbe&>(fixture.GLES());
    const TextureID ids[2] = {device.CreateTextureID(), device.CreateTextureID()};
    RenderSurfaceHandle first = device.CreateRenderColorSurface(ids[0], 16, 16, 1, 1, 2, 8, 0);
    RenderSurfaceHandle second = device.CreateRenderColorSurface(ids[1], 16, 16, 1, 1, 2, 8, 0);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = first.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    EXPECT_TRUE(device.modes.empty());  // no stereo mode: nothing to react to
    // The mode changes while the first target is set. That alone must not call the hook; the next
    // change of targets does.
    device.SetSinglePassStereo(kSinglePassStereoInstancing);
    setup.colorSurfaces[0] = second.object;
    device.SetRenderTargets(setup);
    device.SetRenderTargets(setup);  // unchanged targets switch nothing
    // Of the two calls just made, only the first changed the target, so there is one entry.
    ASSERT_EQ(1u, device.modes.size());
    EXPECT_EQ(int32_t(kSinglePassStereoInstancing), device.modes[0]);
    // With stereo off again, changing the target must add no entry, so the count stays at 1.
    device.SetSinglePassStereo(kSinglePassStereoNone);
    setup.colorSurfaces[0] = first.object;
    device.SetRenderTargets(setup);
    EXPECT_EQ(1u, device.modes.size());
    glesframe::SetDisplayTarget(device);
    device.DestroyRenderSurface(first);
    device.DestroyRenderSurface(second);
    for (TextureID id : ids)
        device.FreeTextureID(id);
}

// The same kind of pass in each threading mode, using just the abstract device. In the threaded
// modes GL does not run on this thread, so the test makes no GL calls of its own.
TEST(GLESDevice, ComputeThroughTheAbstractDeviceInThreadingModes0To2)
{
    static const char kShader[] = "#version 310 es\nlayout(local_size_x = 32) in;\n"
                                  "layout(std140, binding = 0) uniform Params { uint scale; };\n"
                                  "layout(std430, binding = 3) buffer Values { uint values[]; };\n"
                                  "uniform uint bias;\n"
                                  "void main() { uint i = gl_GlobalInvocationID.x; values[i] = values[i] * scale + bias; }\n";
    for (int32_t mode : {0, 1, 2})
    {
        SetGfxThreadWaitWatchdog(30000);
        DeviceFixture fixture(kShellRenderingAPIGLES32, 16, 16, mode);
        ASSERT_NE(nullptr, fixture.device) << mode;
        GfxDevice& device = *fixture.device;
        void* program = device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(kShader), uint32_t(sizeof(kShader) - 1));
        ComputeProgramKernel kernel;
        std::vector<ComputeProgramConstantBuffer> buffers;
        std::vector<ComputeUniformParam> uniforms;
        device.ResolveComputeProgramResources(program, &kernel, &buffers, &uniforms, false);
        ASSERT_EQ(1u, uniforms.size()) << mode;
        ASSERT_EQ(1u, kernel.inBuffers.size()) << mode;
        ASSERT_EQ(1u, kernel.cbs.size()) << mode;
        const uint32_t sizes[1] = {16}, offsets[1] = {0}, storage[4] = {4, 0, 0, 0};
        const int32_t points[1] = {kernel.cbs[0].bindPoint};
        ComputeBufferHandle constants[1] = {};
        device.CreateComputeConstantBuffers(1, sizes, constants);
        GfxBuffer* data = MakeBuffer(device, 32 * 4, 0x20, 1);
        std::vector<uint32_t> values(32);
        for (uint32_t i = 0; i < 32; ++i)
            values[i] = i;
        device.UpdateBuffer(data, values.data(), 0);
        device.SetComputeProgram(program);
        // A loose uniform: the threaded client carries it with the dispatch.
        const uint32_t bias = 5;
        device.SetComputeUniforms(program, uniforms[0], 4, &bias);
        device.UpdateComputeConstantBuffers(1, constants, 1u, 0, sizeof(storage), storage, sizes, offsets, points);
        const uint32_t bindPoints[1] = {uint32_t(kernel.inBuffers[0].bindPoint)};
        const uint64_t handles[1] = {uint64_t(uintptr_t(data))};
        ComputeResourceBindings bindings;
        bindings.inputCount = 1;
        bindings.inputBindPoints = bindPoints;
        bindings.inputResolved = &kernel.inBuffers[0].resolved[0];
        bindings.inputResolvedSecond = &kernel.inBuffers[0].resolved[1];
        bindings.inputHandles = handles;
        device.UpdateComputeResources(bindings);
        device.DispatchCompute(program, 1, 1, 1);
        std::vector<uint32_t> output(32, 0);
        // The result can be compared right after this call, so it has to wait until the dispatch
        // before it has run, in the threaded modes as well.
        device.GetComputeBufferData(data, output.data(), 32 * 4, 0);
        // Steps of 7 check 0, 7, 14, 21 and 28. For 7 the result is 7 x 4 + 5 = 33.
        for (uint32_t i = 0; i < 32; i += 7)
            EXPECT_EQ(i * 4 + 5, output[i]) << mode << " " << i;
        device.DestroyComputeConstantBuffers(1, constants);
        device.DeleteBuffer(data);
        device.DestroyComputeProgram(program);
    }
}

// A compute shader writes into a render surface through an image binding, and the pixels are read
// back through the same surface as a target.
TEST(GLESDevice, ComputeWritesAnImageBoundAsOutput)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32, 16, 16);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    static const char kShader[] = "#version 310 es\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
                                  "layout(rgba8, binding = 2) writeonly uniform highp image2D target;\n"
                                  "void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(1.0, 0.0, 1.0, 1.0)); }\n";
    void* program = device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(kShader), uint32_t(sizeof(kShader) - 1));
    ASSERT_NE(nullptr, program);
    ComputeProgramKernel kernel;
    // The two nulls stand for the lists of constant buffers and uniforms, which this shader does
    // not need; only the kernel is filled.
    device.ResolveComputeProgramResources(program, &kernel, nullptr, nullptr, false);
    ASSERT_EQ(1u, kernel.outBuffers.size());
    EXPECT_EQ(FastPropertyName::PropertyToID("target"), kernel.outBuffers[0].name);
    EXPECT_EQ(2, kernel.outBuffers[0].bindPoint);

    const TextureID id = device.CreateTextureID();
    RenderSurfaceHandle surface = device.CreateRenderColorSurface(id, 8, 8, 1, 1, 2, 8, 0);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = surface.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    const float black[4] = {0, 0, 0, 1};
    // Clears to black first, so that red and blue in the result can only come from the dispatch.
    device.Clear(kGfxClearColor, black, 1.0f, 0);

    // Bit 31 of the bind point marks a texture target, bound as an image on the unit below it.
    const uint32_t bindPoints[1] = {0x80000000u | uint32_t(kernel.outBuffers[0].bindPoint)};
    const uint32_t textureIDs[1] = {id}, dimensions[1] = {2};
    const uint8_t mips[1] = {0};
    // A texture is found by its ID, so the buffer handle of this output stays 0.
    const uint64_t handles[1] = {0};
    ComputeResourceBindings bindings;
    bindings.outputCount = 1;
    bindings.outputBindPoints = bindPoints;
    bindings.outputTextureIDs = textureIDs;
    bindings.outputDimensions = dimensions;
    bindings.outputMips = mips;
    bindings.outputResolved = &kernel.outBuffers[0].resolved[0];
    bindings.outputHandles = handles;
    device.SetComputeProgram(program);
    device.UpdateComputeResources(bindings);
    device.DispatchCompute(program, 1, 1, 1);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, 8, 8);
    // The index is column 5, row 3 of the 8 x 8 surface. The shader writes (1, 0, 1, 1), so red
    // and blue are full and green is 0.
    EXPECT_EQ(255, pixels[(3 * 8 + 5) * 4 + 0]);
    EXPECT_EQ(0, pixels[(3 * 8 + 5) * 4 + 1]);
    EXPECT_EQ(255, pixels[(3 * 8 + 5) * 4 + 2]);

    glesframe::SetDisplayTarget(device);
    device.DestroyRenderSurface(surface);
    device.FreeTextureID(id);
    device.DestroyComputeProgram(program);
}

// A declaration is the layout it was made for, with the streams its channels use.
TEST(GLESDevice, DeclarationsCopyTheirLayout)
{
    // All channels start with dimension 0. The two set below are then the only ones in use, and
    // the comparison covers the whole layout.
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    layout.channels[kShaderChannelTexCoord0].stream = 1;
    layout.channels[kShaderChannelTexCoord0].dimension = 2;
    VertexDeclarationGLES* declaration = VertexDeclarationCacheGLES::CreateDeclaration(layout);
    ASSERT_NE(nullptr, declaration);
    EXPECT_TRUE(declaration->layout == layout);
    // Position reads stream 0 and the texture coordinate stream 1, so bits 0 and 1 are set: 1 + 2
    // = 3.
    EXPECT_EQ(3u, declaration->streamMask);
    VertexDeclarationCacheGLES::DestroyDeclaration(declaration);
    VertexDeclarationCacheGLES::DestroyDeclaration(nullptr);
}
