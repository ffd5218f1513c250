/*
 * Draws cube-map reflections into a temporary target and then blends that target into the light
 * buffer. RenderDeferredReflections first lays down the default reflection, if there is one, then
 * blends the probes over it in the order of CompareReflectionProbes, each as a box mesh or a
 * full-screen quad. AddReflectionsToLightBuffer accepts the target it returns, null included, and
 * draws with the material's second pass. Both functions rewrite _SrcBlend and _DstBlend on the
 * material passed in, so neither may count on values set before the call.
 */
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderLoops/DeferredLightShapes.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/ProbeLighting.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"

// Returns whether A is drawn before B. Equal probes compare false both ways, as std::stable_sort
// needs, and so keep their array order. At equal importance the larger box goes first, which
// leaves a small probe inside a big one on top: half sizes (10, 10, 10) and (2, 2, 2) compare as
// 300 > 12.
bool CompareReflectionProbes(int32_t importanceA, const Vector3f& halfSizeA, int32_t importanceB,
    const Vector3f& halfSizeB)
{
    if (importanceA != importanceB)
        return importanceA < importanceB;
    return SqrMagnitude(halfSizeA) > SqrMagnitude(halfSizeB);
}

uint32_t GetDeferredReflectionsFormat(bool hdr)
{
    return GetCameraTargetGraphicsFormat(hdr, false, 0);
}

namespace
{
// A copy of one probe's values, so that drawing needs neither the manager's arrays nor their
// mutex.
struct ProbeToDraw
{
    ReflectionProbeData data;
    Vector3f center;
    Vector3f halfSize;
    Vector3f position;
};

// The reference set along with this state must have bit 0x80; the read mask hides the other bits.
GfxStencilState GBufferOnly()
{
    GfxStencilState s;
    s.stencilEnable = 1;
    s.readMask = 0x80;
    s.writeMask = 0xFF;
    s.stencilFuncFront = s.stencilFuncBack = kFuncEqual;
    return s;
}

// Prepares the device for quads given in viewport coordinates from 0 to 1. It overwrites the
// current matrices, so call it inside a DeviceMatrixScope.
void LoadQuadMatrices(GfxDevice& device, const Camera& camera)
{
    LoadFullScreenOrthoMatrix(device, 0.0f, camera.GetFar());
    Matrix4x4f identity;
    device.SetWorldMatrix(identity.SetIdentity());
}
} // namespace

RenderTexture* RenderDeferredReflections(CameraRenderContext& context, CameraStackRenderingState& stack,
    RenderSurfaceBase* depth, bool hdr, Material& material, ShaderPassContext& passContext)
{
    GfxDevice& device = MainGfxDevice();
    Camera& camera = *context.camera;
    RenderNodeQueue& queue = *context.queue;
    device.BeginDebugGroup("RenderDeferred.Reflections");
    RenderTexture* target =
        stack.GetOrCreateTemporaryBuiltin(14, -1, -1, 0, GetDeferredReflectionsFormat(hdr), 0, 0, 1);
    if (target == nullptr)
    {
        device.EndDebugGroup("RenderDeferred.Reflections");
        return nullptr;
    }
    target->SetName("Deferred Reflections");
    target->GetSettings().m_FilterMode = kTexFilterNearest;
    target->ApplySettings();
    RenderSurfaceBase* color = target->GetColorSurface();
    RenderTexture::SetActive(1, &color, depth, &target, 0, -1, 0, 0);
    // The probes blend with what the target holds, so it has to start from a known value; without
    // a default reflection they blend over this black.
    const float zero[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearColor, zero, 1.0f, 0);
    device.SetInvertCulling(false);

    // The probes' values go through the per-object caches' built-ins.
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, false, false, false);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValuesForWrite();
    LightProbeContext probes;
    InitLightProbeContext(probes, GetLightmapSettingsProbeData(), GetRenderSettings());
    ShCache sh;
    sh.Init(batcher, builtins, passContext);
    sh.Set(passContext, probes.ambientVectors, true);
    // Runs with the reflection target bound and cleared, so the default reflection and the probes
    // are drawn over whatever the event puts there.
    ExecuteCameraEvent(camera, kCameraEventBeforeReflections, queue);

    const float nearPlane = camera.GetNear(), farPlane = camera.GetFar();
    GfxRasterState cullFront;
    cullFront.cullMode = kCullFront;
    const DeviceRasterState* cullFrontState = device.CreateRasterState(cullFront);
    GfxDepthState greater, always;
    greater.depthWrite = always.depthWrite = 0;
    greater.depthFunc = kFuncGreater;
    always.depthFunc = kFuncAlways;
    const DeviceDepthState* greaterState = device.CreateDepthState(greater);
    const DeviceDepthState* alwaysState = device.CreateDepthState(always);
    const DeviceStencilState* noStencil = device.CreateStencilState(GfxStencilState());
    device.SetStencilState(noStencil, 0);

    LoadLightMeshes();
    Mesh* cube = GetLightMesh(kLightMeshCube);
    ReflectionProbes* manager = GetReflectionProbesPtr();
    const float infinity = std::numeric_limits<float>::infinity();
    ReflectionProbeCache cache;
    cache.Init(batcher, builtins);
    PerObjectReflectionProbeData record;
    const int32_t defaultTexture = manager != nullptr ? manager->GetDefaultProbeData().textureID : 0;
    // Without a manager or a default texture the record still names a cube, the black one, but the
    // default draw below is skipped.
    record.entries[0].textureID = defaultTexture != 0 ? defaultTexture : int32_t(GetBlackCubeTextureID());
    record.entries[0].hdrDecode = manager != nullptr ? manager->GetDefaultProbeData().hdrDecode : Vector4f(1, 1, 0, 0);
    record.entries[0].boxExtent = Vector3f(infinity, infinity, infinity);
    // Entry 1 is no second probe here: its boxProjection slot carries the blend distance, which
    // the probe loop below fills from each probe. The infinite extent above leaves the default
    // reflection without an edge to fade at.
    record.entries[1].boxProjection = 1.0f;
    record.blendFactor = 1.0f;
    cache.Set(record);
    SetDeferredLightingMatrices(context, material);
    passContext.properties.SetFloat(FastPropertyName("_LightAsQuad"), 0, 1.0f);
    material.SetFloat(FastPropertyName("_SrcBlend"), float(kBlendOne));
    material.SetFloat(FastPropertyName("_DstBlend"), float(kBlendZero));
    if (defaultTexture != 0)
    {
        DeviceMatrixScope saved(device);
        LoadQuadMatrices(device, camera);
        const int32_t channels = material.SetPass(0, passContext, device, -1);
        if (channels != -1)
        {
            device.BeginDebugGroup("RenderDeferred.DefaultReflection");
            // The quad's depth says nothing about the scene, so the depth test passes everywhere
            // and the stencil alone limits the draw.
            device.SetDepthState(alwaysState);
            device.SetStencilState(device.CreateStencilState(GBufferOnly()), 0x80);
            DrawFullScreenLightQuads(device, camera, channels, Rectf(0, 0, 1, 1), nearPlane * 1.001f);
            device.EndDebugGroup("RenderDeferred.DefaultReflection");
        }
    }

    // The probes, lowest importance first; later ones blend over earlier ones.
    std::vector<ProbeToDraw> list;
    if (manager != nullptr)
    {
        // Held only while copying, so a rebuild of the arrays does not wait for the draws.
        std::lock_guard<std::mutex> lock(manager->GetDataMutex());
        const dynamic_array<ReflectionProbeData>& data = manager->GetProbeData();
        const dynamic_array<AABB>& bounds = manager->GetProbeBounds();
        for (size_t i = 0; i < data.size() && i < bounds.size(); ++i)
        {
            ProbeToDraw probe;
            probe.data = data[i];
            probe.center = bounds[i].GetCenter();
            probe.halfSize = Vector3f(std::abs(bounds[i].GetExtent().x), std::abs(bounds[i].GetExtent().y),
                std::abs(bounds[i].GetExtent().z));
            probe.position = data[i].localToWorld.GetPosition();
            list.push_back(probe);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const ProbeToDraw& a, const ProbeToDraw& b) {
        return CompareReflectionProbes(a.data.importance, a.halfSize, b.data.importance, b.halfSize);
    });
    // From here the alpha put out by the pass decides how far a probe covers earlier results: an
    // alpha of 0.25 keeps 0.75 of what is there.
    material.SetFloat(FastPropertyName("_SrcBlend"), float(kBlendSrcAlpha));
    material.SetFloat(FastPropertyName("_DstBlend"), float(kBlendOneMinusSrcAlpha));
    for (const ProbeToDraw& probe : list)
    {
        const float blend = probe.data.blendDistance;
        // The drawn box is grown by the blend distance, while boxExtent keeps the plain half size.
        // Half size (5, 3, 5) with blend 1 reaches (6, 4, 6) and scales the mesh by (12, 8, 12).
        // Translation and scale alone keep the box aligned to the world axes.
        const Vector3f reach = probe.halfSize + Vector3f(blend, blend, blend);
        Matrix4x4f volume, scale;
        volume.SetTranslate(probe.center);
        scale.SetScale(reach * 2.0f);
        volume = volume * scale;
        record.entries[0].textureID = probe.data.textureID;
        record.entries[0].hdrDecode = probe.data.hdrDecode;
        record.entries[0].boxCenter = probe.center;
        record.entries[0].boxExtent = probe.halfSize;
        record.entries[0].position = probe.position;
        record.entries[0].boxProjection = probe.data.boxProjection != 0 ? 1.0f : 0.0f;
        // A distance of 0 goes out as 0.001, so the shader still gets a positive value.
        record.entries[1].boxProjection = std::max(blend, 0.001f);
        cache.Set(record);
        // The distance to a corner serves as the radius of a sphere around the box, so the plane
        // tests err towards crossing. Reach (6, 4, 6) gives about 9.38: with near 0.3 and far
        // 1000, a probe at depth 20 clears both planes, while one at depth 9 crosses the near
        // plane.
        const float radius = Magnitude(reach);
        // View space looks down negative z, hence the sign. A centre behind the camera gets a
        // negative depth and counts as crossing the near plane.
        const float depthOfCenter = -context.worldToCamera.MultiplyPoint3(probe.center).z;
        const bool crossesFar = farPlane * 0.999f <= depthOfCenter + radius;
        const bool crossesNear = nearPlane * 1.001f >= depthOfCenter - radius;
        const bool asQuad = crossesFar && crossesNear;
        const bool marking = !crossesFar && !crossesNear && cube != nullptr;
        passContext.properties.SetFloat(FastPropertyName("_LightAsQuad"), 0, asQuad ? 1.0f : 0.0f);
        // Scoped to one round of the loop, so the matrices are put back on the early continues
        // too.
        DeviceMatrixScope saved(device);
        if (asQuad)
            LoadQuadMatrices(device, camera);
        else
        {
            device.SetProjectionMatrix(camera.GetProjectionMatrix());
            device.SetViewMatrix(context.worldToCamera);
        }
        if (marking)
        {
            // Back faces behind the scene flip bit 0x10, front faces behind it flip it back.
            DeferredLightDrawPlan plan;
            // Only the marking fields of the plan are filled, since BeginStencilMarking reads no
            // others. The reference has no effect here, as neither the always test nor the invert
            // operation uses it.
            GfxStencilState& s = plan.markingStencil;
            s.stencilEnable = 1;
            s.readMask = 0xFF;
            s.writeMask = 0x10;
            s.stencilFuncFront = s.stencilFuncBack = kFuncAlways;
            s.stencilPassOpFront = s.stencilPassOpBack = kStencilOpKeep;
            s.stencilFailOpFront = s.stencilFailOpBack = kStencilOpKeep;
            s.stencilZFailOpFront = s.stencilZFailOpBack = kStencilOpInvert;
            plan.markingReference = 0x80;
            const int32_t channels = BeginStencilMarking(device, passContext, plan);
            if (channels != -1)
                DrawUtil::DrawMesh(uint32_t(channels), *cube, -1, volume, 0);
            EndStencilMarking(device);
        }
        // Has to follow the marking, which binds the stencil material's pass and its own states.
        const int32_t channels = material.SetPass(0, passContext, device, -1);
        if (channels == -1)
            continue;
        if (asQuad)
        {
            device.BeginDebugGroup("RenderDeferred.ReflProbeQuad");
            const bool forced = device.GetInvertCulling();
            // With culling inverted the quad could be culled as a back face, so culling is forced
            // off for it. The override must be lifted afterwards, or it would reach the box draws
            // of later probes.
            if (forced)
                device.SetForceCullMode(kCullOff);
            DrawFullScreenLightQuads(device, camera, channels, Rectf(0, 0, 1, 1), nearPlane * 1.001f);
            if (forced)
                device.SetForceCullMode(-1);
            device.EndDebugGroup("RenderDeferred.ReflProbeQuad");
            continue;
        }
        if (crossesNear)
        {
            // The camera is inside the box: its back faces behind the scene draw it.
            device.SetRasterState(cullFrontState);
            device.SetDepthState(greaterState);
        }
        GfxStencilState stencil = GBufferOnly();
        int32_t reference = 0x80;
        if (marking)
        {
            // Only marked pixels, and the mark is cleared for the next probe.
            stencil.readMask = 0x90;
            // A pixel at 0x90 passes and drops to 0x80. One at 0x10, marked but without the
            // geometry bit, fails the test and is cleared as well, because all three operations
            // write zero.
            stencil.writeMask = 0x10;
            stencil.stencilPassOpFront = stencil.stencilPassOpBack = kStencilOpZero;
            stencil.stencilFailOpFront = stencil.stencilFailOpBack = kStencilOpZero;
            stencil.stencilZFailOpFront = stencil.stencilZFailOpBack = kStencilOpZero;
            reference = 0x90;
        }
        device.SetStencilState(device.CreateStencilState(stencil), reference);
        if (cube != nullptr)
            DrawUtil::DrawMesh(uint32_t(channels), *cube, -1, volume, 0);
    }
    device.SetStencilState(noStencil, 0);
    ExecuteCameraEvent(camera, kCameraEventAfterReflections, queue);
    device.EndDebugGroup("RenderDeferred.Reflections");
    return target;
}

// Expects lightTarget to hold its lighting already, since both blend modes build on its content.
// Does nothing when a target or the material's second pass is missing.
void AddReflectionsToLightBuffer(CameraRenderContext& context, RenderTexture* reflections, RenderTexture* lightTarget,
    RenderSurfaceBase* depth, bool hdr, Material& material, ShaderPassContext& passContext)
{
    const Shader* shader = material.GetShader();
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (reflections == nullptr || lightTarget == nullptr || impl == nullptr || impl->subShaders.empty() ||
        impl->subShaders[size_t(impl->activeSubShaderIndex)].passes.size() < 2)
        return;
    GfxDevice& device = MainGfxDevice();
    Camera& camera = *context.camera;
    device.BeginDebugGroup("RenderDeferred.ReflectionsToEmissive");
    // HDR adds the source to the buffer. Otherwise the two are multiplied: a source of 0.8 over
    // 0.5 leaves 0.4, and a source of 1 changes nothing.
    material.SetFloat(FastPropertyName("_SrcBlend"), float(hdr ? kBlendOne : kBlendDstColor));
    material.SetFloat(FastPropertyName("_DstBlend"), float(hdr ? kBlendOne : kBlendZero));
    passContext.properties.SetTextureID(FastPropertyName("_CameraReflectionsTexture"), reflections->GetTextureID(), 2, 0);
    passContext.properties.SetFloat(FastPropertyName("_LightAsQuad"), 0, 1.0f);
    RenderSurfaceBase* color = lightTarget->GetColorSurface();
    // The reflection image must no longer be the render target when pass 1 samples it, so the
    // switch comes before the draw.
    RenderTexture::SetActive(1, &color, depth, &lightTarget, 0, -1, 0, 0);
    {
        DeviceMatrixScope saved(device);
        LoadQuadMatrices(device, camera);
        const int32_t channels = material.SetPass(1, passContext, device, -1);
        if (channels != -1)
            DrawFullScreenLightQuads(device, camera, channels, Rectf(0, 0, 1, 1), camera.GetNear() * 1.001f);
    }
    device.EndDebugGroup("RenderDeferred.ReflectionsToEmissive");
}
