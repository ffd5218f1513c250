// One frame of 5,000 small lit cubes with 4 materials into a 256 x 256 target: a
// camera rendering through the forward loop on the Vulkan device (lavapipe), against
// the same frame on the OpenGL ES device (BenchForwardLoop's, run as a child in the
// same run: both sides draw the same scene with the same program text, compiled to
// SPIR-V here). Both end waiting for the GPU. Ratio = Vulkan / OpenGL ES.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/ForwardLoopScene.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"

namespace
{
using forward_loop_scene::kCubes;
using forward_loop_scene::LitShaderFromEntry;
using forward_loop_scene::kMaterials;
using forward_loop_scene::kSide;


// The forward-loop benchmark's program: object and view-projection matrices, one
// directional light, the material's colour.
const char kProgramText[] = R"(#ifdef VERTEX
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 normal;
void main()
{
    normal = (sedge_ObjectToWorld * vec4(in_NORMAL0, 0.0)).xyz;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
uniform vec4 _Color;
in vec3 normal;
out vec4 color;
void main()
{
    float lambert = max(dot(normalize(normal), normalize(_WorldSpaceLightPos0.xyz)), 0.0);
    color = vec4(_Color.rgb * _LightColor0.rgb * lambert + _Color.rgb * 0.1, 1.0);
}
#endif
)";

Shader* LoadLitShader()
{
    SerializedSubProgram record;
    std::vector<uint8_t> pair;
    std::string error;
    if (!CompileStagePairToSpirv(SpirvStageText("VERTEX", kProgramText), SpirvStageText("FRAGMENT", kProgramText), record, pair,
            error))
    {
        std::fprintf(stderr, "the lit program does not compile to SPIR-V: %s\n", error.c_str());
        std::exit(1);
    }
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramMetalVS, {}, {}, pair.data(), pair.size(), entry);
    return LitShaderFromEntry(entry, kShaderCompilerPlatformMetal);
}


struct Scene
{
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
};

GfxDeviceMetal& VulkanDevice()
{
    static GfxDevice* device = nullptr;
    if (device == nullptr)
    {
        SedgeSetMainDisplaySize(64, 64);
        RegisterGfxDeviceMetal();
        SetGfxThreadingMode(0);
        device = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
        if (device == nullptr)
        {
            std::fprintf(stderr, "no Vulkan device\n");
            std::exit(1);
        }
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    }
    return *static_cast<GfxDeviceMetal*>(device);
}

Scene& GetScene()
{
    static Scene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    GfxDevice& device = VulkanDevice();
    forward_loop_scene::Scene built;
    forward_loop_scene::BuildScene(device, kGfxRendererMetal, &LoadLitShader, built);
    scene->camera = built.camera;
    scene->target = built.target;
    return *scene;
}

// Pixels of the target that are not the black clear: the frame must show the cubes.
int CountLitPixels(GfxDeviceMetal& device, RenderTexture* target)
{
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    RenderTexture::SetActive(target);
    ImageReference image;
    image.data = pixels.data();
    image.width = kSide;
    image.height = kSide;
    image.rowBytes = kSide * 4;
    image.format = 4;
    device.ReadbackImage(image, 0, 0, kSide, kSide, 0, 0);
    RenderTexture::SetActive(nullptr);
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
    return lit;
}

void VulkanForwardLoopFrame(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceMetal& device = VulkanDevice();
    int32_t drawCalls = 0;
    for (auto _ : state)
    {
        device.BeginFrame();
        const int32_t before = device.GetFrameStats().drawCalls;
        GetRenderManager().RenderOffscreenCameras();
        device.WaitForGPU();
        drawCalls = device.GetFrameStats().drawCalls - before;
        device.EndFrame();
    }
    state.counters["drawCalls"] = double(drawCalls);
    state.counters["litPixels"] = double(CountLitPixels(device, scene.target));
}
BENCHMARK(VulkanForwardLoopFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// The OpenGL ES side: BenchForwardLoop beside this program, its forward frame's time.
double OpenGLESForwardLoopMs(const char* self)
{
    const std::filesystem::path program = std::filesystem::path(self).parent_path() / "BenchForwardLoop";
    std::string command = "'";
    command += program.string();
    command += "' 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return 0.0;
    double ms = 0.0;
    char line[512];
    while (std::fgets(line, sizeof(line), child) != nullptr)
        if (const char* ours = std::strstr(line, ": ours "))
            std::sscanf(ours, ": ours %lf ms", &ms);
    pclose(child);
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double vulkan = reporter.RealTimeNs("VulkanForwardLoopFrame") / 1e6;
    const double gles = OpenGLESForwardLoopMs(argv[0]);
    if (vulkan > 0 && gles > 0)
        std::printf("\nForward loop, %d lit cubes, %d materials, %d x %d: Vulkan %.2f ms, OpenGL ES %.2f ms, ratio %.2fx\n", kCubes,
            kMaterials, kSide, kSide, vulkan, gles, vulkan / gles);
    else
        std::printf("\nForward loop: no OpenGL ES time (BenchForwardLoop beside this program); Vulkan %.2f ms\n", vulkan);
    return 0;
}
