// One frame of 50 particle systems that share a material and a vertex layout
// (200 still billboards each) into a 256 x 256 target: a camera rendering through
// the forward loop on the OpenGL ES device (culling, the geometry jobs on the
// workers, the render nodes and their batched draw), against replaying the GL
// calls that same frame made (recorded through the device's entry-point table,
// the vertices written into the dynamic buffer included). Both end in glFinish.
// Printed: the frame's draw calls against the batch keys of its systems (one key:
// one draw), the median times of both sides, the ratio (goal: at most 1.5x) and
// the target's lit pixels after each side (the same picture). Then the camera's
// culling of the same dark scene against that culling without its light pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/ForwardLoopScene.h"
#include "Benchmarks/GLCallRecorder.h"
#include "Modules/ParticleSystem/ParticleRenderNodes.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr int kSystems = 50;
constexpr int kParticlesEach = 200;
constexpr int kRounds = 101;
constexpr int kCulls = 50;

// Billboards as the particle shader draws them: world-space vertices, colour.
const char kProgramText[] = R"(#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 color;
out highp vec2 uv;
void main()
{
    color = in_COLOR0;
    uv = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in lowp vec4 color;
in highp vec2 uv;
out vec4 fragment;
void main()
{
    fragment = color * (1.0 - length(uv - 0.5));
}
#endif
)";

Shader* LoadParticleShader()
{
    const std::string text = kProgramText;
    SerializedSubProgram record;
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(text.data()),
        text.size(), entry);
    return forward_loop_scene::LitShaderFromEntry(entry, kShaderCompilerPlatformGLES3x, kCullOff);
}

void AdvanceParticles()
{
    GetTimeManager().NextFrame(0.05);
    (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
    (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    SyncAllParticleSystems();
}

int64_t Median(std::vector<int64_t> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

int main()
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    GfxDeviceGLES& device = BenchGLESDevice();
    forward_loop_scene::StartEngine(device, kGfxRendererOpenGLES3x);
    InitializeJobSystem();
    forward_loop_scene::Scene scene;
    forward_loop_scene::MakeCamera(scene);
    Material* material = Material::CreateMaterial(LoadParticleShader(), 0);

    // 50 systems on a 10 x 5 grid in the camera's view, each emitting all its
    // particles at once and keeping them still.
    std::vector<ParticleSystemRenderer*> renderers;
    for (int i = 0; i < kSystems; ++i)
    {
        const char* components[] = {"Transform", "ParticleSystem", "ParticleSystemRenderer"};
        GameObject& go = CreateGameObject("Sparks", components, 3);
        go.QueryTransform()->SetPosition(Vector3f(float(i % 10) - 4.5f, float(i / 10) * 2.0f - 4.0f, 0.0f));
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        ps.Stop(false);
        ParticleSystemModules& m = ps.GetModules();
        m.initial.startLifetime.Reset(kMinMaxCurveConstant, 1000.0f);
        m.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        m.initial.startSize.Reset(kMinMaxCurveConstant, 0.2f);
        m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
        m.emission.data.burstCount = 1;
        m.emission.data.bursts[0].time = 0.0f;
        m.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, float(kParticlesEach));
        ps.GetMainSettings().autoRandomSeed = false;
        ps.GetMainSettings().randomSeed = uint32_t(i + 1);
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        ParticleSystemRenderer& renderer = *go.QueryComponent<ParticleSystemRenderer>();
        renderer.SetMaterial(material->GetInstanceID(), 0);
        ps.Play();
        renderers.push_back(&renderer);
    }
    for (int f = 0; f < 4; ++f)
        AdvanceParticles();
    ApiGLES& api = device.GetApi();
    auto frame = [&]() {
        device.BeginFrame();
        const int32_t before = device.GetFrameStats().drawCalls;
        GetRenderManager().RenderOffscreenCameras();
        api.glFinish();
        const int32_t draws = device.GetFrameStats().drawCalls - before;
        device.EndFrame();
        return draws;
    };
    for (int f = 0; f < 3; ++f)
        frame();

    // What the systems' nodes ask for: their batch keys and classes.
    std::set<std::pair<uint32_t, uint32_t>> keys;
    size_t particles = 0;
    {
        RenderNodeQueue queue(kMemTempAlloc);
        for (ParticleSystemRenderer* r : renderers)
        {
            const int32_t at = int32_t(queue.GetNodeCount());
            queue.AddNode();
            RenderNodeFillArgs args;
            args.nodeIndex = at;
            if (r->FillRenderNode(queue, args) == at)
                keys.insert({queue.GetNode(uint32_t(at)).batchHash, queue.GetNode(uint32_t(at)).batchFlag});
            particles += r->GetRenderData().particleCount;
        }
    }

    // One frame recorded, then rounds of one frame and one replay each, so that
    // neither side gains from the other's warming up; medians compared.
    GLCallRecorder::Recorder& recorder = GLCallRecorder::Recorder::Instance();
    recorder.Install(*gApiGLES);
    frame();
    recorder.Uninstall(*gApiGLES);
    const GLCallRecorder::Recording recording = recorder.Take();
    GLCallRecorder::Replayer replayer(*gApiGLES);
    std::vector<int64_t> ours, replay;
    int32_t draws = 0;
    int litOurs = 0;
    for (int r = 0; r < kRounds; ++r)
    {
        int64_t t0 = NowNs();
        draws = frame();
        ours.push_back(NowNs() - t0);
        if (r == 0)
            litOurs = forward_loop_scene::CountLitPixels(device, scene.target);
        t0 = NowNs();
        replayer.Replay(recording);
        api.glFinish();
        replay.push_back(NowNs() - t0);
    }
    const int litReplay = forward_loop_scene::CountLitPixels(device, scene.target);
    const double oursMs = double(Median(ours)) / 1e6, replayMs = double(Median(replay)) / 1e6;
    std::printf("particle frame, %d systems (%zu billboards) sharing %zu batch key(s): %d draw call(s); ours %.3f ms, "
                "replayed GL calls %.3f ms, ratio %.2fx (goal: at most 1.5x); %llu GL calls recorded, %llu unsupported\n",
        kSystems, particles, keys.size(), draws, oursMs, replayMs, oursMs / replayMs,
        (unsigned long long)recording.calls, (unsigned long long)recording.Unsupported());
    std::printf("particle frame: calls %s; lit pixels ours %d, replay %d (of %d)\n",
        GLCallRecorder::Histogram(recording, 12).c_str(), litOurs, litReplay, forward_loop_scene::kSide * forward_loop_scene::kSide);

    // The camera's culling of this scene, which has no light and no lit particles, against the
    // same culling without the light pass: what the light culling costs where it has nothing to do.
    const uint32_t flags = Camera::kCullForce | Camera::kCullReflectionProbes |
        (scene.camera->GetUseOcclusionCulling() ? uint32_t(Camera::kCullOcclusion) : 0u);
    std::vector<int64_t> culls, cullsWithoutLights;
    for (int r = 0; r < kRounds; ++r)
    {
        int64_t t0 = NowNs();
        for (int k = 0; k < kCulls; ++k)
        {
            CullResults results;
            scene.camera->Cull(results, nullptr, "");
        }
        culls.push_back(NowNs() - t0);
        t0 = NowNs();
        for (int k = 0; k < kCulls; ++k)
        {
            CullResults results;
            scene.camera->CustomCull(results, flags, true);
        }
        cullsWithoutLights.push_back(NowNs() - t0);
    }
    const double cullUs = double(Median(culls)) / 1e3 / kCulls, plainUs = double(Median(cullsWithoutLights)) / 1e3 / kCulls;
    std::printf("camera culling of the dark scene: %.2f us, without its light pass %.2f us, ratio %.3fx (goal: 1.0x, "
                "nothing to light)\n", cullUs, plainUs, cullUs / plainUs);
    return 0;
}
