// 1,000 clears and blits in one frame through the Vulkan device (each a render
// target change, a clear folded into the pass's load action and the built-in
// blit), against the same Vulkan calls made directly with the device's own
// images, pipeline and descriptor set, in one run on lavapipe (ratio = device
// time / direct time; the goal is at most 1.3). submit_ms is the recording and
// the submit alone; the total also waits for the GPU, the same on both sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/BenchVulkanDirect.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Measures what the engine's device adds to a frame of 1,000 clear-and-blit pairs by recording the
// same work twice, once through GfxDeviceMetal and once with raw Vulkan calls. Both benchmarks
// draw from one lazily built scene, and the direct side borrows the pipeline, layout and
// descriptor set that the device created during the scene's setup frame. Each iteration records
// all pairs, submits them and waits for the GPU, with a timer around the CPU part. After the runs,
// main divides the device's times by the direct ones, then releases the scene before the device
// that owns its resources.
constexpr int kPairs = 1000;
constexpr int kSize = 64;

struct Scene
{
    // Doubles as the flag that the scene is built, since GetScene returns early once it is set.
    GfxDeviceMetal* device = nullptr;
    RenderSurfaceHandle targets[2];
    TextureID texture = 0;
    DirectCommands direct;
};

// Builds the scene on the first call and returns the same one afterwards. Both benchmarks call it
// ahead of their timing loop, so the setup is not measured. Without a device the process exits, so
// callers need no null check.
Scene& GetScene()
{
    static Scene scene;
    if (scene.device != nullptr)
        return scene;
    RegisterGfxDeviceMetal();
    SetGfxThreadingMode(0);
    GfxDevice* created = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
    if (created == nullptr)
    {
        std::fprintf(stderr, "no Vulkan device\n");
        std::exit(1);
    }
    SetMainGfxDevice(created);
    scene.device = static_cast<GfxDeviceMetal*>(created);
    for (RenderSurfaceHandle& target : scene.targets)
        target = created->CreateRenderColorSurface(0, kSize, kSize, 1, 1, 2, 8, 0);
    scene.texture = created->CreateTextureID();
    // 16 x 16 texels of 4 bytes make 1,024 bytes, each of them 200.
    std::vector<uint8_t> texels(16 * 16 * 4, 200);
    created->UploadTexture2D(scene.texture, 2, texels.data(), int32_t(texels.size()), 16, 16, 8, 1, 0);
    // One device blit into each target makes the pipeline and the descriptor set and
    // leaves every image in the layout both sides then use.
    for (RenderSurfaceHandle& target : scene.targets)
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = target.object;
        setup.colorCount = 1;
        created->SetRenderTargets(setup);
        scene.device->DrawFinalBlitFromTextureID(scene.texture, nullptr, nullptr, false);
    }
    created->FinishRendering();
    scene.device->WaitForGPU();
    scene.direct.Create();
    return scene;
}

const float kColor[4] = {0.2f, 0.3f, 0.4f, 1.0f};

void DeviceClearsAndBlits(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceMetal& device = *scene.device;
    SubmitTimer timer;
    for (auto _ : state)
    {
        timer.Begin();
        for (int i = 0; i < kPairs; ++i)
        {
            RenderTargetSetup setup;
            // i & 1 alternates between the two targets, so each pair in the frame really changes
            // the render target instead of setting the same one again.
            setup.colorSurfaces[0] = scene.targets[i & 1].object;
            setup.colorCount = 1;
            device.SetRenderTargets(setup);
            device.Clear(kGfxClearColor, kColor, 1.0f, 0);
            device.DrawFinalBlitFromTextureID(scene.texture, nullptr, nullptr, false);
        }
        // Ends the timed part after the frame's work is handed over; the GPU wait below counts
        // only in the benchmark's total time.
        device.FinishRendering();
        timer.End();
        device.WaitForGPU();
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void DirectClearsAndBlits(benchmark::State& state)
{
    Scene& scene = GetScene();
    const FinalBlitResources& blit = scene.device->GetFinalBlitResources();
    // Taking the first entry relies on the blits in GetScene having filled both maps; with an
    // empty map there would be nothing to dereference.
    const VkPipeline pipeline = blit.pipelines.begin()->second;
    const VkDescriptorSet set = blit.sets.begin()->second;
    const VkQueue queue = SedgeMainDisplayRenderQueue();
    VkImageView views[2];
    for (int t = 0; t < 2; ++t)
        views[t] = static_cast<RenderSurfaceMetal*>(scene.targets[t].object)->view;
    SubmitTimer timer;
    for (auto _ : state)
    {
        timer.Begin();
        scene.direct.Begin();
        for (int i = 0; i < kPairs; ++i)
        {
            VkRenderingAttachmentInfo color = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
            color.imageView = views[i & 1];
            // No barrier is recorded here, so the image must already be in this layout when the
            // pass begins.
            color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            // The clear is the pass's load operation and covers the whole 64 x 64 render area, so
            // no separate clear command is recorded.
            color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            std::memcpy(color.clearValue.color.float32, kColor, sizeof(kColor));
            VkRenderingInfo info = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
            info.renderArea = {{0, 0}, {kSize, kSize}};
            info.layerCount = 1;
            info.colorAttachmentCount = 1;
            info.pColorAttachments = &color;
            vkCmdBeginRendering(scene.direct.cmd, &info);
            const VkViewport viewport {0, 0, float(kSize), float(kSize), 0, 1};
            const VkRect2D scissor {{0, 0}, {kSize, kSize}};
            vkCmdBindPipeline(scene.direct.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdSetViewport(scene.direct.cmd, 0, 1, &viewport);
            vkCmdSetScissor(scene.direct.cmd, 0, 1, &scissor);
            vkCmdBindDescriptorSets(scene.direct.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, blit.layout, 0, 1, &set, 0, nullptr);
            // Eight floats, 32 bytes from offset 0, pushed again for every pair. The stage flags
            // have to agree with the push constant range in the device's pipeline layout.
            const float constants[8] = {-1, -1, 1, 1, 1, 1, 1, 1};
            vkCmdPushConstants(scene.direct.cmd, blit.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                sizeof(constants), constants);
            // Four vertices and one instance, with no vertex or index buffer bound by this loop.
            vkCmdDraw(scene.direct.cmd, 4, 1, 0, 0);
            vkCmdEndRendering(scene.direct.cmd);
        }
        // The timer goes along with the submit because this loop never ends it itself.
        scene.direct.SubmitAndWait(queue, timer);
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
}

// main looks the results up by these function names, so a rename here must be repeated in its
// strings.
BENCHMARK(DirectClearsAndBlits)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DeviceClearsAndBlits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double device = reporter.RealTimeNs("DeviceClearsAndBlits"), direct = reporter.RealTimeNs("DirectClearsAndBlits");
    // A benchmark left out by a command-line filter has no time to compare, and the check also
    // keeps the division from a zero divisor. Times are in nanoseconds: 3,000,000 against
    // 2,500,000 prints 3.00 ms, 2.50 ms and 1.20x.
    if (device > 0 && direct > 0)
        std::printf("\n1,000 clears and blits: device %.2f ms, direct Vulkan %.2f ms, ratio %.2fx (goal: at most 1.3x)\n",
            device / 1e6, direct / 1e6, device / direct);
    // These counters are already in milliseconds, so they are printed without the 1e6 division.
    const double deviceSubmit = reporter.Counter("DeviceClearsAndBlits", "submit_ms");
    const double directSubmit = reporter.Counter("DirectClearsAndBlits", "submit_ms");
    if (deviceSubmit > 0 && directSubmit > 0)
        std::printf("the frame's submit alone (submit_ms): device %.3f ms, direct Vulkan %.3f ms, ratio %.2fx\n", deviceSubmit,
            directSubmit, deviceSubmit / directSubmit);
    benchmark::Shutdown();
    // If no benchmark ran, this call builds the scene just to release it. The static scene
    // outlives main, so its GPU objects are released by hand while the device still exists, and
    // GetScene must not be used after the shutdown, as its device pointer stays set.
    Scene& scene = GetScene();
    scene.direct.Destroy();
    for (RenderSurfaceHandle& target : scene.targets)
        scene.device->DestroyRenderSurface(target);
    scene.device->DeleteTexture(scene.texture);
    ShutdownGfxDevice();
    SedgeReleaseMetalDevice();
    CallRuntimeCleanups();
    return 0;
}
