// 10,000 small draws with state changes (world matrix, alternating blend state
// and texture) through the OpenGL ES device, against the same GL calls made
// directly, in one run on Mesa's llvmpipe (ratio = device time / direct time;
// the goal is at most 1.3). The total time includes the wait for llvmpipe's
// rendering, the same on both sides; the counter submit_ms is the time of the
// calls alone (until the last draw is issued), and the engine's own time is the
// device's submit time less that of the same GL calls made directly (printed
// per draw after the runs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Benchmarks/BenchSummary.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Two benchmarks issue the same run of 10,000 tiny triangles, one through the device and one with
// raw GL calls, and main compares their times. Both take their objects from a scene built on first
// use and bind the same render target, so the call path is what differs. In each iteration the
// submit timer covers the draw loop; the wait for rendering follows it, inside the benchmark's
// time but outside the submit time. The raw path changes GL behind the device's back, so it resets
// the device's state tracking when it ends.
constexpr int kDraws = 10000;
constexpr int kSize = 64;

// The world matrix moves each triangle; the fragment stage samples _MainTex.
const std::string kProgram = R"(
#ifdef VERTEX
#version 300 es
uniform mat4 sedge_ObjectToWorld;
in vec3 in_POSITION0;
out vec2 uv;
void main()
{
    uv = in_POSITION0.xy;
    gl_Position = sedge_ObjectToWorld * vec4(in_POSITION0, 1.0);
}
#endif
)" + texturedquad::kSampleFragmentStage;

struct Scene
{
    GfxDevice* device = nullptr;
    GfxBuffer* vb = nullptr;
    VertexDeclaration* decl = nullptr;
    GpuProgram* program = nullptr;
    GpuProgramCreateParams params;
    TextureID textures[2] = {0, 0};
    const DeviceBlendState* blends[2] = {nullptr, nullptr};
    RenderSurfaceHandle target;
};

// Builds the scene on the first call and returns the same one afterwards. Both benchmarks call it
// ahead of their timed loop, so the set-up is in neither result.
Scene& GetScene()
{
    static Scene scene;
    if (scene.device)
        return scene;
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(kSize, kSize);
    RegisterGfxDeviceGLES();
    // DirectDraws calls GL from this same thread, and a GL context is current on one thread at a
    // time, so the device must not run on a thread of its own.
    SetGfxThreadingMode(0);
    scene.device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    SetMainGfxDevice(scene.device);
    GfxDevice& device = *scene.device;
    // Three vertices of three floats: 36 bytes with a stride of 12. The triangle is 0.2 wide in
    // clip space, about 6 pixels of the 64-pixel target, which keeps the filling work small beside
    // the calls.
    const float triangle[9] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0, 0.1f, 0};
    GfxBufferDesc desc;
    desc.size = sizeof(triangle);
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    scene.vb = device.CreateBuffer(desc);
    device.UpdateBuffer(scene.vb, triangle, 0);
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    scene.decl = device.GetVertexDeclaration(layout);
    dynamic_array<uint8_t> source(kMemTempAlloc);
    source.assign(reinterpret_cast<const uint8_t*>(kProgram.data()),
        reinterpret_cast<const uint8_t*>(kProgram.data()) + kProgram.size());
    scene.program = device.CreateGpuProgram(kShaderGpuProgramGLES3, source, scene.params);
    uint8_t texels[2][4 * 4 * 4];
    std::memset(texels[0], 200, sizeof(texels[0]));
    std::memset(texels[1], 60, sizeof(texels[1]));
    for (int i = 0; i < 2; ++i)
    {
        scene.textures[i] = device.CreateTextureID();
        device.UploadTexture2D(scene.textures[i], 2, texels[i], sizeof(texels[i]), 4, 4, 8, 1, 0);
    }
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    // The draw loops pick a state with i & 1. DirectDraws spells the same two states out as GL
    // calls, so a change here has to be made there too.
    scene.blends[0] = device.CreateBlendState(GfxBlendState());
    scene.blends[1] = device.CreateBlendState(alpha);
    scene.target = device.CreateRenderColorSurface(device.CreateTextureID(), kSize, kSize, 1, 1, 2, 8, 0);
    return scene;
}

// Both benchmarks call this before their loops, so each starts from the same target and viewport
// whichever ran first.
void BindTarget(Scene& scene)
{
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = scene.target.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    scene.device->SetRenderTargets(setup);
    scene.device->SetViewport(RectInt(0, 0, kSize, kSize));
}

void DeviceDraws(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDevice& device = *scene.device;
    GfxDeviceGLES& gles = *GetGfxDeviceGLES();
    const GpuProgramParameters& params = scene.params.parameters;
    ShaderPropertySheet sheet(kMemShader);
    sheet.SetTextureID(FastPropertyName("_MainTex"), scene.textures[0], 2, 0);
    // One source text holds both stages, so the same program fills the vertex and the fragment
    // slot.
    const GpuProgram* programs[kShaderTypeCount] = {scene.program, scene.program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    BindTarget(scene);
    SetShadersOnDevice(device, programs, stages, &sheet, nullptr);
    DrawBuffersRange range;
    range.vertexCount = 3;
    const uint32_t stride = 12;
    Matrix4x4f world;
    world.SetIdentity();
    SubmitTimer submit;
    for (auto _ : state)
    {
        submit.Begin();
        for (int i = 0; i < kDraws; ++i)
        {
            // Element 12 is the x translation. It cycles through 16 places: i = 0 gives -0.8, i =
            // 15 gives 0.7 and i = 16 is back at -0.8, so no draw has the matrix of the one before
            // it.
            world.m_Data[12] = float(i % 16) * 0.1f - 0.8f;
            device.SetWorldMatrix(world);
            device.SetBlendState(scene.blends[i & 1]);
            GfxTextureParam texture;
            // The texture changes on every second draw: i = 0, 1, 2, 3 pick textures 0, 0, 1, 1.
            // The request is still made for each draw, so half of them repeat the texture already
            // set.
            texture.textureID = scene.textures[(i >> 1) & 1];
            device.SetTextures(kShaderFragment, 1, &texture);
            device.DrawBuffers(nullptr, &scene.vb, &stride, 1, &range, 1, scene.decl);
        }
        submit.End();
        // Waiting inside the iteration keeps one iteration's rendering from running on into the
        // submit time of the next.
        gles.WaitForGPU();
    }
    submit.Report(state);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void DirectDraws(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceGLES& gles = *GetGfxDeviceGLES();
    ApiGLES& api = gles.GetApi();
    BindTarget(scene);
    // The raw draws bypass the device's own draw call, so the target bound above is made ready by
    // hand.
    gles.GetFrameBuffer().PrepareForDraw();
    // The same work as the device path, with raw GL calls and no state tracking.
    const GlslProgramVariantGLES* variant = static_cast<GlslGpuProgramGLES*>(scene.program)->CurrentVariant();
    const uint32_t program = variant ? variant->program : 0;
    const GLint worldLocation = api.glGetUniformLocation(program, "sedge_ObjectToWorld");
    const GLint textureLocation = api.glGetUniformLocation(program, "_MainTex");
    // Native names and uniform locations are looked up once, ahead of the timed loop, so the
    // direct side pays for its GL calls alone.
    const uint32_t names[2] = {gles.GetNativeTexture(scene.textures[0]), gles.GetNativeTexture(scene.textures[1])};
    const uint32_t buffer = gles.GetNativeBuffer(scene.vb);
    Matrix4x4f world;
    world.SetIdentity();
    SubmitTimer submit;
    for (auto _ : state)
    {
        // The calls the device itself reaches GL with for this sequence, nothing more.
        submit.Begin();
        // glUniform1i and glUniformMatrix4fv act on the program in use, so this call has to come
        // first.
        api.glUseProgram(program);
        api.glUniform1i(textureLocation, 0);
        api.glActiveTexture(GL_TEXTURE0);
        api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        api.glEnableVertexAttribArray(0);
        // The call records the buffer now bound to GL_ARRAY_BUFFER, so the bind must precede it;
        // the null pointer then means offset 0 in that buffer.
        api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        for (int i = 0; i < kDraws; ++i)
        {
            world.m_Data[12] = float(i % 16) * 0.1f - 0.8f;
            api.glUniformMatrix4fv(worldLocation, 1, GL_FALSE, world.GetPtr());
            if (i & 1)
            {
                api.glEnable(GL_BLEND);
                api.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
                api.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            }
            else
                api.glDisable(GL_BLEND);
            // Odd draws reuse the texture bound by the even draw before them: i = 2 binds names[1]
            // and i = 3 keeps it.
            if ((i & 1) == 0)
                api.glBindTexture(GL_TEXTURE_2D, names[(i >> 1) & 1]);
            api.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        submit.End();
        // Blocks until the rendering is done, the counterpart of WaitForGPU in DeviceDraws.
        api.glFinish();
    }
    submit.Report(state);
    // Leave GL as the device's cache believes it is.
    gles.InvalidateState();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
}

BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DeviceDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double device = reporter.RealTimeNs("DeviceDraws"), direct = reporter.RealTimeNs("DirectDraws");
    // Both times must be positive, so a run limited to one of the two benchmarks prints no ratio
    // and divides by no missing value.
    if (device > 0 && direct > 0)
        std::printf("\n10,000 draws with state changes: device %.2f ms, direct GL %.2f ms, ratio %.2fx (goal: at most 1.3x)\n",
            device / 1e6, direct / 1e6, device / direct);
    const double deviceSubmit = reporter.Counter("DeviceDraws", "submit_ms"), directSubmit = reporter.Counter("DirectDraws", "submit_ms");
    if (deviceSubmit > 0 && directSubmit > 0)
        std::printf("the calls alone (submit_ms, without the wait for rendering): device %.2f ms, direct GL %.2f ms, ratio %.2fx\n",
            deviceSubmit, directSubmit, deviceSubmit / directSubmit);
    // The counters are milliseconds for a whole run of draws. With 12 ms against 10 ms the
    // difference is 2 ms, and 2 * 1e6 / 10,000 gives 200 ns per draw.
    if (deviceSubmit > 0 && directSubmit > 0)
        std::printf("engine time (device submit - direct GL submit): %.2f ms, %.1f ns per draw\n", deviceSubmit - directSubmit,
            (deviceSubmit - directSubmit) * 1e6 / kDraws);
    benchmark::Shutdown();
    // Undoes the start-up in reverse: the runtime initializers ran before the device was made, so
    // their cleanups run after it is gone.
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    return 0;
}
