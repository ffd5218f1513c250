/*
 * Turns a directional light's shadow map into a screen-sized mask by drawing one full-screen quad
 * with the collector material. CollectShadows does the work: it obtains the shader and cached
 * material, takes a temporary target, switches the shadow keywords to the collector's set, picks a
 * subshader, draws, and then switches to the receivers' set. The light's command buffers run once
 * under each set, so the keyword changes must stay ahead of them. The material pointer is the
 * state kept between calls, until ForgetShadowCollectorMaterial clears it.
 */
#include "Runtime/Camera/ScreenSpaceShadows.h"

#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Camera/RenderNode.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
NativeProfilerMarker s_CollectShadowsMarker(8, "Shadows.CollectShadows", 0);
Material* s_CollectorMaterial = nullptr;

// A tag that is not found gives a negative index, which becomes 0 here, so a shader without the
// variant still draws with its first subshader.
int FindFilter(const ShaderImpl& impl, const char* value)
{
    const int found = impl.FindSubShaderWithTag(ShaderTags::GetTagID("ShadowmapFilter"), ShaderTags::GetTagID(value));
    return found < 0 ? 0 : found;
}

// Accepts a null map and a buffer manager that no longer exists, so the exits of CollectShadows
// can call it unchecked.
void ReleaseShadowMap(RenderTexture* shadowMap)
{
    if (shadowMap != nullptr)
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->GetTextures().ReleaseTempBuffer(shadowMap);
}

void SetKeyword(ShaderPassContext& context, int keyword, bool on)
{
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}
}

// Clears the pointer and nothing else. The next CollectShadows hands the null pointer to
// EnsureBuiltinShaderMaterial by reference and gives up if it is still null afterwards.
void ForgetShadowCollectorMaterial() { s_CollectorMaterial = nullptr; }

bool CameraNeedsDepthForScreenSpaceShadows(const Camera& camera, const CullResults& results)
{
    const int32_t path = camera.GetRenderingPath();
    // These two paths and replacement shaders are ruled out before the settings are looked at,
    // whatever the lights ask for.
    if (path == 2 || path == 3 || results.replacementShader.shader != nullptr)
        return false;
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr || !settings->GetActiveTierSettings().useCascadedShadowMaps ||
        settings->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode == 0)
        return false;
    return results.activeLights.anyDirectionalShadows != 0 && camera.AreShadowsAvailable();
}
Material* GetShadowCollectorMaterial() { return s_CollectorMaterial; }

int SelectShadowCollectorSubShader(const Shader& shader, bool soft, bool customProjection)
{
    const ShaderImpl* impl = shader.GetShaderImpl();
    if (impl == nullptr)
        return 0;
    // With both properties the combined variant is tried first. If it is missing, softness wins
    // over the projection: PCF_SOFT is next, and subshader 0 comes last.
    if (soft && customProjection)
    {
        const int found = impl->FindSubShaderWithTag(ShaderTags::GetTagID("ShadowmapFilter"),
            ShaderTags::GetTagID("PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"));
        return found >= 0 ? found : FindFilter(*impl, "PCF_SOFT");
    }
    if (soft)
        return FindFilter(*impl, "PCF_SOFT");
    if (customProjection)
        return FindFilter(*impl, "HardShadow_FORCE_INV_PROJECTION_IN_PS");
    return 0;
}

RenderTexture* CollectShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap, int32_t shadowType,
    int32_t shadowProjection, ShaderPassContext& context, uint32_t setActiveFlags)
{
    // No VR device in this engine: cameras render mono.
    const bool stereo = false;
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    Shader* shader = nullptr;
    if (settings != nullptr)
    {
        BuiltinShaderSettings& collector = settings->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows);
        if (collector.m_Mode != 0)
            shader = settings->EnsureBuiltinShaderMaterial(collector, s_CollectorMaterial, 1);
    }
    // Mode 0 in the graphics settings leaves the shader null. The map was handed over for
    // consumption, so it goes back to the pool on failure too.
    if (shader == nullptr || s_CollectorMaterial == nullptr)
    {
        LogMessageOnce("Screenspace cascaded shadow map support is disabled in graphics settings", kScriptingWarning);
        if (!stereo)
            ReleaseShadowMap(shadowMap);
        return nullptr;
    }
    RenderBufferManager* buffers = GetRenderBufferManager();
    if (buffers == nullptr)
    {
        if (!stereo)
            ReleaseShadowMap(shadowMap);
        return nullptr;
    }
    // The marker and the debug group open only after the early exits above; from here on each
    // return has to close both.
    s_CollectShadowsMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("Shadows.CollectShadows");
    const bool splitSpheres = shadowProjection == 1 && shadowType != kShadowNone;
    // The collector samples the shadow map itself, so the depth variant is on and the screen
    // variant off. The reverse is set once the mask is drawn.
    SetKeyword(context, kLightKeywordShadowsDepth, true);
    SetKeyword(context, kLightKeywordShadowsScreen, false);
    SetKeyword(context, kLightKeywordShadowsCube, false);
    SetKeyword(context, kLightKeywordShadowsSoft, false);
    SetKeyword(context, kLightKeywordShadowsSplitSpheres, splitSpheres);

    const uint32_t flags = camera.GetAllowDynamicResolution() ? RenderBufferManager::kCreateDynamicScale : 0u;
    RenderTexture* target = buffers->GetTextures().GetTempBufferBySize(-1, -1, 0, 8, flags, 1);
    if (target == nullptr)
    {
        // Nothing to draw into: the collector stops here, never drawing into the back buffer.
        device.EndDebugGroup("Shadows.CollectShadows");
        s_CollectShadowsMarker.End();
        if (!stereo)
            ReleaseShadowMap(shadowMap);
        return nullptr;
    }
    target->SetName("Screenspace ShadowMap");
    RenderTexture::SetActive(target, 0, -1, 0, setActiveFlags);
    const float magenta[4] = {1, 0, 1, 0};
    device.Clear(kGfxClearColor, magenta, 1.0f, 0);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
    static const FastPropertyName kShadowMapTexture("_ShadowMapTexture");
    s_CollectorMaterial->SetTexture(kShadowMapTexture, shadowMap);
    static const char* const kMarkers[kLightEventCount] = {GetLightEventMarkerName(0), GetLightEventMarkerName(1),
        GetLightEventMarkerName(2), GetLightEventMarkerName(3), GetLightEventMarkerName(4), GetLightEventMarkerName(5)};
    // An empty queue: the light's command buffers run here without any render nodes of their own.
    RenderNodeQueue noNodes(kMemTempAlloc);
    light.GetEvents().ExecuteCommandBuffers(kLightEventBeforeScreenspaceMask, 0xFFFFFFFFu, context, &noNodes, kMarkers,
        light.m_LightInstanceID);

    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const int32_t qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    const float qualityDistance = quality != nullptr ? quality->GetCurrent().shadowDistance : 0.0f;
    // A soft light alone is not enough; the quality level must allow soft shadows too. Without
    // loaded quality settings the check gets zero for both values.
    const bool soft = shadowType == kShadowSoft && AreSoftShadowsEnabled(qualityShadows, qualityDistance);
    const Matrix4x4f& projection = camera.GetProjectionMatrix();
    // Only an explicit matrix whose bottom row differs from 0 0 0 1 counts. A perspective row such
    // as 0 0 -1 0 does; an explicit orthographic matrix does not.
    const bool customProjection = camera.GetProjectionMatrixMode() == Camera::kProjectionExplicit
        && (projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f || projection.Get(3, 2) != 0.0f
            || projection.Get(3, 3) != 1.0f);
    const int subShader = SelectShadowCollectorSubShader(*shader, soft, customProjection);
    // Yields the vertex channels the pass wants. At -1 the quad is skipped below, while the state
    // changes and the after-mask buffers still go ahead.
    const int channels = s_CollectorMaterial->SetPass(0, context, device, subShader);

    const int32_t stereoMode = device.GetSinglePassStereo();
    device.PushStereoState();
    const float farDistance = camera.GetFar();
    Vector3f corners[2][4];
    const int eyes = stereoMode != 0 ? 2 : 1;
    for (int eye = 0; eye < eyes; ++eye)
    {
        if (stereoMode != 0)
        {
            // Half the height of the far plane in view space. With far 100, a field of view of 90
            // and aspect 2, h is 100 and w is 200.
            const float h = farDistance * std::tan(camera.GetFieldOfView() * 0.5f * 3.14159265358979323846f / 180.0f);
            const float w = h * camera.GetAspect();
            corners[eye][0] = Vector3f(-w, -h, farDistance);
            corners[eye][1] = Vector3f(w, -h, farDistance);
            corners[eye][2] = Vector3f(w, h, farDistance);
            corners[eye][3] = Vector3f(-w, h, farDistance);
        }
        else
        {
            // Negates view-space z so that points ahead of the camera come out positive, matching
            // the +farDistance corners of the stereo branch.
            Matrix4x4f flip = Matrix4x4f::identity;
            flip.Get(2, 2) = -1.0f;
            const Matrix4x4f toView = flip * camera.GetWorldToCameraMatrix();
            // The corner order must match positions and uvs in the draw loop, because entry v of
            // all three arrays describes the same vertex.
            const float points[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int i = 0; i < 4; ++i)
                corners[eye][i] = toView.MultiplyPoint3(
                    camera.ViewportToWorldPoint(Vector3f(points[i][0], points[i][1], farDistance)));
        }
        Matrix4x4f ortho;
        // Maps the unit square onto the whole target, which is why the quad's positions run from 0
        // to 1. It replaces the matrix loaded earlier for each eye used.
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        device.SetStereoMatrix(eye, kStereoMatrixProjection, ortho);
        device.SetStereoMatrix(eye, kStereoMatrixView, Matrix4x4f::identity);
    }
    device.SetWorldMatrix(Matrix4x4f::identity);
    if (channels != -1)
    {
        // Mode 1 draws once per eye, each with its half of the u range: 0 to 0.5 for the first,
        // 0.5 to 1 for the second. Other modes draw a single quad.
        const int passes = stereoMode == 1 ? 2 : 1;
        const int32_t savedEye = device.GetStereoActiveEye();
        for (int j = 0; j < passes; ++j)
        {
            float u0 = 0.0f, du = 1.0f;
            if (stereoMode == 1)
            {
                device.SetStereoActiveEye(1 << j);
                u0 = float(j) * 0.5f;
                du = 0.5f;
            }
            const Vector3f* eyeCorners = corners[stereoMode == 1 ? j : 0];
            const float positions[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const float uvs[4][2] = {{u0, 0}, {u0 + du, 0}, {u0 + du, 1}, {u0, 1}};
            device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
            for (int v = 0; v < 4; ++v)
            {
                device.ImmediateTexCoord(0, uvs[v][0], uvs[v][1], 0.0f);
                // The far-plane corner is interpolated over the quad, giving each pixel its
                // view-space position on the far plane.
                device.ImmediateTexCoord(1, eyeCorners[v].x, eyeCorners[v].y, eyeCorners[v].z);
                // Here one quad serves both eyes, so the second eye's corners travel in an extra
                // texture coordinate.
                if (stereoMode == 2 || stereoMode == 3)
                    device.ImmediateTexCoord(2, corners[1][v].x, corners[1][v].y, corners[1][v].z);
                device.ImmediateVertex(positions[v][0], positions[v][1], 0.1f);
            }
            device.ImmediateEnd();
        }
        if (stereoMode == 1)
            device.SetStereoActiveEye(savedEye);
    }
    device.PopStereoState();
    // Only now is the map free to return to the pool, since the draw above sampled it.
    if (!stereo)
        ReleaseShadowMap(shadowMap);

    // The receivers' set: they read the finished mask, not the map. It must be in place before the
    // after-mask buffers run, and it stays in the context for the caller.
    SetKeyword(context, kLightKeywordShadowsSoft, shadowType == kShadowSoft);
    SetKeyword(context, kLightKeywordShadowsSplitSpheres, splitSpheres);
    SetKeyword(context, kLightKeywordShadowsDepth, false);
    SetKeyword(context, kLightKeywordShadowsCube, false);
    SetKeyword(context, kLightKeywordShadowsScreen, true);
    light.GetEvents().ExecuteCommandBuffers(kLightEventAfterScreenspaceMask, 0xFFFFFFFFu, context, &noNodes, kMarkers,
        light.m_LightInstanceID);
    device.EndDebugGroup("Shadows.CollectShadows");
    s_CollectShadowsMarker.End();
    return target;
}
