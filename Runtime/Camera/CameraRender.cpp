// A camera's cull request and its render: the script callbacks around them, the
// device set-up and built-in values for the camera, the clear, the render-loop
// entry and the device-state save and restore of a manual render.
#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ScreenSpaceShadows.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Culling/CullingGroup.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Logging/LogAssert.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"

namespace
{
// The game-object half of the camera callbacks, sent through SendToGameObject to the components
// beside the camera. RunPreCullCallbacks and StandaloneRender send the message first and fire the
// static script event of the same name second, so a camera's own scripts act before listeners that
// watch every camera.
MessageIdentifier kOnPreCull("OnPreCull", MessageIdentifier::kSendToScriptsDontSendToDisabled);
MessageIdentifier kOnPostRender("OnPostRender", MessageIdentifier::kSendToScriptsDontSendToDisabled);
MessageIdentifier kOnPreRender("OnPreRender", MessageIdentifier::kSendToScriptsDontSendToDisabled);

// The script side's static camera events (Camera.onPreCull and the others);
// before the script runtime has loaded there is nobody to tell.
template<class Slot>
void FireScriptCameraEvent(Slot CoreScriptingClasses::*method, Camera& camera)
{
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr || classes->*method == nullptr)
        return;
    InvokeScriptingClassesMethod<void>(classes->*method, nullptr, nullptr, ScriptingWrapperFor(&camera));
}

// The hide-flag bit the camera carries while its OnPreRender callbacks run. StandaloneRender takes
// it off afterwards only if the camera did not carry it before, so a bit set by somebody else
// survives the render.
const int kHideFlagsDuringRender = 64;

void SendToGameObject(Camera& camera, const MessageIdentifier& message)
{
    if (GameObject* go = camera.GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessageAny(message, data);
    }
}

// For error messages only, where a camera without a game object is given an empty name instead of
// being dereferenced.
const char* NameOf(const Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->GetName() : "";
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    // A name that is no built-in matrix is ignored without a message, and the range test keeps an
    // index of another kind from writing past the matrix array.
    if (!GetBuiltinMatrixPropertyIndex(name, index) || index < 0
        || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    values.matrices[index] = value;
    // Writing the value alone is not enough: the flag marks the block as changed for whoever
    // passes it on to the shaders.
    values.dirty = 1;
}

// Frames the device begins here are ended when the scope closes.
struct DeviceFrameScope
{
    GfxDevice* device = nullptr;
    bool begun = false;
    explicit DeviceFrameScope(bool enabled)
    {
        if (!enabled || !HasMainGfxDevice())
            return;
        device = &MainGfxDevice();
        // Scopes can nest: Render opens one and StandaloneRender opens another inside it. The
        // inner one finds the frame running, leaves begun false, and so does not end the frame its
        // caller still draws in.
        if (!device->GetFrameStats().insideFrame)
        {
            device->BeginFrame();
            begun = true;
        }
    }
    ~DeviceFrameScope()
    {
        if (begun)
            device->EndFrame();
    }
};
}

// Before every camera render: lights changed since the last one reach their
// shared data, and moved renderers their bounds.
static void RunPreRenderUpdate()
{
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedLights();
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
    {
        RendererUpdateContext context;
        context.scene = GetRendererScenePtr();
        updates->UpdateAll(context);
    }
    // Proxy volumes follow the renderers just moved, before the cull reads them.
    if (LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager())
        volumes->Update();
}

// Tested before the cull and several times during a render, because callbacks may change the lens
// or viewport in between. Normalized viewports that only partly overlap the 0 to 1 square are
// accepted: x = -0.5 with width 0.6 reaches 0.1 and passes, while width 0.5 ends at 0 and fails.
bool Camera::IsValidToRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    if (v.width <= 1e-5f || v.height <= 1e-5f)
        return false;
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f)
        return false;
    if (m_FarClip <= m_NearClip)
        return false;
    // An orthographic camera may have a near plane at or behind its position, so only its size is
    // tested. A perspective one divides by the near distance, which therefore has to be positive.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 1e-6f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 1e-6f;
}

// The cull of a manual render. kCullForce lets it go on for a disabled camera or an inactive game
// object, which RunPreCullCallbacks would otherwise refuse. The tag is looked up only with a
// replacement shader, so replacementTag may be null without one.
bool Camera::Cull(CullResults& results, Shader* replacementShader, const char* replacementTag)
{
    const int32_t tagID = replacementShader != nullptr ? ShaderTags::GetTagID(replacementTag) : 0;
    return CustomCull(results,
        kCullForce | kCullLights | kCullReflectionProbes | (m_OcclusionCulling ? uint32_t(kCullOcclusion) : 0u), true,
        replacementShader, tagID);
}

// Unlike Cull, this does not add kCullForce: unless extraFlags brings it, a disabled camera still
// gets its pre-cull callbacks but the cull then returns false. No replacement shader is passed, so
// the camera's own one applies if it has one.
bool Camera::CullWithFlags(CullResults& results, uint32_t extraFlags)
{
    return CustomCull(results,
        extraFlags | kCullLights | kCullReflectionProbes | (m_OcclusionCulling ? uint32_t(kCullOcclusion) : 0u), true);
}

bool Camera::RunPreCullCallbacks(uint32_t flags)
{
    RenderManager* manager = GetRenderManagerPtr();
    // Remembered because a callback may render another camera and leave that one current. The
    // camera and its stack are put back together below, so that the rest of the cull runs under
    // the state its caller had set up.
    Camera* previousCamera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    CameraStackRenderingState* previousStack = manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
    SendToGameObject(*this, kOnPreCull);
    FireScriptCameraEvent(&CoreScriptingClasses::Camera_FireOnPreCull, *this);
    GameObject* go = GetGameObjectPtr();
    // Asked after the callbacks and not before them, since OnPreCull may itself disable the camera
    // or deactivate its game object. With kCullForce the answer does not matter and the cull goes
    // on.
    if ((go == nullptr || !go->IsActiveInHierarchy() || !GetEnabled()) && (flags & kCullForce) == 0)
        return false;
    if (manager != nullptr && manager->GetCurrentCamera() != previousCamera)
        manager->SetCurrentCamera(previousCamera, previousStack);
    return true;
}

// Fills results in a fixed order: script callbacks, culling parameters, culling groups, renderer
// lists, LOD data, replacement shader, shadow data, and then the scene cull that reads all of
// these. isCulled is set only at the end, and StandaloneRender draws nothing from results that
// lack it, so each early return of false also prevents a later draw.
bool Camera::CustomCull(CullResults& results, uint32_t flags, bool runCallbacks, Shader* replacementShader,
    int32_t replacementTagID)
{
    if (m_IsCulling)
    {
        ErrorStringObject(FormatText("Recursive culling with the same camera is not possible for camera with name '%s'.",
            NameOf(*this)), this);
        return false;
    }
    if (!IsValidToRender())
        return false;
    // Marked before "OnPreCull": a script culling its own camera from it is refused
    // once instead of recursing without end.
    m_IsCulling = true;
    if (runCallbacks && !RunPreCullCallbacks(flags))
    {
        m_IsCulling = false;
        return false;
    }
    // Read after the callbacks, so that a rendering path changed in OnPreCull already counts for
    // this cull.
    const int32_t renderingPath = GetRenderingPath();
    PrepareCullingParameters(flags, renderingPath, results);
    ScriptableCullingParameters& cameraParameters = results.cameraCullingParameters;
    GetCullingParameters(*this, false, cameraParameters);
    if (CullingGroupManager* groups = GetCullingGroupManagerPtr())
        groups->CullAndSendEvents(results.parameters, cameraParameters.cameraInstanceID, results.occlusionCullingFence);

    RendererScene* scene = GetRendererScenePtr();
    if (scene != nullptr)
    {
        // Renderers added or removed by callbacks during the pass wait for the unlock.
        scene->SetLocked(true);
        // Intermediate renderers are kept per camera instance ID and join the scene's own
        // renderers in the lists. Render clears them only after drawing, because the cull results
        // refer to them until then.
        IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr();
        IntermediateRenderers* own =
            intermediate != nullptr ? &intermediate->GetIntermediateRenderers(GetInstanceID()) : nullptr;
        results.PrepareRendererLists(*scene, own);
    }
    results.PrepareLODData(GetInstanceID());
    SceneCullingParameters& params = results.parameters;

    // A shader given by the caller wins over the one set on the camera, and with neither the entry
    // is reset. This has to be settled before the shadow set-up below, which takes the shader and
    // tag from here, and StandaloneRender later reads it to decide on flares.
    if (replacementShader != nullptr)
        results.replacementShader = ReplacementShaderPass{replacementShader, replacementTagID};
    else if (Shader* own = GetReplacementShader())
        results.replacementShader = ReplacementShaderPass{own, ShaderTags::GetTagID(m_ReplacementTag.c_str())};
    else
        results.replacementShader = ReplacementShaderPass();

    if (params.cullLights)
    {
        // Results that are culled again keep the shadow data they already have, so it is allocated
        // once per CullResults and refilled by each cull.
        if (results.shadowCullingCamera == nullptr)
            results.shadowCullingCamera = SEDGE_NEW(ShadowCullData, kMemTempJobAlloc)();
        ShadowCullData* shadow = results.shadowCullingCamera;
        const QualitySettings* quality = GetQualitySettingsIfLoaded();
        const int32_t useCullSphere = quality != nullptr ? quality->GetCurrent().shadowProjection : 0;
        // Shadows reach no farther than the camera sees: with a far plane of 1000 and a shadow
        // distance of 150 the limit is 150, with a far plane of 50 it is 50.
        SetupShadowCullData(cameraParameters, results.replacementShader.shader, results.replacementShader.tagID, &params,
            useCullSphere, *shadow, std::min(m_FarClip, GetCurrentShadowDistance()));
    }
    CullScene(results);
    if (scene != nullptr)
        scene->SetLocked(false);
    results.isCulled = 1;
    m_IsCulling = false;
    return true;
}

// Starts from the camera's geometry and then sets the request switches from the flags. Each switch
// is written whether its flag is set or not, so results used for an earlier cull carry no old
// setting over.
void Camera::PrepareCullingParameters(uint32_t flags, int32_t renderingPath, CullResults& results)
{
    const void* occlusionData = nullptr;  // no occlusion-culling module
    results.PrepareOcclusionCulling(occlusionData);
    CalculateCullingParameters(results.parameters);
    SceneCullingParameters& params = results.parameters;
    // The parameters point into the same CullResults that holds them, so the object has to stay at
    // its address for as long as the cull uses them.
    params.output = &results.sceneCulling;
    params.cullRequestValue0 = 0;
    params.cullRequestValue1 = 0;
    params.occlusionData = occlusionData;
    params.cullLights = (flags & kCullLights) != 0 ? 1 : 0;
    params.cullReflectionProbes = (flags & kCullReflectionProbes) != 0 ? 1 : 0;
    params.stereo = (flags & kCullStereo) != 0 ? 1 : 0;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const LightmapSettings* lightmaps = GetLightmapSettings();
    // Set only when the lightmap settings use a shadowmask and the current quality level has
    // shadowmaskMode 0. If either settings object is not loaded the flag stays 0.
    params.lightmapFlag = lightmaps != nullptr && lightmaps->GetUseShadowmask() && quality != nullptr
            && quality->GetCurrent().shadowmaskMode == 0
        ? 1
        : 0;
    params.renderingPath = renderingPath;
    params.wantCasterBounds = 0;
    params.perObjectCullingWanted = 1;
    results.sceneCulling.useOcclusionCulling = 0;
}

// Turns the camera into culling planes, LOD inputs and per-layer distances. A camera without a
// transform culls from the origin. The LOD data takes the pixel height of the camera, because the
// size of an object on screen depends on it as well as on the field of view.
void Camera::CalculateCullingParameters(SceneCullingParameters& params) const
{
    params.cullingMatrix = GetCullingMatrix();
    GameObject* go = GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    params.position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Plane planes[6];
    float farOffset = 0.0f;
    CalculateCullingPlanes(planes, params.cullingMatrix, farOffset, false, m_FarClip);

    LODParameters lod;
    lod.isOrthographic = m_Orthographic ? 1 : 0;
    lod.cameraPosition = params.position;
    lod.fieldOfView = GetFieldOfView();
    lod.orthoSize = m_OrthographicSize;
    lod.cameraPixelHeight = int32_t(GetPixelRect(false, true).height);
    params.SetCullingPlanes(lod, int32_t(m_CullingMask), GetSceneCullingMask(), planes, 6);

    // In spherical mode the distances go over as they are, zeros included. In planar mode a zero
    // becomes the far clip, because there each value is added to a shared plane offset. With a far
    // clip of 1000, a layer at 0 ends at 1000 and a layer at 50 ends at 50.
    if (m_LayerCullSpherical)
    {
        for (int i = 0; i < kLayerCount; ++i)
            params.layerCullDistances[i] = m_LayerCullDistances[i];
        params.layerCullMode = kLayerCullSpherical;
    }
    else
    {
        // Each layer's far plane is the camera's far plane moved to the layer's
        // distance (the far plane itself for 0).
        for (int i = 0; i < kLayerCount; ++i)
            params.layerCullDistances[i] = m_LayerCullDistances[i] != 0.0f ? m_LayerCullDistances[i] : m_FarClip;
        params.layerCullPlaneNormal = planes[5].normal;
        params.layerCullPlaneOffset = farOffset;
        params.layerCullMode = kLayerCullPlanar;
    }
}

// Gives the six frustum planes and farOffset, the far plane's distance term without the far
// distance itself. Both branches keep planes[5].distance equal to farOffset + farDistance, so the
// caller gets a nearer parallel plane for a layer by adding that layer's distance to farOffset.
void Camera::CalculateCullingPlanes(Plane planes[6], const Matrix4x4f& matrix, float& farOffset, bool keepMatrixPlanes,
    float farDistance) const
{
    ExtractProjectionPlanes(matrix, planes);
    // With a view matrix set by hand the planes extracted from the culling matrix stand, since the
    // transform may have nothing to do with what the camera sees.
    if (!m_ImplicitWorldToCameraMatrix && !keepMatrixPlanes)
    {
        farOffset = planes[5].distance - farDistance;
        return;
    }
    // The camera looks along its negative z axis, so -z points into the view. For a camera at the
    // origin with near 1 and far 100, a point at depth 5 gives 5 - 1 = 4 on the near plane and 100
    // - 5 = 95 on the far plane, both positive and so inside. An axis too short to normalise
    // becomes zero.
    Vector3f z = GetCameraToWorldMatrix().GetAxisZ();
    const float length = Magnitude(z);
    z = length > 1e-5f ? z / length : Vector3f(0.0f, 0.0f, 0.0f);
    GameObject* go = GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    planes[4] = Plane(-z, Dot(p, z) - m_NearClip);
    planes[5] = Plane(z, -Dot(p, z) + farDistance);
    farOffset = -Dot(p, z);
}

// A snapshot of the view for one render. The position comes from the camera-to-world matrix and
// not from the transform, so that it goes with the view matrix used for drawing.
Camera::RenderMatrices Camera::GetRenderMatrices() const
{
    RenderMatrices matrices;
    matrices.worldToCamera = GetWorldToCameraMatrix();
    matrices.projection = GetProjectionMatrix();
    matrices.position = GetCameraToWorldMatrix().GetPosition();
    // No VR device drives the eye separation.
    matrices.stereoSeparation = m_StereoSeparation;
    return matrices;
}

Camera::DefaultPerformRenderFunction& Camera::DefaultPerformRenderFunction::Instance()
{
    // Created at first use and never deleted, so the reference stays usable until the process
    // ends, whatever order static objects are destroyed in.
    static DefaultPerformRenderFunction* s_Instance = new DefaultPerformRenderFunction();
    return *s_Instance;
}

void Camera::DefaultPerformRenderFunction::Perform(Camera* camera, CullResults* results)
{
    if (camera == nullptr || results == nullptr)
        return;
    SharedRendererScene* shared = results->GetOrCreateSharedRendererScene();
    RunCameraRenderLoop(*camera, camera->GetRenderingPath(), shared->renderNodeQueue, &results->activeLights,
        &results->perObjectLights, results);
}

// Takes the matrices once and hands StandaloneRender a pointer to this local copy, so the pointer
// must not be kept after the call. The drawing itself is the default render loop, with no extra
// callbacks after the flares or the image effects.
void Camera::DefaultPerformEyeRenderFunction::Perform(Camera* camera, CullResults* results, uint32_t flags)
{
    if (camera == nullptr || results == nullptr)
        return;
    const RenderMatrices matrices = camera->GetRenderMatrices();
    camera->StandaloneRender(*results, &matrices, flags, &DefaultPerformRenderFunction::Instance(), nullptr, nullptr);
}

namespace
{
// Without a lens flare module a camera's flare layer draws nothing.
Camera::LensFlareDrawFunction s_DrawLensFlares = nullptr;

// The first flare layer on the game object decides. If it is disabled the answer is false, even
// when a second, enabled one follows.
bool HasEnabledFlareLayer(Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    if (go == nullptr)
        return false;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Sedge::Component* component = go->GetComponentPtrAtIndex(i);
        if (component != nullptr && component->GetTypeRecord()->classID == kClassFlareLayer)
            return static_cast<Behaviour*>(component)->GetEnabled();
    }
    return false;
}
}

// One function serves all cameras. Null turns flare drawing off, while the other steps of
// RenderFlares still run.
void Camera::SetLensFlareDrawFunction(LensFlareDrawFunction function)
{
    s_DrawLensFlares = function;
}

namespace
{
Camera::PostRenderCallback s_RenderedHook = nullptr;
}

void Camera::SetRenderedHook(PostRenderCallback hook)
{
    s_RenderedHook = hook;
}

// Runs after the scene is drawn and before the image effects, so what is drawn here passes through
// those effects. The order is flares, the caller's callback, then the OnRenderObject callbacks,
// and the last two do not depend on a flare layer being there.
void Camera::RenderFlares(PostRenderCallback afterFlares)
{
    if (s_DrawLensFlares != nullptr && HasEnabledFlareLayer(*this))
        s_DrawLensFlares(*this, GetWorldToCameraMatrix());
    if (afterFlares != nullptr)
        afterFlares(*this);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->InvokeOnRenderObject();
}

namespace
{
NativeProfilerMarker s_GUILayerMarker(0, "Camera.GUILayer", 8);
}

void Camera::RenderGUILayer()
{
    GameObject* go = GetGameObjectPtr();
    GUILayer* layer = go != nullptr ? go->QueryComponent<GUILayer>() : nullptr;
    if (layer == nullptr || !layer->GetEnabled() || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    s_GUILayerMarker.Begin();
    device.BeginDebugGroup("Camera.GUILayer");
    layer->RenderGUILayer(m_CullingMask, *GlobalShaderPassContext, GetPixelRect(true, true));
    device.EndDebugGroup("Camera.GUILayer");
    s_GUILayerMarker.End();
}

// Draws results that were culled beforehand. The callbacks come first, then the light and renderer
// updates, the depth textures, the camera set-up, the render loop and the closing steps. Whatever
// callbacks can change, such as target, matrices and lens, is read again after them.
void Camera::StandaloneRender(CullResults& results, const RenderMatrices* matrices, uint32_t flags,
    PerformRenderFunction* perform, PostRenderCallback afterFlares, PostRenderCallback afterEffects)
{
    if (!IsValidToRender() || !results.isCulled)
        return;
    // A callback that renders the same camera again would overwrite its current target and
    // temporary textures halfway through, so the inner call is refused with an error and the outer
    // render goes on.
    if (m_IsRendering)
    {
        ErrorStringObject(FormatText("Attempting to render from camera '%s' that is currently being used to render. "
            "Create a copy of the camera (Camera.CopyFrom) if you wish to do this.", NameOf(*this)), this);
        return;
    }
    DeviceFrameScope frame(true);
    m_IsRendering = true;
    GetGlobalCallbacks().beforeCameraRender.Invoke(*this);

    const bool scriptCallbacks = (flags & kRenderSkipScriptCallbacks) == 0;
    if (scriptCallbacks)
    {
        const int hideFlags = GetHideFlags();
        const bool hadFlag = (hideFlags & kHideFlagsDuringRender) != 0;
        // Renderers enabled or disabled by the callbacks join or leave the scene
        // once the camera's render has ended.
        RendererScene* scene = GetRendererScenePtr();
        if (scene != nullptr)
            scene->SetLocked(true);
        SetHideFlags(hideFlags | kHideFlagsDuringRender);
        // OnPreRender may give the camera another target. Only a real change is bound again, which
        // saves a target switch in the usual case.
        RenderTexture* target = m_CurrentTargetTexture;
        SendToGameObject(*this, kOnPreRender);
        FireScriptCameraEvent(&CoreScriptingClasses::Camera_FireOnPreRender, *this);
        if (m_CurrentTargetTexture != target)
            ApplyTargetAndViewport();
        if (!hadFlag)
            SetHideFlags(GetHideFlags() & ~kHideFlagsDuringRender);
        if (scene != nullptr)
            scene->SetLocked(false);
    }
    // The callbacks may have changed the lens or the viewport since the first test. Stopping here
    // comes before any depth texture is taken, and m_IsRendering is cleared so that the camera can
    // render again later.
    if (!IsValidToRender())
    {
        ErrorStringObject(FormatText("After executing OnPreRender callback, Camera '%s' is no longer valid to use for "
            "rendering.", NameOf(*this)), this);
        m_IsRendering = false;
        return;
    }
    {
        CameraCullingInfo info;
        CameraCullingInfo::FromCamera(info, *this, GetWorldToCameraMatrix());
        InvokeVisibleRendererCallbacks(results.visibleRenderersByType, info);
    }
    // The cull's jobs (the shadow casters' among them) still read the renderers' bounds,
    // which the update rewrites for the renderers the callbacks moved.
    results.CompleteAllJobs();
    RunPreRenderUpdate();

    m_CurrentTargetTexture = GetTargetTexture();
    // Created before per-object culling is scheduled and before the depth passes, which both work
    // on the shared scene's nodes. Later calls in this render return the same scene.
    results.GetOrCreateSharedRendererScene();
    if (results.parameters.cullLights && results.parameters.perObjectCullingWanted)
        results.SchedulePerObjectCulling(GetRenderingPath());
    RenderManager* manager = GetRenderManagerPtr();
    // Inside a camera stack the stack decides where the image goes, for instance into an
    // intermediate texture for image effects, so its target replaces the camera's own.
    if (manager != nullptr)
        if (CameraStackRenderingState* stack = manager->GetCurrentRenderStack())
            m_CurrentTargetTexture = stack->GetCurrentTarget();
    RenderMatrices ownMatrices;
    // Taken after the callbacks, so a camera moved in OnPreRender renders from its new place.
    // ownMatrices is declared outside the block because the pointer is used down to SetupRender.
    if (matrices == nullptr)
    {
        ownMatrices = GetRenderMatrices();
        matrices = &ownMatrices;
    }
    PrepareDepthTextures(results, flags);
    if ((GlobalShaderPassContext->flags & kPassFlagOmniDirectionalStereo) != 0)
    {
        UpdateODSWorldTexture(results, flags);
        const int32_t renderer = HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : 0;
        if (renderer == 8 || renderer == 11 || renderer == 17)
            ApplyTargetAndViewport();
    }
    // Read a second time because the depth passes can go through ApplyTargetAndViewport, which may
    // replace m_CurrentTargetTexture with the texture behind the camera's target buffers.
    if (manager != nullptr)
        if (CameraStackRenderingState* stack = manager->GetCurrentRenderStack())
            m_CurrentTargetTexture = stack->GetCurrentTarget();
    SetupRender(*matrices, flags);

    if (IsValidToRender())
    {
        if (perform != nullptr)
            perform->Perform(this, &results);
        if (scriptCallbacks)
        {
            SendToGameObject(*this, kOnPostRender);
            FireScriptCameraEvent(&CoreScriptingClasses::Camera_FireOnPostRender, *this);
        }
        if (HasMainGfxDevice())
            MainGfxDevice().SetInvertCulling(false);
    }
    // OnPostRender may have disabled the camera. Then flares, image effects, GUI layer and the
    // last camera event are left out, unless the caller passed kRenderForce.
    const bool finalSteps = (flags & kRenderForce) != 0 || GetEnabled();
    if (finalSteps)
    {
        // A replacement shader shows the scene in its own way, so flares are skipped. The
        // afterFlares callback and OnRenderObject are part of RenderFlares and are skipped with
        // them.
        if (results.replacementShader.shader == nullptr)
            RenderFlares(afterFlares);
        RenderImageEffectsWithEvents(*this, false);
        if (afterEffects != nullptr)
            afterEffects(*this);
    }
    if (!m_StereoToTarget)
        m_CurrentTargetTexture = GetTargetTexture();
    // Cleared before the GUI layer, the last event and the rendered hook, so from here on
    // StandaloneRender no longer refuses this camera.
    m_IsRendering = false;
    if (finalSteps)
    {
        if (scriptCallbacks)
            RenderGUILayer();
        ExecuteCameraEvent(*this, kCameraEventAfterEverything, results.GetOrCreateSharedRendererScene()->renderNodeQueue);
        if (s_RenderedHook != nullptr)
            s_RenderedHook(*this);
    }
    // Jobs may still be working on the cull results, which Render destroys soon after this
    // returns, so they are waited for here. The depth textures go back only once all commands of
    // this camera that read them have been issued.
    results.CompleteAllJobs();
    ReleaseTemporaryTextures();
}

// The manual render: cull and draw at once, outside the regular camera order, then put the device
// back as it was. A call for a camera already inside Render returns without a message, which ends
// the recursion when a script calls Render from its own callbacks.
void Camera::Render(uint32_t flags, Shader* replacementShader, const char* replacementTag, PerformRenderFunction& perform)
{
    if (m_IsCustomRender)
        return;
    m_IsCustomRender = true;
    // Ahead of the cull, so that it sees the present bounds of moved renderers and the present
    // data of changed lights. StandaloneRender repeats the update for what the callbacks move in
    // between.
    RunPreRenderUpdate();
    if (m_CameraType != kCameraTypePreview)
        GetGlobalCallbacks().beforeCameraRender.Invoke(*this);
    DeviceState state;
    const bool keepState = (flags & kRenderKeepDeviceState) != 0;
    // Has to come before the stack scope below, because it records the current camera and render
    // stack that RestoreDeviceState puts back.
    if (!keepState)
        SaveDeviceState(state);
    {
        // The objects in this block end in reverse order: the cull results first, then the device
        // frame, then the camera stack. All of them are gone before the device state is restored.
        CameraStackRenderingScope stack(*this);
        if (m_ImplicitAspect)
            ResetAspect();
        DeviceFrameScope frame(true);
        if (frame.device != nullptr && !frame.device->IsValidState())
        {
            m_IsCustomRender = false;
            return;
        }
        UpdateVelocity();
        CullResults results;
        // The return value is not needed: a refused cull leaves isCulled unset, and
        // StandaloneRender then returns before it fires a callback or draws.
        Cull(results, replacementShader, replacementTag);
        const uint32_t renderFlags = flags | (replacementShader != nullptr ? 65u : 1u);
        StandaloneRender(results, nullptr, renderFlags, &perform, nullptr, nullptr);
        if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
            intermediate->ClearIntermediateRenderers(GetInstanceID(), 0);
    }
    if (!keepState)
        RestoreDeviceState(state);
    m_IsCustomRender = false;
}

// Loads the camera into the device: colour-space writing, matrices, shader values and billboard
// parameters. The target and viewport change only with kRenderSetViewport, so the depth passes can
// call this with their own texture bound. GetClearColor may read the sRGB write state set here, so
// a clear belongs after it.
void Camera::SetupRender(const RenderMatrices& matrices, uint32_t flags)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    m_UsingFloatTarget = m_CurrentTargetTexture != nullptr && IsFloatFormat(m_CurrentTargetTexture->GetGraphicsFormat());
    device.SetSRGBWrite(GetActiveColorSpace() == 1);
    if ((flags & kRenderSetViewport) != 0)
        ApplyTargetAndViewport();
    device.SetProjectionMatrix(matrices.projection);
    device.SetViewMatrix(matrices.worldToCamera);
    SetCameraShaderProps(matrices);
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    SetBillboardShaderParams(GlobalShaderPassContext->keywords, device.GetBuiltinParamValuesForWrite(),
        quality != nullptr && !quality->GetLevels().empty() && quality->GetCurrent().billboardsFaceCameraPosition,
        matrices.worldToCamera, matrices.position);
}

// Binds the target texture, or else the camera's colour and depth buffers, with the back buffer
// filling in for a null first colour or a null depth. It can change m_CurrentTargetTexture:
// buffers that come from a render texture make that texture the current target.
void Camera::ApplyTargetAndViewport()
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    if (m_CurrentTargetTexture != nullptr)
    {
        RenderTexture::SetActive(m_CurrentTargetTexture, 0, -1, 0, 0);
    }
    else
    {
        RenderSurfaceBase* colors[kMaxColorTargets];
        const int32_t count = std::max(m_TargetColorBufferCount, int32_t(1));
        for (int i = 0; i < count; ++i)
            colors[i] = m_TargetColorBuffer[i];
        if (colors[0] == nullptr)
            colors[0] = device.GetBackBufferColorSurface();
        RenderSurfaceBase* depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer
                                                                  : device.GetBackBufferDepthSurface();
        if (m_TargetBuffersOriginatingRT[0] != nullptr)
            m_CurrentTargetTexture = m_TargetBuffersOriginatingRT[0];
        RenderTexture::SetActive(count, colors, depth, m_TargetBuffersOriginatingRT, 0, -1, 0, 0);
    }
    Rectf rect = GetPixelRect(false, true);
    // A target that is neither the camera's texture nor the one behind its buffers is an
    // intermediate one, such as a stack's. It is filled completely, because the camera's pixel
    // rectangle refers to the final target. ClearCamera picks its rectangle by the same test, and
    // the two have to agree.
    if (m_CurrentTargetTexture != nullptr && m_CurrentTargetTexture != GetTargetTexture()
        && m_CurrentTargetTexture != m_TargetBuffersOriginatingRT[0])
        rect = Rectf(0.0f, 0.0f, float(m_CurrentTargetTexture->GetDataWidth()),
            float(m_CurrentTargetTexture->GetDataHeight()));
    device.SetViewport(RoundRectToInt(rect));
}

void Camera::SetCameraShaderProps(const RenderMatrices& matrices)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    const Vector3f position = matrices.position;
    SetBuiltinVector(device, "_WorldSpaceCameraPos", Vector4f(position.x, position.y, position.z, 0.0f));
    // The view matrix looks along negative z, while these two shader matrices count depth as
    // positive: a point 5 units ahead has z = -5 in the view matrix and 5 after the flip. The
    // inverse is taken from the flipped matrix, so the pair still cancels out.
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f worldToCamera = flip * matrices.worldToCamera;
    Matrix4x4f cameraToWorld;
    worldToCamera.InvertAffine(cameraToWorld);
    SetBuiltinMatrix(device, "sedge_WorldToCamera", worldToCamera);
    SetBuiltinMatrix(device, "sedge_CameraToWorld", cameraToWorld);
    // Planar reflections read the camera's rotation with y mirrored.
    Matrix4x4f reflection = worldToCamera;
    reflection.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    Matrix4x4f mirrorY;
    mirrorY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    GlobalShaderPassContext->properties.SetMatrix(FastPropertyName("_Reflection"), reflection * mirrorY, 0);
    const float nearPlane = GetProjectionNear();
    const float farPlane = GetProjectionFar();
    // x tells shaders whether the projection is upside down on this device. A far distance of 0
    // gives 1 in the last component instead of a division by zero.
    SetBuiltinVector(device, "_ProjectionParams", Vector4f(device.GetInvertProjection() ? -1.0f : 1.0f, nearPlane,
        farPlane, farPlane != 0.0f ? 1.0f / farPlane : 1.0f));
    const Rectf rect = GetPixelRect(true, true);
    const float w = rect.width, h = rect.height;
    // The last two components are one plus the size of a pixel: a width of 1920 gives 1 + 1/1920,
    // so a shader gets the pixel size by subtracting 1. An empty rectangle gives plain 1.
    SetBuiltinVector(device, "_ScreenParams", Vector4f(w, h, w != 0.0f ? 1.0f + 1.0f / w : 1.0f,
        h != 0.0f ? 1.0f + 1.0f / h : 1.0f));
    // Lets shaders linearise depth: 1 / (x * d + y) is the fraction of the far distance, and 1 /
    // (z * d + w) the distance itself. With near 1, far 100 and reversed depth the vector is 99,
    // 1, 0.99, 0.01, so d = 1 yields 0.01 and 1, and d = 0 yields 1 and 100. Without reversal the
    // ends swap.
    const float r = nearPlane != 0.0f ? farPlane / nearPlane : 0.0f;
    const float invFar = farPlane != 0.0f ? 1.0f / farPlane : 0.0f;
    if (GetGraphicsCaps().usesReverseZ)
        SetBuiltinVector(device, "_ZBufferParams", Vector4f(r - 1.0f, 1.0f, (r - 1.0f) * invFar, invFar));
    else
        SetBuiltinVector(device, "_ZBufferParams", Vector4f(1.0f - r, r, (1.0f - r) * invFar, r * invFar));
    const Matrix4x4f& projection = matrices.projection;
    // Judged from the matrix and not from m_Orthographic, because the matrix in use may have been
    // supplied from outside. An orthographic projection leaves w at 1, so its last row is 0, 0, 0,
    // 1, while a perspective one ends in 0, 0, -1, 0.
    const bool orthographic = projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f
        && projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f;
    SetBuiltinVector(device, "sedge_OrthoParams", Vector4f(m_OrthographicSize * m_Aspect, m_OrthographicSize, 0.0f,
        orthographic ? 1.0f : 0.0f));
    Matrix4x4f inverseProjection;
    projection.InvertGeneral(inverseProjection);
    SetBuiltinMatrix(device, "sedge_CameraProjection", projection);
    SetBuiltinMatrix(device, "sedge_CameraInvProjection", inverseProjection);
}

ColorRGBAf Camera::GetClearColor() const
{
    ColorRGBAf color = m_BackGroundColor;
    bool linearise = false;
    if (HasMainGfxDevice())
    {
        const int32_t renderer = MainGfxDevice().GetRenderer();
        // Two renderers go by the project's colour space, the others by the device's present sRGB
        // write state. Either way the colour is converted only when linear values are wanted, and
        // alpha is left alone because it is not gamma encoded.
        linearise = (renderer == kGfxRendererOpenGLES3x || renderer == 16) ? GetActiveColorSpace() == 1
                                                                            : MainGfxDevice().GetSRGBWrite();
    }
    if (linearise)
    {
        color.r = GammaToLinearSpaceChannel(color.r);
        color.g = GammaToLinearSpaceChannel(color.g);
        color.b = GammaToLinearSpaceChannel(color.b);
    }
    return color;
}

void Camera::ClearCamera(bool colorOnly)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // A skybox camera clears to zero under the sky the render loop draws after the
    // opaque objects; without a skybox material it clears to its background colour.
    // Every device here needs its colour cleared, so the colour goes too.
    const uint32_t type = m_ClearFlags;
    const bool skybox = type == kSkybox && GetSkyboxMaterial() != nullptr;
    const ColorRGBAf color = skybox ? ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f) : GetClearColor();
    Rectf rect = GetPixelRect(false, true);
    if (m_CurrentTargetTexture != nullptr && m_CurrentTargetTexture != GetTargetTexture()
        && m_CurrentTargetTexture != m_TargetBuffersOriginatingRT[0])
        rect = Rectf(0.0f, 0.0f, float(m_CurrentTargetTexture->GetDataWidth()),
            float(m_CurrentTargetTexture->GetDataHeight()));
    uint32_t buffers = 0;
    // Flags other than these three clear nothing at all. With colorOnly a depth-only camera is
    // left with no buffers to clear, since masking by colour removes both depth and stencil.
    switch (type)
    {
    case kSkybox:
    case kSolidColor: buffers = kGfxClearAll; break;
    case kDepthOnly: buffers = kGfxClearDepth | kGfxClearStencil; break;
    default: return;
    }
    if (colorOnly)
        buffers &= kGfxClearColor;
    // A clear would otherwise cover the whole target, so the scissor keeps it inside the camera's
    // rectangle and spares what other cameras drew beside it. It is switched off again so that
    // later draws are not cut.
    device.SetScissorRect(RoundRectToInt(rect));
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    device.Clear(buffers, rgba, 1.0f, 0);
    device.DisableScissor();
}

void Camera::RenderSkybox()
{
    Material* material = GetSkyboxMaterial();
    if (m_ClearFlags != kSkybox || material == nullptr)
        return;
    // The two events need a node queue to run their command buffers with. The sky has no render
    // nodes, so an empty one is enough.
    RenderNodeQueue queue(kMemTempAlloc);
    ExecuteCameraEvent(*this, kCameraEventBeforeSkybox, queue);
    ::RenderSkybox(material, *this);
    ExecuteCameraEvent(*this, kCameraEventAfterSkybox, queue);
}

Material* Camera::GetSkyboxMaterial() const
{
    const RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

// Shadows need all of these at once: the build includes them, the hardware can draw them, and the
// current quality level enables them with a distance above 0. The empty-levels test comes before
// GetCurrent, which needs a level to return.
bool Camera::AreShadowsAvailable() const
{
    const BuildSettings* build = GetBuildSettings();
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (build == nullptr || !build->hasShadows || !GetGraphicsCaps().hasShadows || quality == nullptr
        || quality->GetLevels().empty())
        return false;
    const QualitySetting& level = quality->GetCurrent();
    return level.shadows != 0 && level.shadowDistance > 0.0f;
}

// The camera and the active texture are kept as instance IDs and not as pointers, because the
// render in between may run scripts that destroy them. An ID of 0 stands for none.
void Camera::SaveDeviceState(DeviceState& state) const
{
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        Camera* current = manager->GetCurrentCamera();
        state.currentCamera = current != nullptr ? current->GetInstanceID() : 0;
        state.renderStack = manager->GetCurrentRenderStack();
    }
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    state.viewport = device.GetViewport();
    state.scissorEnabled = device.IsScissorEnabled();
    state.scissor = device.GetScissorRect();
    RenderTexture* active = RenderTexture::GetActive();
    state.activeTexture = active != nullptr ? active->GetInstanceID() : 0;
    state.sRGBWrite = device.GetSRGBWrite();
    state.view = device.GetViewMatrix();
    state.world = device.GetWorldMatrix();
    state.projection = device.GetProjectionMatrix();
    const ShaderPropertySheet& properties = GlobalShaderPassContext->properties;
    const int depth = properties.FindPropertyIndex(FastPropertyName("_CameraDepthTexture"), kShaderPropTexture);
    // Whether the property existed is kept next to its value, so RestoreDeviceState writes back
    // only what was there and does not put an empty texture under a name nobody had set.
    state.hasDepthTexture = depth >= 0;
    if (depth >= 0)
        state.depthTexture = properties.GetTextureValue(depth);
    const int depthNormals =
        properties.FindPropertyIndex(FastPropertyName("_CameraDepthNormalsTexture"), kShaderPropTexture);
    state.hasDepthNormalsTexture = depthNormals >= 0;
    if (depthNormals >= 0)
        state.depthNormalsTexture = properties.GetTextureValue(depthNormals);
}

// The previous camera is set up first, which rewrites matrices, shader values and sRGB state. The
// saved device values follow and overwrite these, so the device ends with exactly what was
// recorded, even if something had changed it after that camera's own set-up.
void Camera::RestoreDeviceState(const DeviceState& state)
{
    RenderManager* manager = GetRenderManagerPtr();
    Camera* previous = nullptr;
    if (manager != nullptr)
    {
        // Looked up by ID and checked for its type, so a camera destroyed during the render comes
        // back as null and no stale pointer is used. The saved stack is set even then.
        Object* object = Object::IDToPointer(state.currentCamera);
        previous = object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
        manager->SetCurrentCamera(previous, state.renderStack);
        if (previous != nullptr)
            previous->SetupRender(0);
    }
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    Object* texture = Object::IDToPointer(state.activeTexture);
    RenderTexture::SetActive(texture != nullptr && texture->Is<RenderTexture>() ? static_cast<RenderTexture*>(texture)
                                                                                 : nullptr);
    device.SetSRGBWrite(state.sRGBWrite);
    device.SetViewport(state.viewport);
    if (state.scissorEnabled)
        device.SetScissorRect(state.scissor);
    else
        device.DisableScissor();
    device.SetProjectionMatrix(state.projection);
    device.SetViewMatrix(state.view);
    device.SetWorldMatrix(state.world);
    // The frustum planes depend on the matrices set just above, so they are refreshed after them.
    device.RefreshFrustumPlanes();
    ShaderPropertySheet& properties = GlobalShaderPassContext->properties;
    if (state.hasDepthTexture)
        properties.SetTextureValue(FastPropertyName("_CameraDepthTexture"), state.depthTexture);
    if (state.hasDepthNormalsTexture)
        properties.SetTextureValue(FastPropertyName("_CameraDepthNormalsTexture"), state.depthNormalsTexture);
}

namespace
{
// The effect chain calls the camera rendering now, which runs its own filter.
void RunCurrentCameraImageFilter(void* behaviour, RenderTexture* source, RenderTexture* destination)
{
    // The effect chain passes on only the behaviour, so the camera is found through the render
    // manager. If the current camera has no filter for that behaviour, RunImageFilter does
    // nothing.
    RenderManager* manager = GetRenderManagerPtr();
    if (Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr)
        camera->RunImageFilter(static_cast<Object*>(behaviour), source, destination);
}

ImageEffectEntry MakeImageEffectEntry(const ImageFilter& filter)
{
    ImageEffectEntry entry;
    entry.userData = filter.behaviour;
    entry.callback = &RunCurrentCameraImageFilter;
    entry.transformsToLDR = filter.transformsToLDR;
    entry.usesCommandBuffer = filter.usesCommandBuffer;
    entry.kind = filter.kind;
    // Effects of one kind run in the order of their components on the game object.
    entry.position = -1;
    if (filter.behaviour != nullptr && filter.behaviour->Is<Sedge::Component>())
        if (GameObject* go = static_cast<Sedge::Component*>(filter.behaviour)->GetGameObjectPtr())
            for (int i = 0; i < go->GetComponentCount(); ++i)
                if (go->GetComponentPtrAtIndex(i) == filter.behaviour)
                    entry.position = i;
    return entry;
}
} // namespace

// Filters are kept twice: in m_ImageFilters, where RunImageFilter finds the function to call, and
// as an entry in the render loop's effect list, which decides when it runs. Removing first leaves
// one filter per behaviour, so adding it again replaces its settings.
void Camera::AddImageFilter(const ImageFilter& filter)
{
    RemoveImageFilter(filter.behaviour);
    m_ImageFilters.push_back(filter);
    if (ImageEffectList* effects = GetCameraImageFilters(m_RenderLoop))
        effects->Add(MakeImageEffectEntry(filter));
}

void Camera::RemoveImageFilter(Object* behaviour)
{
    for (size_t i = 0; i < m_ImageFilters.size(); ++i)
    {
        if (m_ImageFilters[i].behaviour == behaviour)
        {
            // The entry for the effect list is built from the stored filter, so this has to happen
            // before the filter is erased below.
            if (ImageEffectList* effects = GetCameraImageFilters(m_RenderLoop))
                effects->Remove(MakeImageEffectEntry(m_ImageFilters[i]));
            m_ImageFilters.erase(m_ImageFilters.begin() + i);
            return;
        }
    }
}

void Camera::RunImageFilter(Object* behaviour, RenderTexture* source, RenderTexture* destination) const
{
    for (const ImageFilter& filter : m_ImageFilters)
        if (filter.behaviour == behaviour && filter.function != nullptr)
        {
            // Returning straight after the call matters: the function may add or remove filters,
            // and going on with the loop would then walk a changed vector.
            filter.function(behaviour, source, destination);
            return;
        }
}

bool Camera::HasCommandBufferImageFilters() const
{
    for (const ImageFilter& filter : m_ImageFilters)
        if (filter.usesCommandBuffer)
            return true;
    return false;
}

// Combines what the camera asks for with what its path requires, limited to the two kinds drawn
// here. On path 2 or 3 a camera asking only for depth-normals ends up with depth alone, while on
// other paths its request stands. Soft particles are reported separately and do not change the
// mode.
uint32_t Camera::GetDepthTexturesToRender(bool& softParticles) const
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    softParticles = !m_Orthographic && quality != nullptr && !quality->GetLevels().empty()
        && quality->GetCurrent().softParticles;
    uint32_t mode = m_DepthTextureMode;
    const int32_t path = GetRenderingPath();
    if (path == 2 || path == 3)
    {
        // The deferred paths need the depth texture and draw no depth-normals one.
        mode |= kDepthTextureDepth;
        mode &= ~uint32_t(kDepthTextureDepthNormals);
    }
    return mode & (kDepthTextureDepth | kDepthTextureDepthNormals);
}

// Runs before the main set-up, so the textures are ready for the shaders of the render loop.
// Screen-space shadows read the depth texture, so they add it even when the camera did not ask for
// one.
void Camera::PrepareDepthTextures(CullResults& results, uint32_t flags)
{
    bool softParticles = false;
    uint32_t mode = GetDepthTexturesToRender(softParticles);
    if (CameraNeedsDepthForScreenSpaceShadows(*this, results))
        mode |= kDepthTextureDepth;
    if (mode == 0 || !IsValidToRender())
        return;
    if ((mode & kDepthTextureDepth) != 0)
        UpdateDepthTexture(results, flags);
    if ((mode & kDepthTextureDepthNormals) != 0)
        UpdateDepthNormalsTexture(results, flags);
    // These renderers keep the last bound target: the camera's own goes back on.
    const int32_t renderer = HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : 0;
    if (renderer == 8 || renderer == 11 || renderer == 17)
        ApplyTargetAndViewport();
}

namespace
{
RenderTexture* TakeDepthTemporary(Camera& camera, RenderTexture*& slot, uint32_t colorFormat, uint32_t depthFormat,
    const char* name)
{
    RenderBufferManager* buffers = GetRenderBufferManager();
    if (buffers == nullptr)
        return nullptr;
    // The slot may still hold a texture from an earlier pass of this camera, and that one goes
    // back to the pool before another is taken. When nothing can be had the slot is left null and
    // the caller skips its pass.
    if (slot != nullptr)
        buffers->GetTextures().ReleaseTempBuffer(slot);
    const uint32_t flags = camera.IsDynamicResolutionTarget() ? 64u : 0u;
    slot = buffers->GetTextures().GetTempBufferBySize(-1, -1, depthFormat, colorFormat, flags, 1);
    if (slot == nullptr)
        return nullptr;
    slot->SetName(name);
    // Neighbouring depths or packed values must not be blended: an average across an edge would
    // describe a surface that is not there.
    slot->GetSettings().m_FilterMode = kTexFilterNearest;
    slot->ApplySettings();
    // The new texture is left bound, and the callers rely on it: their clear and their draws go to
    // the active target.
    RenderTexture::SetActive(slot);
    return slot;
}

void SetGlobalTexture(const char* name, RenderTexture* texture)
{
    GlobalShaderPassContext->properties.SetTextureID(FastPropertyName(name), texture->GetTextureID(), 2, 0);
}
}

void Camera::UpdateDepthTexture(CullResults& results, uint32_t)
{
    if (!HasMainGfxDevice())
        return;
    RenderTexture* texture = TakeDepthTemporary(*this, m_DepthTexture, 142, 2, "Camera DepthTexture");
    if (texture == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    // Cleared to 1 in colour and in depth, the value of the far distance, so pixels that no object
    // covers read as farthest away.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.Clear(kGfxClearAll, white, 1.0f, 0);
    // Zero flags leave out kRenderSetViewport, which would bind the camera's own target again over
    // the depth texture taken above.
    SetupRender(0);
    SharedRendererScene& shared = *results.GetOrCreateSharedRendererScene();
    RenderNodeQueue& queue = shared.renderNodeQueue;
    ExecuteCameraEvent(*this, kCameraEventBeforeDepthTexture, queue);
    const ReplacementPair pair{results.replacementShader.shader, results.replacementShader.tagID};
    RenderDepthPassForQueue(shared, GetWorldToCameraMatrix(), pair, 0, *GlobalShaderPassContext);
    // The pass may end with culling still inverted, for instance after mirrored objects, and later
    // draws would then lose their front faces.
    device.SetInvertCulling(false);
    // Set after the pass but before the closing event, so that command buffers attached to that
    // event can already sample the finished texture.
    SetGlobalTexture("_CameraDepthTexture", texture);
    SetGlobalTexture("_LastCameraDepthTexture", texture);
    ExecuteCameraEvent(*this, kCameraEventAfterDepthTexture, queue);
}

void Camera::UpdateDepthNormalsTexture(CullResults& results, uint32_t)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr || !HasMainGfxDevice())
        return;
    const BuiltinShaderSettings& depthNormals = settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals);
    Shader* shader = depthNormals.m_Shader.Get();
    // Tested before a texture is taken, because TakeDepthTemporary also changes the bound target.
    // With the built-in shader turned off nothing is touched.
    if (depthNormals.m_Mode == 0 || shader == nullptr)
        return;
    RenderTexture* texture = TakeDepthTemporary(*this, m_DepthNormalsTexture,
        uint32_t(GraphicsFormatForRenderTexture(0, 1)), 2, "Camera DepthNormalsTexture");
    if (texture == nullptr)
        return;
    RenderTextureWithReplacementTag(results, shader, texture, "_CameraDepthNormalsTexture",
        ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f), "_LastCameraDepthNormalsTexture", kCameraEventBeforeDepthNormalsTexture,
        kCameraEventAfterDepthNormalsTexture);
}

namespace
{
NativeProfilerMarker s_ODSWorldTextureMarker(0, "UpdateODSWorldTexture", 8);
}

void Camera::UpdateODSWorldTexture(CullResults& results, uint32_t)
{
    if (!HasMainGfxDevice())
        return;
    // The lookup is done once per camera, even when it fails, so the error is logged once and not
    // every frame. The result is kept as an instance ID, 0 for none, and resolved at each use, so
    // a shader destroyed since then ends the pass quietly.
    if (!m_ODSShaderLookedUp)
    {
        m_ODSShaderLookedUp = true;
        Shader* found = GetScriptMapper().FindShader("Hidden/Internal-ODSWorldTexture");
        if (found == nullptr)
        {
            ErrorStringObject("Unable to find ODSWorldTexture shader", this);
            found = GetScriptMapper().FindShader("Diffuse");
        }
        m_ODSShader = found != nullptr ? found->GetInstanceID() : 0;
    }
    Object* object = Object::IDToPointer(m_ODSShader);
    Shader* shader = object != nullptr && object->Is<Shader>() ? static_cast<Shader*>(object) : nullptr;
    if (shader == nullptr)
        return;
    ProfilerMarkerScope marker(s_ODSWorldTextureMarker);
    RenderTexture* texture = TakeDepthTemporary(*this, m_ODSWorldTexture,
        uint32_t(GraphicsFormatForRenderTexture(11, 1)), 2, "Camera ODSWorldTexture");
    if (texture == nullptr)
        return;
    // This texture has just one global name, so it is passed for both properties and simply set
    // twice. The events are those of the depth-normals texture, so command buffers attached there
    // run for this pass too.
    RenderTextureWithReplacementTag(results, shader, texture, "_CameraODSWorldTexture", ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f),
        "_CameraODSWorldTexture", kCameraEventBeforeDepthNormalsTexture, kCameraEventAfterDepthNormalsTexture);
}

// Shared by the depth-normals and the ODS pass. The caller has checked that there is a device and
// has bound the texture through TakeDepthTemporary. The clear therefore hits that texture, and
// SetupRender gets zero flags so that it stays bound.
void Camera::RenderTextureWithReplacementTag(CullResults& results, Shader* shader, RenderTexture* texture,
    const char* propertyName, const ColorRGBAf& clearColor, const char* secondPropertyName, int32_t beforeEvent,
    int32_t afterEvent)
{
    GfxDevice& device = MainGfxDevice();
    const float clear[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    device.Clear(kGfxClearAll, clear, 1.0f, 0);
    SetupRender(0);
    SharedRendererScene& shared = *results.GetOrCreateSharedRendererScene();
    RenderNodeQueue& queue = shared.renderNodeQueue;
    ExecuteCameraEvent(*this, beforeEvent, queue);
    RenderReplacementPassForQueue(shared, GetWorldToCameraMatrix(), shader, "RenderType", *GlobalShaderPassContext);
    device.SetInvertCulling(false);
    SetGlobalTexture(propertyName, texture);
    SetGlobalTexture(secondPropertyName, texture);
    ExecuteCameraEvent(*this, afterEvent, queue);
}

// Picks the first supported format from a list of preferences. For an HDR camera with hdrMode 2
// that is 74, then 48, and with other modes 48 alone. If neither is supported the choice falls
// through to the ordinary formats, so asking for HDR does not guarantee it.
uint32_t GetCameraTargetGraphicsFormat(bool hdr, bool msaa, uint32_t flags)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const TierGraphicsSettings* tier = settings != nullptr ? &settings->GetActiveTierSettings() : nullptr;
    const int32_t renderer = HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : 0;
    // HDR needs the active tier to allow it, so without graphics settings the camera gets an
    // ordinary format. Renderer 8 does not combine HDR with multisampling, and there multisampling
    // wins.
    if (tier != nullptr && tier->useHDR && hdr && !(renderer == 8 && msaa))
    {
        const uint32_t format = tier->hdrMode == 2 ? 74u : 48u;
        if (caps.IsFormatSupported(int32_t(format), 4, 0))
            return format;
        if (format != 48u && caps.IsFormatSupported(48, 4, 0))
            return 48u;
    }
    // Bit 0 of flags skips these two candidates and goes straight to the default format, which is
    // returned without a support test and so ends every search.
    if ((flags & 1u) == 0)
    {
        for (uint32_t format : {75u, 78u})
            if (caps.IsFormatSupported(int32_t(format), 4, 0))
                return format;
    }
    return uint32_t(caps.GetDefaultGraphicsFormat(0));
}
