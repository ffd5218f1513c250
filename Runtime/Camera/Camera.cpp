/*
 * Turns a camera's stored settings, transform and target into the matrices, pixel rectangles, rays
 * and frustum sizes used to draw and to convert points. Setters store a value and mark the
 * projection stale; the getters rebuild matrices on demand and keep them in members, each with a
 * flag saying whether it is implicit (derived) or was supplied by a caller. Target changes meet in
 * SetTargetBuffers, which also refreshes an implicit aspect and re-files the camera with the
 * render manager. A process-wide list of cameras lets the static callbacks reach those whose
 * render texture or surface goes away. In physical mode the field of view follows from focal
 * length and sensor size, so changes there also refresh the gate-fitted values.
 */
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraAnimationBinding.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// "AllCameras": every camera from construction to destruction, unordered.
dynamic_array<Camera*>& AllCameras()
{
    // Allocated on first use and never freed, so a camera destroyed while the program exits can
    // still take itself off the list.
    static dynamic_array<Camera*>* s_All = new dynamic_array<Camera*>(kMemDynamicArray);
    return *s_All;
}

// The limits keep the half angle strictly between 0 and 90 degrees, so its tangent is finite and
// not zero; SetFieldOfView divides by that tangent.
const float kMaxFieldOfView = 179.0f;
const float kMinFieldOfView = 1e-5f;
const float kRadToHalfDegrees = 114.59156f; // 360 / pi: atan of a half angle to a full angle in degrees
const uint32_t kMetaFlagNotEditable = 0x800000;

// Brings any value into the allowed range: 200 becomes 179, and infinity does too.
float ClampFieldOfView(float fov)
{
    // Tested first because comparisons with a NaN are false: std::max and std::min would both hand
    // it back and the clamp would let it through.
    if (std::isnan(fov))
        return 60.0f;
    return std::min(std::max(fov, kMinFieldOfView), kMaxFieldOfView);
}

// Stored values that are not numbers take their reset values.
void RepairNotANumber(float& value, float fallback)
{
    // Infinities are replaced as well as NaN, since isfinite rejects both.
    if (!std::isfinite(value))
        value = fallback;
}

// Null for a camera without a game object or without a transform; callers then fall back to the
// origin or to an identity matrix.
Transform* TransformOf(const Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

bool IsBackBufferSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && surface->isBackBuffer != 0;
}

// A 32-bit layer mask as stored.
struct BitField
{
    // Stored as a nested structure with one field, not as a bare integer, so the type string and
    // the field name are part of the stored format.
    uint32_t m_Bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Bits, "m_Bits"); }
};

// Only for messages; a camera without a game object gives an empty name instead of a null pointer
// for the %s.
const char* NameOf(const Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->GetName() : "";
}
}

// Sets every cached matrix to identity with the implicit and dirty flags on, so the first getter
// call derives the real one.
Camera::Camera(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_SensorSize(36.0f, 24.0f), m_LensShift(0.0f, 0.0f), m_FocalLength(50.0f),
      m_GateFitMode(kGateFitHorizontal), m_FieldOfView(60.0f), m_SavedFieldOfView(0.0f), m_TargetColorBufferCount(1),
      m_TargetDepthBuffer(nullptr), m_TargetDisplay(0), m_TargetEye(3), m_ReplacementTag(), m_ClearFlags(kSkybox),
      m_BackGroundColor(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f), m_NormalizedViewPortRect(0, 0, 0, 0),
      m_CullingMask(0xFFFFFFFFu), m_EventMask(0xFFFFFFFFu), m_Depth(0.0f), m_Velocity(0.0f, 0.0f, 0.0f),
      m_LastPosition(0.0f, 0.0f, 0.0f), m_OrthographicSize(5.0f), m_NearClip(0.3f), m_FarClip(1000.0f),
      m_RenderingPath(-1), m_Aspect(1.0f), m_TransparencySortMode(0), m_TransparencySortAxis(0.0f, 0.0f, 1.0f),
      m_DepthTextureMode(0), m_DirtyProjection(true), m_DirtySkyboxProjection(true),
      m_ImplicitWorldToCameraMatrix(true), m_ProjectionMatrixMode(kProjectionImplicit),
      m_ImplicitSkyboxProjection(true), m_StereoViewMatrixMode(0), m_ImplicitStereoProjection(true),
      m_ImplicitCullingMatrix(true), m_ImplicitAspect(true), m_Orthographic(false), m_OcclusionCulling(true),
      m_LayerCullSpherical(false), m_HDR(true), m_UsingFloatTarget(false), m_AllowMSAA(true),
      m_AllowDynamicResolution(false), m_ForceIntoRT(false), m_StereoSeparation(0.022f), m_StereoConvergence(10.0f),
      m_CameraType(kCameraTypeGame), m_OverrideSceneCullingMask(0), m_Scene(nullptr), m_IsRendering(false),
      m_StereoToTarget(false), m_IsCustomRender(false), m_IsCulling(false), m_CurrentTargetTexture(nullptr),
      m_DepthTexture(nullptr), m_DepthNormalsTexture(nullptr), m_ODSWorldTexture(nullptr), m_ODSShader(0), m_ODSShaderLookedUp(false),
      m_GateFittedFOV(60.0f),
      m_GateFittedLensShift(0.0f, 0.0f), m_ImageFilters(kMemCamera)
{
    m_Enabled = 1;
    const Matrix4x4f& id = Matrix4x4f::identity;
    m_WorldToCameraMatrix = m_ProjectionMatrix = m_WorldToClipMatrix = m_SkyboxProjectionMatrix = id;
    m_CullingMatrix = id;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye] = m_StereoProjectionMatrices[eye] = m_StereoWorldToClipMatrices[eye] = id;
    }
    m_PreviousViewProjection = m_CurrentViewProjection = id;
    for (int eye = 0; eye < 2; ++eye)
        m_StereoPreviousViewProjection[eye] = m_StereoCurrentViewProjection[eye] = id;
    // Surfaces and owning textures are parallel arrays: entry i of the second is the render
    // texture that surface i came from, or null.
    for (int i = 0; i < kMaxColorTargets; ++i)
    {
        m_TargetColorBuffer[i] = nullptr;
        m_TargetBuffersOriginatingRT[i] = nullptr;
    }
    std::fill(m_LayerCullDistances, m_LayerCullDistances + kLayerCount, 0.0f);
    // The settings object may not exist yet; the sort mode and axis from the initialiser list then
    // stay.
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    // From here on the static callbacks can visit this camera, so its target fields have to be set
    // by now.
    AllCameras().push_back(this);
    m_RenderLoop = CreateCameraRenderLoop();
}

// Frees what the camera owns itself: its render loop and, if they were ever asked for, its
// persistent shadow maps.
Camera::~Camera()
{
    DeleteCameraRenderLoop(m_RenderLoop);
    m_RenderLoop = nullptr;
    if (m_PersistentShadowMaps != nullptr)
    {
        // The maps are emptied before their record is destroyed; ReleaseTemporaryTextures does
        // only the first half and keeps the record for reuse.
        ClearPersistentShadowMaps(*m_PersistentShadowMaps);
        DestroyPersistentShadowMaps(m_PersistentShadowMaps);
    }
    // Normally gone already in CleanupBeforeDestroy; a camera never awoken gets here directly.
    dynamic_array<Camera*>& all = AllCameras();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i] == this)
        {
            // Moves the last entry into the gap, which is cheap but changes the order; nothing may
            // rely on positions in this list.
            all[i] = all.back();
            all.pop_back();
            break;
        }
    }
}

const dynamic_array<Camera*>& Camera::GetAllCamerasArray()
{
    return AllCameras();
}

// Restores stored settings to their defaults. The view matrix, replacement shader, layer distances
// and target surfaces are not touched here.
void Camera::Reset()
{
    Super::Reset();
    m_SensorSize = Vector2f(36.0f, 24.0f);
    m_LensShift = Vector2f(0.0f, 0.0f);
    m_FocalLength = 50.0f;
    m_GateFitMode = kGateFitHorizontal;
    m_FieldOfView = 60.0f;
    m_SavedFieldOfView = 0.0f;
    m_TargetTexture = PPtr<RenderTexture>();
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_ClearFlags = kSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    // The whole target. The constructor leaves an empty rectangle instead, for which GetPixelRect
    // gives zero size and ResetAspect settles on 1.
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_CullingMask = 0xFFFFFFFFu;
    m_Depth = 0.0f;
    m_OrthographicSize = 5.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = -1;
    m_Aspect = 1.0f;
    m_ProjectionMatrixMode = kProjectionImplicit;
    m_Orthographic = false;
    m_HDR = true;
    m_AllowMSAA = true;
    m_AllowDynamicResolution = false;
    m_ForceIntoRT = false;
    m_OverrideSceneCullingMask = 0;
    m_Scene = nullptr;
    if (GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    SetDirty();
}

// Brings stored values into ranges the matrix code can work with. The order matters: non-finite
// numbers go first, since the range tests below would not catch a NaN, and the near plane is
// settled before the far plane.
void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    RepairNotANumber(m_NearClip, 0.3f);
    RepairNotANumber(m_FarClip, 1000.0f);
    RepairNotANumber(m_OrthographicSize, 5.0f);
    RepairNotANumber(m_FocalLength, 50.0f);
    RepairNotANumber(m_SensorSize.x, 36.0f);
    RepairNotANumber(m_SensorSize.y, 24.0f);
    // Any negative path becomes -1, which GetRenderingPath reads as "use the graphics settings";
    // values above 3 become 3.
    if (m_RenderingPath > 3)
        m_RenderingPath = 3;
    else if (m_RenderingPath < 0)
        m_RenderingPath = -1;
    // A perspective projection needs a near plane in front of the eye. An orthographic one does
    // not, so zero and negative values are kept there.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    // Keeps far minus near at 0.01 or more, because the projection's depth terms divide by that
    // difference. With near 0.3 and far 0.1, far becomes 0.31.
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
    // An orthographic camera cannot keep a physical or explicit projection; both the projection
    // and the skybox matrix go back to being derived.
    if (m_Orthographic)
    {
        m_ProjectionMatrixMode = kProjectionImplicit;
        m_ImplicitSkyboxProjection = true;
    }
    else
    {
        if (m_ProjectionMatrixMode == kProjectionPhysical)
            CheckConsistencyOfPhysicalCamera();
        // Only an explicit projection may bring its own skybox matrix, so in the other modes the
        // flag is forced back.
        if (m_ProjectionMatrixMode != kProjectionExplicit)
            m_ImplicitSkyboxProjection = true;
    }
    m_FieldOfView = ClampFieldOfView(m_FieldOfView);
}

// Sensor sides are raised to at least 0.1 because the fit ratio divides by the width and a zero
// height would give a zero field of view.
void Camera::CheckConsistencyOfPhysicalCamera()
{
    m_SensorSize.x = std::max(m_SensorSize.x, 0.1f);
    m_SensorSize.y = std::max(m_SensorSize.y, 0.1f);
    // The aspect has to be refreshed first: the field of view step ends in ComputeGateFitValues,
    // which reads m_Aspect.
    if (m_ImplicitAspect)
        ResetAspect();
    ComputeFieldOfViewFromFocalLength();
}

void Camera::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Re-files a camera that is already registered, unless bit 0 of the mode is set.
    if ((int(mode) & 1) == 0 && IsAddedToManagers())
        ReaddToManager();
    SetDirty();
    if (m_ImplicitAspect)
        ResetAspect();
}

// Removing and adding again makes the manager place the camera by its present state. Without a
// manager nothing happens.
void Camera::ReaddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        manager->RemoveCamera(this);
        manager->AddCamera(this);
    }
}

// Besides registering, gives the per-frame history a starting point, so that the first frame shows
// neither velocity nor camera motion.
void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    // Without this the first UpdateVelocity would measure the distance from a stale position and
    // report a jump.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    // A copy, because the device call adjusts the matrix in place and the cached projection must
    // keep its own form. Without a main device the unadjusted matrix is used.
    Matrix4x4f projection = GetProjectionMatrix();
    if (HasMainGfxDevice())
        MainGfxDevice().CalculateDeviceProjectionMatrix(projection, GetGraphicsCaps().openGLDepthRange, false);
    m_CurrentViewProjection = projection * GetWorldToCameraMatrix();
    // Previous equals current, so the first comparison between frames finds no movement.
    m_PreviousViewProjection = m_CurrentViewProjection;
}

void Camera::RemoveFromManager()
{
    if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
        intermediate->ClearIntermediateRenderers(GetInstanceID(), 0);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

// Drops everything filed under this camera's instance id in other systems. The base class clean-up
// comes last, after the id has been used for the final time.
void Camera::CleanupBeforeDestroy()
{
    if (RenderTexture* target = GetTargetTexture())
        target->Release();
    ReleaseTemporaryTextures();
    dynamic_array<Camera*>& all = AllCameras();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i] == this)
        {
            all[i] = all.back();
            all.pop_back();
            break;
        }
    }
    // An id of zero means the object was never given one, so no intermediate renderers can be
    // filed under it.
    if (GetInstanceID() != 0)
        if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
            intermediate->RemoveIntermediateRenderers(GetInstanceID());
    DestroyCameraRenderingEvents(GetInstanceID());
    if (LODGroupManager* lods = GetLODGroupManager())
        lods->RemoveCamera(GetInstanceID());
    Super::CleanupBeforeDestroy();
}

void Camera::ReleaseTemporaryTextures()
{
    // Addresses of the members, not their values, so the loop can also null each one; a second
    // call then finds nothing to release.
    RenderTexture** temporaries[] = {&m_DepthTexture, &m_DepthNormalsTexture, &m_ODSWorldTexture};
    for (RenderTexture** texture : temporaries)
    {
        if (*texture != nullptr)
        {
            if (RenderBufferManager* buffers = GetRenderBufferManager())
                buffers->GetTextures().ReleaseTempBuffer(*texture);
            *texture = nullptr;
        }
    }
    if (m_PersistentShadowMaps != nullptr)
        ClearPersistentShadowMaps(*m_PersistentShadowMaps);
}

// Created on first request and owned by the camera until its destructor runs, so cameras that
// never ask for the maps pay nothing.
PersistentShadowMaps& Camera::GetPersistentShadowMaps()
{
    if (m_PersistentShadowMaps == nullptr)
        m_PersistentShadowMaps = CreatePersistentShadowMaps();
    return *m_PersistentShadowMaps;
}

// --- Serialization -----------------------------------------------------------

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    // One body serves every transfer direction, so the order of the calls, the names and the Align
    // calls together are the stored layout. Changing any of them changes what existing data means.
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    // A remapping pass only cares about references to other objects; the target texture is the one
    // this class transfers, so everything else is skipped.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_TargetTexture, "m_TargetTexture");
        return;
    }
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    // Goes through a local int32_t so that the stored type stays 32 bits whatever type the member
    // has; the value is copied back, which changes nothing when writing. The gate fit and target
    // eye below do the same.
    int32_t projectionMode = m_ProjectionMatrixMode;
    transfer.Transfer(projectionMode, "m_projectionMatrixMode");
    m_ProjectionMatrixMode = projectionMode;
    int32_t gateFit = m_GateFitMode;
    transfer.Transfer(gateFit, "m_GateFitMode");
    m_GateFitMode = gateFit;
    transfer.Align();
    transfer.Transfer(m_SensorSize, "m_SensorSize");
    transfer.Transfer(m_LensShift, "m_LensShift");
    transfer.Transfer(m_FocalLength, "m_FocalLength", kMetaFlagNotEditable);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    // The stored names with spaces are the real keys of these fields and must not be tidied to
    // match the members.
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kMetaFlagNotEditable);
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    // The mask travels inside the BitField wrapper and is copied back afterwards, which matters
    // only when reading.
    BitField mask;
    mask.m_Bits = m_CullingMask;
    transfer.Transfer(mask, "m_CullingMask");
    m_CullingMask = mask.m_Bits;
    transfer.Transfer(m_RenderingPath, "m_RenderingPath", kMetaFlagNotEditable);
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", kMetaFlagNotEditable);
    int32_t eye = m_TargetEye;
    transfer.Transfer(eye, "m_TargetEye");
    m_TargetEye = eye;
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_AllowMSAA, "m_AllowMSAA");
    transfer.Transfer(m_AllowDynamicResolution, "m_AllowDynamicResolution", kMetaFlagNotEditable);
    transfer.Transfer(m_ForceIntoRT, "m_ForceIntoRT");
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation");
    // Reading replaces the values the cached matrices were built from; writing changes nothing, so
    // it leaves the camera unmarked.
    if constexpr (TransferFunction::IsReading())
        SetDirty();
}

IMPLEMENT_OBJECT_CLASS(Camera, kClassCamera)
IMPLEMENT_OBJECT_SERIALIZE(Camera)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCamera, &InitializeCameraClass, nullptr, &CleanupCameraClass)

void Camera::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Camera::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// --- Properties ----------------------------------------------------------------

void Camera::SetNear(float value)
{
    m_NearClip = value;
    SetDirty();
}

void Camera::SetFar(float value)
{
    m_FarClip = value;
    SetDirty();
}

void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    SetDirty();
}

// Setting the same value again returns early and so keeps a physical or explicit projection. A
// real change drops either one and goes back to the derived matrix.
void Camera::SetOrthographic(bool value)
{
    if (value == m_Orthographic)
        return;
    m_ProjectionMatrixMode = kProjectionImplicit;
    m_Orthographic = value;
    SetDirty();
}

void Camera::SetFieldOfView(float value)
{
    // No VR device drives cameras in this system, so the value is never refused.
    m_FieldOfView = ClampFieldOfView(value);
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
    {
        // The inverse of GetPhysicalFieldOfView, so focal length and angle stay in step. A 24 high
        // sensor at 60 degrees gives 12 / tan(30) = 20.78.
        m_FocalLength = m_SensorSize.y * 0.5f / std::tan(m_FieldOfView * float(M_PI) / 180.0f * 0.5f);
        ComputeGateFitValues();
    }
}

// Outside physical mode the length is only stored. In physical mode it is also clamped, and the
// field of view is overwritten to match.
void Camera::SetFocalLength(float value)
{
    m_FocalLength = value;
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeFieldOfViewFromFocalLength();
    SetDirty();
}

// Vertical angle of the bare sensor, before any gate fit: height 24 and focal length 50 give 2 *
// atan(12 / 50), about 27 degrees.
float Camera::GetPhysicalFieldOfView() const
{
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        return std::atan(m_SensorSize.y * 0.5f / m_FocalLength) * kRadToHalfDegrees;
    return GetFieldOfView();
}

void Camera::SetSensorSize(const Vector2f& size)
{
    m_SensorSize = size;
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeFieldOfViewFromFocalLength();
}

// A shift does not alter the field of view, so refreshing the gate-fitted values is enough.
void Camera::SetLensShift(const Vector2f& shift)
{
    m_LensShift = shift;
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeGateFitValues();
}

void Camera::SetGateFit(int32_t mode)
{
    m_GateFitMode = mode;
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeGateFitValues();
}

// Switching to physical replaces the current field of view with the one the focal length implies;
// switching away leaves that derived value in place.
void Camera::SetProjectionMatrixMode(int32_t mode)
{
    m_ProjectionMatrixMode = mode;
    SetDirty();
    if (mode == kProjectionPhysical)
        ComputeFieldOfViewFromFocalLength();
}

void Camera::SetBackgroundColor(const ColorRGBAf& color)
{
    if (color.r != m_BackGroundColor.r || color.g != m_BackGroundColor.g || color.b != m_BackGroundColor.b
        || color.a != m_BackGroundColor.a)
        m_BackGroundColor = color;
}

void Camera::SetClearFlags(uint32_t flags)
{
    if (flags != m_ClearFlags)
        m_ClearFlags = flags;
}

void Camera::SetCullingMask(uint32_t mask)
{
    if (mask != m_CullingMask)
        m_CullingMask = mask;
}

void Camera::SetDepthTextureMode(uint32_t mode)
{
    // Motion vectors are built from depth, so the depth flag is added with a warning instead of
    // refusing the request.
    if ((mode & kDepthTextureMotionVectors) != 0 && (mode & kDepthTextureDepth) == 0)
    {
        WarningStringObject(FormatText("Motion vectors require depth texture for camera with name '%s'. Adding this "
            "flag to depthTextureMode.", NameOf(*this)), this);
        mode |= kDepthTextureDepth;
    }
    m_DepthTextureMode = mode;
}

// Resolves the stored path to the one really used: a negative value takes the active tier's path,
// or 1 without settings.
int32_t Camera::GetRenderingPath() const
{
    int32_t path = m_RenderingPath;
    if (path < 0)
    {
        GraphicsSettings* settings = GetGraphicsSettingsPtr();
        path = settings != nullptr ? settings->GetActiveTierSettings().renderingPath : 1;
    }
    if (path != 2 && path != 3)
        return path;
    // Paths 2 and 3 need deferred support and a perspective projection that is not oblique;
    // otherwise path 1 is used. Testing for an oblique matrix may rebuild the projection.
    if (!GetGraphicsCaps().supportsDeferred || m_Orthographic || IsProjectionOblique())
        return 1;
    return path;
}

// The parameter is really a pointer, so the compiler does not check its length; the caller must
// supply kLayerCount values.
void Camera::SetLayerCullDistances(const float distances[kLayerCount])
{
    std::memcpy(m_LayerCullDistances, distances, sizeof(m_LayerCullDistances));
}

// Never returns zero: without an override the result is the top bit alone, bit 63.
uint64_t Camera::GetSceneCullingMask() const
{
    if (m_OverrideSceneCullingMask != 0)
        return m_OverrideSceneCullingMask;
    return uint64_t(1) << 63;
}

Vector3f Camera::GetPosition() const
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

void Camera::UpdateVelocity()
{
    const Vector3f position = GetPosition();
    const TimeManager* time = GetTimeManagerPtr();
    const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // A zero frame time gives zero velocity instead of a division by zero; the position is still
    // recorded below.
    m_Velocity = delta > 0.0f ? (position - m_LastPosition) * (1.0f / delta) : Vector3f(0.0f, 0.0f, 0.0f);
    m_LastPosition = position;
}

RenderTexture* Camera::GetTargetTexture() const
{
    return m_TargetTexture;
}

Shader* Camera::GetReplacementShader() const
{
    return m_ReplacementShader;
}

void Camera::SetReplacementShader(Shader* shader, const char* tag)
{
    m_ReplacementShader = PPtr<Shader>(shader);
    m_ReplacementTag = tag != nullptr ? tag : "";
}

bool Camera::GetStereoEnabled() const
{
    // No VR device exists; only a stereoscopic screen asks for stereo.
    ScreenManager* screen = GetScreenManagerPtr();
    const bool wanted = screen != nullptr && screen->IsStereoscopic();
    if (!wanted)
        return false;
    // A camera that draws into a texture stays mono even on a stereoscopic screen, unless
    // m_StereoToTarget is set.
    return m_TargetTexture.GetInstanceID() == 0 || m_StereoToTarget;
}

// Returns 2 when not in stereo. The conversion methods below treat any eye above 1 as mono, so the
// result can be passed straight to them.
int32_t Camera::GetStereoActiveEye() const
{
    if (GetStereoEnabled() && HasMainGfxDevice())
        return MainGfxDevice().GetStereoActiveEye();
    return 2;
}

// Tests for a render texture, not for surfaces: back buffer surfaces may be stored in the target
// arrays and still count as no target.
bool Camera::HasTarget() const
{
    return m_TargetTexture.GetInstanceID() != 0 || m_TargetBuffersOriginatingRT[0] != nullptr;
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    AssignTargetTexture(texture);
}

// Finds the surfaces that go with a texture, or the back buffer's for null, and leaves the switch
// to SetTargetBuffers. With neither texture nor device the surfaces are null.
void Camera::AssignTargetTexture(RenderTexture* texture)
{
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    if (texture != nullptr)
    {
        // The texture must be created first, since its surfaces are read next.
        if (!texture->IsCreated())
            texture->Create();
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else if (HasMainGfxDevice())
    {
        color = MainGfxDevice().GetBackBufferColorSurface();
        depth = MainGfxDevice().GetBackBufferDepthSurface();
    }
    RenderTexture* owners[1] = {texture};
    SetTargetBuffers(texture, 1, &color, depth, owners);
}

// The one place where target state changes. Skips a call that changes nothing, stores the new
// state, refreshes the aspect, then either redirects the stack being drawn or re-files the camera.
void Camera::SetTargetBuffers(RenderTexture* texture, int32_t colorCount, RenderSurfaceBase* const* colors,
    RenderSurfaceBase* depth, RenderTexture* const* owners)
{
    colorCount = std::min(std::max(colorCount, 0), int32_t(kMaxColorTargets));
    const int32_t textureID = texture != nullptr ? texture->GetInstanceID() : 0;
    if (textureID == m_TargetTexture.GetInstanceID())
    {
        // With equal ids a non-null texture counts as unchanged at once. For null the surfaces are
        // compared too, because different buffers can be set without any texture.
        bool same = texture != nullptr;
        if (!same)
        {
            same = colorCount == m_TargetColorBufferCount && depth == m_TargetDepthBuffer;
            for (int i = 0; same && i < colorCount; ++i)
                same = colors[i] == m_TargetColorBuffer[i];
        }
        if (same)
            return;
    }
    // These answers describe the old state and have to be taken before the fields below are
    // overwritten.
    RenderManager* manager = GetRenderManagerPtr();
    const bool joined = IsAddedToManagers() && manager != nullptr;
    const bool wasCurrent = joined && manager->GetCurrentCamera() == this;
    const bool hadTarget = HasTarget();

    m_TargetTexture.SetInstanceID(textureID);
    m_CurrentTargetTexture = texture;
    for (int i = 0; i < kMaxColorTargets; ++i)
    {
        // Slots past the given count are cleared, so no pointer to an earlier target is left
        // behind.
        m_TargetColorBuffer[i] = i < colorCount ? colors[i] : nullptr;
        m_TargetBuffersOriginatingRT[i] = i < colorCount && owners != nullptr ? owners[i] : nullptr;
    }
    m_TargetColorBufferCount = colorCount;
    m_TargetDepthBuffer = depth;
    // Comes after the new target is stored, because ResetAspect reads the size of the target just
    // set.
    if (m_ImplicitAspect)
        ResetAspect();

    if (!joined)
        return;
    // Switching to the back buffer in the middle of rendering gives no target here, so that case
    // goes on to be re-filed below.
    const bool nowTarget = texture != nullptr || m_TargetBuffersOriginatingRT[0] != nullptr;
    if (m_IsRendering && (wasCurrent || hadTarget || m_IsCustomRender) && nowTarget)
    {
        // Mid-render: only the stack being drawn gets the new target.
        if (CameraStackRenderingState* stack = manager->GetCurrentRenderStack())
            stack->SetTargetTextureOverride(texture != nullptr ? texture : m_TargetBuffersOriginatingRT[0]);
        return;
    }
    manager->RemoveCamera(this);
    manager->AddCamera(this);
}

// Clears raw surface pointers before they dangle. The id in m_TargetTexture is kept, so a camera
// whose texture is merely released still refers to it.
void Camera::OnRenderSurfaceReleased(RenderSurfaceBase* surface, RenderTexture* texture)
{
    for (Camera* camera : AllCameras())
    {
        // Null must be excluded explicitly: empty slots hold null and would otherwise match a null
        // surface.
        bool usedSurface = surface != nullptr && surface == camera->m_TargetDepthBuffer;
        for (int i = 0; !usedSurface && surface != nullptr && i < kMaxColorTargets; ++i)
            usedSurface = camera->m_TargetColorBuffer[i] == surface;
        const bool isTarget = texture != nullptr && camera->m_TargetTexture.GetInstanceID() == texture->GetInstanceID();
        if (usedSurface || isTarget)
        {
            for (int i = 0; i < kMaxColorTargets; ++i)
            {
                camera->m_TargetColorBuffer[i] = nullptr;
                camera->m_TargetBuffersOriginatingRT[i] = nullptr;
            }
            camera->m_TargetDepthBuffer = nullptr;
            camera->m_TargetColorBufferCount = 1;
        }
        if (texture != nullptr && camera->m_CurrentTargetTexture == texture)
            camera->m_CurrentTargetTexture = nullptr;
        // Warns only about enabled cameras whose buffers were set directly; a camera with a target
        // texture is cleared without a message.
        if (usedSurface && camera->m_TargetTexture.GetInstanceID() == 0 && camera->GetEnabled())
            WarningStringObject(FormatText("Releasing a render texture which is being used as a camera target (via "
                "Camera.SetTargetBuffers) for camera with name '%s'.", NameOf(*camera)), camera);
    }
}

void Camera::OnRenderTextureDestroyed(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const int32_t id = texture->GetInstanceID();
    // Re-filing a camera may not reorder "AllCameras", but copy the list to be safe.
    dynamic_array<Camera*> cameras(AllCameras(), kMemTempAlloc);
    for (Camera* camera : cameras)
    {
        if (camera->m_TargetTexture.GetInstanceID() != id)
            continue;
        // Falls back to the back buffer through the normal path, so the aspect and the manager's
        // filing are updated before the error is logged.
        camera->SetTargetTexture(nullptr);
        if (camera->GetEnabled())
            ErrorStringObject("Releasing render texture that is set as Camera.targetTexture!", camera);
    }
}

// Copies settings together with cached matrices and their dirty and implicit flags, so each cache
// stays consistent with its flag. The render loop and persistent shadow maps are left out: each
// camera owns its own and its destructor frees them.
void Camera::CopyFrom(const Camera* other)
{
    if (other == nullptr)
    {
        ErrorStringObject("Camera to copy from must not be null", this);
        return;
    }
    Transform* mine = TransformOf(*this);
    Transform* theirs = TransformOf(*other);
    // The transform is copied only when both cameras have one; the settings below are copied
    // regardless.
    if (mine != nullptr && theirs != nullptr)
    {
        mine->SetLocalScale(theirs->GetLocalScale());
        mine->SetPosition(theirs->GetPosition());
        mine->SetRotation(NormalizeSafe(theirs->GetRotation()));
    }
    if (GetGameObjectPtr() != nullptr && other->GetGameObjectPtr() != nullptr)
        GetGameObject().SetLayer(int(other->GetGameObject().GetLayer()));

    m_SensorSize = other->m_SensorSize;
    m_LensShift = other->m_LensShift;
    m_FocalLength = other->m_FocalLength;
    m_GateFitMode = other->m_GateFitMode;
    m_WorldToCameraMatrix = other->m_WorldToCameraMatrix;
    m_ProjectionMatrix = other->m_ProjectionMatrix;
    m_WorldToClipMatrix = other->m_WorldToClipMatrix;
    m_SkyboxProjectionMatrix = other->m_SkyboxProjectionMatrix;
    m_FieldOfView = other->m_FieldOfView;
    m_SavedFieldOfView = other->m_SavedFieldOfView;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye] = other->m_StereoViewMatrices[eye];
        m_StereoProjectionMatrices[eye] = other->m_StereoProjectionMatrices[eye];
        m_StereoWorldToClipMatrices[eye] = other->m_StereoWorldToClipMatrices[eye];
    }
    m_CullingMatrix = other->m_CullingMatrix;
    m_TargetTexture = other->m_TargetTexture;
    for (int i = 0; i < kMaxColorTargets; ++i)
    {
        m_TargetColorBuffer[i] = other->m_TargetColorBuffer[i];
        m_TargetBuffersOriginatingRT[i] = other->m_TargetBuffersOriginatingRT[i];
    }
    m_TargetColorBufferCount = other->m_TargetColorBufferCount;
    m_TargetDepthBuffer = other->m_TargetDepthBuffer;
    m_TargetDisplay = other->m_TargetDisplay;
    m_TargetEye = other->m_TargetEye;
    m_ReplacementShader = other->m_ReplacementShader;
    m_ReplacementTag = other->m_ReplacementTag;
    m_ClearFlags = other->m_ClearFlags;
    m_BackGroundColor = other->m_BackGroundColor;
    m_NormalizedViewPortRect = other->m_NormalizedViewPortRect;
    m_CullingMask = other->m_CullingMask;
    m_EventMask = other->m_EventMask;
    m_Depth = other->m_Depth;
    m_Velocity = other->m_Velocity;
    m_LastPosition = other->m_LastPosition;
    m_OrthographicSize = other->m_OrthographicSize;
    m_NearClip = other->m_NearClip;
    m_FarClip = other->m_FarClip;
    m_RenderingPath = other->m_RenderingPath;
    std::memcpy(m_LayerCullDistances, other->m_LayerCullDistances, sizeof(m_LayerCullDistances));
    m_Aspect = other->m_Aspect;
    m_TransparencySortMode = other->m_TransparencySortMode;
    m_TransparencySortAxis = other->m_TransparencySortAxis;
    m_DepthTextureMode = other->m_DepthTextureMode;
    m_DirtyProjection = other->m_DirtyProjection;
    m_DirtySkyboxProjection = other->m_DirtySkyboxProjection;
    m_ImplicitWorldToCameraMatrix = other->m_ImplicitWorldToCameraMatrix;
    m_ProjectionMatrixMode = other->m_ProjectionMatrixMode;
    m_ImplicitSkyboxProjection = other->m_ImplicitSkyboxProjection;
    m_StereoViewMatrixMode = other->m_StereoViewMatrixMode;
    m_ImplicitStereoProjection = other->m_ImplicitStereoProjection;
    m_ImplicitCullingMatrix = other->m_ImplicitCullingMatrix;
    m_ImplicitAspect = other->m_ImplicitAspect;
    m_Orthographic = other->m_Orthographic;
    m_OcclusionCulling = other->m_OcclusionCulling;
    m_LayerCullSpherical = other->m_LayerCullSpherical;
    m_HDR = other->m_HDR;
    m_UsingFloatTarget = other->m_UsingFloatTarget;
    m_AllowMSAA = other->m_AllowMSAA;
    m_AllowDynamicResolution = other->m_AllowDynamicResolution;
    m_ForceIntoRT = other->m_ForceIntoRT;
    m_StereoSeparation = other->m_StereoSeparation;
    m_StereoConvergence = other->m_StereoConvergence;
    m_CameraType = other->m_CameraType;
    m_OverrideSceneCullingMask = other->m_OverrideSceneCullingMask;
    m_Scene = other->m_Scene;
}

// --- Matrices --------------------------------------------------------------------

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    // Rebuilt on every call while implicit, since the transform can move without telling the
    // camera. The reference returned is to the cached member and changes with the next rebuild.
    if (m_ImplicitWorldToCameraMatrix)
    {
        Matrix4x4f flip;
        // Camera space looks down negative z while the transform looks down positive z, so a point
        // 5 units ahead ends up at z = -5.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        Transform* transform = TransformOf(*this);
        const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale()
                                                             : Matrix4x4f::identity;
        m_WorldToCameraMatrix = flip * worldToLocal;
    }
    return m_WorldToCameraMatrix;
}

// From now on the matrix no longer follows the transform.
void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCameraMatrix = false;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f out;
    GetWorldToCameraMatrix().InvertGeneral(out);
    return out;
}

// Builds the perspective matrix of a sensor seen through a target of another shape. The ratio
// compares the two: a 36 by 24 sensor on a 16:9 target gives 24 * 1.778 / 36 = 1.185, so the
// target is wider than the sensor.
void Camera::ComputePhysicalProjection(Matrix4x4f& out, float aspect) const
{
    const float w = m_SensorSize.x, h = m_SensorSize.y;
    float sx = m_LensShift.x, sy = m_LensShift.y;
    const float ratio = h * aspect / w;
    enum { kHorizontal, kVerticalScaled, kVerticalSensor } fit;
    // With equal shapes every fit gives the same matrix, so the variant without scaling is enough.
    // Otherwise fill picks the fit with the smaller view and overscan the one with the larger.
    if (ratio == 1.0f)
        fit = kVerticalSensor;
    else if ((m_GateFitMode == kGateFitFill && ratio > 1.0f) || (m_GateFitMode == kGateFitOverscan && ratio < 1.0f))
        fit = kHorizontal;
    else if (m_GateFitMode == kGateFitFill || m_GateFitMode == kGateFitOverscan)
        fit = kVerticalScaled;
    else if (m_GateFitMode == kGateFitHorizontal)
        fit = kHorizontal;
    else if (m_GateFitMode == kGateFitVertical)
        fit = kVerticalScaled;
    else
        fit = kVerticalSensor;
    float fov;
    switch (fit)
    {
    case kHorizontal:
        // Keeps the sensor's full width and derives the height from the aspect: 36 / 1.778 =
        // 20.25, which at focal length 50 is about 22.9 degrees. The vertical shift is a fraction
        // of 24 and must become one of 20.25, so 0.1 grows to 0.1185.
        fov = std::atan((w / aspect) * 0.5f / m_FocalLength) * kRadToHalfDegrees;
        sy = ratio * sy;
        out.SetPerspective(fov, aspect, m_NearClip, m_FarClip);
        break;
    case kVerticalScaled:
        // Keeps the sensor's full height. The target then shows more or less width than the
        // sensor, so the horizontal shift is rescaled: at ratio 1.185, 0.1 becomes about 0.084.
        fov = std::atan(h * 0.5f / m_FocalLength) * kRadToHalfDegrees;
        sx = sx / ratio;
        out.SetPerspective(fov, aspect, m_NearClip, m_FarClip);
        break;
    default:
        fov = std::atan(h * 0.5f / m_FocalLength) * kRadToHalfDegrees;
        // Uses the sensor's own aspect instead of the target's, so the image is stretched to the
        // target when the shapes differ.
        out.SetPerspective(fov, w / h, m_NearClip, m_FarClip);
        break;
    }
    // Shifts are fractions of the view's size and clip space is two units wide, hence the factor
    // 2. SetPerspective fills the whole matrix, so this must follow it.
    out.Get(0, 2) = 2.0f * sx;
    out.Get(1, 2) = 2.0f * sy;
}

void Camera::RecomputeProjection() const
{
    switch (m_ProjectionMatrixMode)
    {
    case kProjectionPhysical:
        ComputePhysicalProjection(m_ProjectionMatrix, m_Aspect);
        break;
    case kProjectionImplicit:
        CalculateProjectionMatrix(m_ProjectionMatrix, m_NearClip, m_FarClip, GetFieldOfView(), m_Aspect);
        break;
    // An explicit matrix is left alone, which is why marking the camera dirty never loses it.
    default:
        break;
    }
}

// Orthographic size is half the height: size 5 at aspect 1.5 spans -5 to 5 vertically and -7.5 to
// 7.5 horizontally. The field of view is ignored in that case.
void Camera::CalculateProjectionMatrix(Matrix4x4f& out, float nearPlane, float farPlane, float fieldOfView,
    float aspect) const
{
    if (m_Orthographic)
    {
        const float s = m_OrthographicSize;
        out.SetOrtho(-s * aspect, s * aspect, -s, s, nearPlane, farPlane);
    }
    else
    {
        out.SetPerspective(fieldOfView, aspect, nearPlane, farPlane);
    }
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    // Several setters in a row cost a single rebuild, done here when the matrix is next needed.
    if (m_DirtyProjection)
    {
        RecomputeProjection();
        m_DirtyProjection = false;
    }
    return m_ProjectionMatrix;
}

// Switches to explicit mode and clears the dirty flag, so the getter returns exactly this matrix.
void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ProjectionMatrixMode = kProjectionExplicit;
    m_DirtyProjection = false;
    // The skybox takes over the matrix only if it is not oblique; a tilted near plane would spoil
    // the sky, so then the skybox matrix stays as it was.
    if (matrix.Get(2, 0) == 0.0f && matrix.Get(2, 1) == 0.0f)
    {
        m_SkyboxProjectionMatrix = matrix;
        m_ImplicitSkyboxProjection = false;
    }
}

void Camera::ResetProjectionMatrix()
{
    m_ProjectionMatrixMode = kProjectionImplicit;
    m_ImplicitSkyboxProjection = true;
    SetDirty();
}

// Computed on every call, because the view part may change without any flag. The view is applied
// first, so it stands on the right.
Matrix4x4f Camera::GetWorldToClipMatrix() const
{
    m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
    return m_WorldToClipMatrix;
}

// Follows the camera until SetCullingMatrix supplies a matrix; after that culling and drawing can
// use different frustums.
const Matrix4x4f& Camera::GetCullingMatrix() const
{
    if (m_ImplicitCullingMatrix)
        m_CullingMatrix = GetWorldToClipMatrix();
    return m_CullingMatrix;
}

void Camera::SetCullingMatrix(const Matrix4x4f& matrix)
{
    m_CullingMatrix = matrix;
    m_ImplicitCullingMatrix = false;
}

void Camera::CalculateCullingPlanes(Plane planes[6]) const
{
    ExtractProjectionPlanes(GetCullingMatrix(), planes);
}

// Returns the skybox projection with its depth terms replaced to fit the caller's near plane; the
// horizontal and vertical terms, and with them the view angle, stay as cached.
void Camera::GetSkyboxProjectionMatrix(Matrix4x4f& out, float nearPlane) const
{
    if (m_ImplicitSkyboxProjection && m_DirtySkyboxProjection)
    {
        if (m_ProjectionMatrixMode == kProjectionPhysical)
            ComputePhysicalProjection(m_SkyboxProjectionMatrix, m_Aspect);
        else
            CalculateProjectionMatrix(m_SkyboxProjectionMatrix, m_NearClip, m_FarClip, GetFieldOfView(), m_Aspect);
        m_DirtySkyboxProjection = false;
    }
    out = m_SkyboxProjectionMatrix;
    const float farPlane = m_FarClip;
    // A bottom row of 0, 0, 0, 1 keeps w at 1 and so marks an orthographic matrix; anything else
    // is treated as perspective.
    const bool perspective = out.Get(3, 0) != 0.0f || out.Get(3, 1) != 0.0f || out.Get(3, 2) != 0.0f
        || out.Get(3, 3) != 1.0f;
    if (perspective)
    {
        // The usual depth terms for a -1 to 1 range. Near 0.3 and far 1000 give about -1.0006 and
        // -0.6002.
        out.Get(2, 2) = -(nearPlane + farPlane) / (farPlane - nearPlane);
        out.Get(2, 3) = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    }
    else
    {
        out.Get(2, 2) = -2.0f / (farPlane - nearPlane);
        out.Get(2, 3) = -(nearPlane + farPlane) / (farPlane - nearPlane);
    }
}

// In an ordinary projection clip depth does not depend on x or y, so a non-zero entry in the first
// two places of row 2 means the near plane is tilted.
bool Camera::IsProjectionOblique() const
{
    const Matrix4x4f& m = GetProjectionMatrix();
    return m.Get(2, 0) != 0.0f || m.Get(2, 1) != 0.0f;
}

// Reads the near distance back out of the matrix when it may differ from the stored value.
// Implicit matrices were built from m_NearClip, and with off-diagonal terms the simple formula is
// not used, so both return the stored value.
float Camera::GetProjectionNear() const
{
    const Matrix4x4f& m = GetProjectionMatrix();
    const bool offDiagonal = m.Get(0, 1) != 0.0f || m.Get(0, 2) != 0.0f || m.Get(1, 0) != 0.0f
        || m.Get(1, 2) != 0.0f || m.Get(2, 0) != 0.0f || m.Get(2, 1) != 0.0f;
    if (m_ProjectionMatrixMode == kProjectionImplicit || offDiagonal)
        return m_NearClip;
    // Row 3 plus row 2 is the near plane; its offset over the length of its normal is the
    // distance. For a standard perspective matrix this is (2fn / (f - n)) / (2f / (f - n)) = n.
    const Vector3f n(m.Get(3, 0) + m.Get(2, 0), m.Get(3, 1) + m.Get(2, 1), m.Get(3, 2) + m.Get(2, 2));
    return -(m.Get(3, 3) + m.Get(2, 3)) / Magnitude(n);
}

float Camera::GetProjectionFar() const
{
    const Matrix4x4f& m = GetProjectionMatrix();
    const bool offDiagonal = m.Get(0, 1) != 0.0f || m.Get(0, 2) != 0.0f || m.Get(1, 0) != 0.0f
        || m.Get(1, 2) != 0.0f || m.Get(2, 0) != 0.0f || m.Get(2, 1) != 0.0f;
    if (m_ProjectionMatrixMode == kProjectionImplicit || offDiagonal)
        return m_FarClip;
    // The far plane is row 3 minus row 2; a standard perspective matrix gives (2fn / (f - n)) /
    // (2n / (f - n)) = f.
    const Vector3f n(m.Get(3, 0) - m.Get(2, 0), m.Get(3, 1) - m.Get(2, 1), m.Get(3, 2) - m.Get(2, 2));
    return (m.Get(3, 3) - m.Get(2, 3)) / Magnitude(n);
}

// Copies the members as they are, without rebuilding stale ones. Together with SetMatrixState it
// lets a caller override the matrices for a while and put them back.
Camera::MatrixState Camera::GetMatrixState() const
{
    MatrixState state;
    state.worldToCamera = m_WorldToCameraMatrix;
    state.projection = m_ProjectionMatrix;
    state.skyboxProjection = m_SkyboxProjectionMatrix;
    state.implicitWorldToCamera = m_ImplicitWorldToCameraMatrix;
    state.projectionMatrixMode = m_ProjectionMatrixMode;
    state.implicitSkyboxProjection = m_ImplicitSkyboxProjection;
    return state;
}

void Camera::SetMatrixState(const MatrixState& state)
{
    m_WorldToCameraMatrix = state.worldToCamera;
    m_ProjectionMatrix = state.projection;
    m_SkyboxProjectionMatrix = state.skyboxProjection;
    m_ImplicitWorldToCameraMatrix = state.implicitWorldToCamera;
    m_ProjectionMatrixMode = state.projectionMatrixMode;
    m_ImplicitSkyboxProjection = state.implicitSkyboxProjection;
    // Matrices in the saved state may have been stale, so derived ones are rebuilt on next use;
    // explicit ones are protected by their mode and flag.
    SetDirty();
}

// Works out the field of view and lens shift after gate fitting, for the size queries that do not
// go through the matrix. Its fit rules parallel those in ComputePhysicalProjection, so change both
// together.
void Camera::ComputeGateFitValues()
{
    const float w = m_SensorSize.x, h = m_SensorSize.y, a = m_Aspect;
    m_GateFittedLensShift = m_LensShift;
    const float ratio = a * h / w;
    if ((m_GateFitMode == kGateFitFill && ratio > 1.0f) || m_GateFitMode == kGateFitHorizontal
        || (m_GateFitMode == kGateFitOverscan && ratio < 1.0f))
    {
        m_GateFittedFOV = std::atan((w / a) * 0.5f / m_FocalLength) * kRadToHalfDegrees;
        m_GateFittedLensShift.y = ratio * m_LensShift.y;
    }
    else
    {
        m_GateFittedLensShift.x = m_LensShift.x / ratio;
        m_GateFittedFOV = std::atan(h * 0.5f / m_FocalLength) * kRadToHalfDegrees;
    }
    m_DirtySkyboxProjection = true;
}

void Camera::ComputeFieldOfViewFromFocalLength()
{
    const float half = m_SensorSize.y * 0.5f;
    // Limits the focal length so the angle stays between about 1e-5 and 179 degrees. For a sensor
    // 24 high the shortest allowed length is 12 / 114.588, about 0.105. It also keeps the division
    // below away from zero.
    m_FocalLength = std::min(std::max(m_FocalLength, half / 114.58831f), half / 8.7266457e-8f);
    m_FieldOfView = std::atan(half / m_FocalLength) * kRadToHalfDegrees;
    SetDirty();
    ComputeGateFitValues();
}

// Fixes the aspect: later changes of target or viewport leave it alone until ResetAspect is
// called.
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    m_ImplicitAspect = false;
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeGateFitValues();
}

void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect(true, true);
    // An empty rectangle, as with no target and no screen, gives 1 instead of a division by zero.
    m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    m_ImplicitAspect = true;
    SetDirty();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeGateFitValues();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    if (rect != m_NormalizedViewPortRect)
        m_NormalizedViewPortRect = rect;
    // The viewport's shape decides an implicit aspect, so this has to follow the assignment above.
    if (m_ImplicitAspect)
        ResetAspect();
    if (m_ProjectionMatrixMode == kProjectionPhysical)
        ComputeFieldOfViewFromFocalLength();
}

// Looks for the size in a fixed order: target texture, then an offscreen color surface, then a
// back buffer surface that has a texture, then the screen. Without a screen manager the result is
// 0 by 0. The unnamed flag has no effect.
void Camera::GetRenderTargetSize(bool, bool scaled, int32_t& width, int32_t& height) const
{
    if (RenderTexture* texture = GetTargetTexture())
    {
        width = texture->GetDataWidth();
        height = texture->GetDataHeight();
        if (scaled && texture->UsesDynamicScale())
        {
            const RenderSurfaceBase* surface = texture->GetColorSurface();
            // A scaled width of zero means no scaled size has been set, so the full size is kept.
            if (surface != nullptr && surface->scaledWidth != 0)
            {
                width = surface->scaledWidth;
                height = surface->scaledHeight;
            }
        }
        return;
    }
    const RenderSurfaceBase* color = m_TargetColorBuffer[0];
    if (color != nullptr && !IsBackBufferSurface(color))
    {
        width = color->width;
        height = color->height;
        if (scaled && color->scaledWidth != 0)
        {
            width = color->scaledWidth;
            height = color->scaledHeight;
        }
        return;
    }
    if (color != nullptr && color->textureID != 0)
    {
        width = color->width;
        height = color->height;
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    width = screen != nullptr ? screen->GetWidth() : 0;
    height = screen != nullptr ? screen->GetHeight() : 0;
}

bool Camera::IsDynamicResolutionTarget() const
{
    if (m_CurrentTargetTexture != nullptr)
        return m_CurrentTargetTexture->UsesDynamicScale();
    // Neither device of this system scales its output dynamically.
    return false;
}

// Scales the normalized viewport to pixels and cuts it to the target. On 1920 by 1080 a viewport
// at x = 0.5 with width 1 starts at 960, and its right edge at 2880 is cut to 1920, leaving a
// width of 960.
Rectf Camera::GetPixelRect(bool, bool scaled) const
{
    int32_t targetWidth = 0, targetHeight = 0;
    GetRenderTargetSize(GetStereoEnabled(), scaled, targetWidth, targetHeight);
    const float W = float(targetWidth), H = float(targetHeight);
    const Rectf& v = m_NormalizedViewPortRect;
    Rectf r(v.x * W, v.y * H, v.width * W, v.height * H);
    const float x = std::max(r.x, 0.0f);
    const float y = std::max(r.y, 0.0f);
    // A viewport wholly outside the target would give a negative size, which becomes zero.
    const float width = std::max(std::min(r.x + r.width, W) - x, 0.0f);
    const float height = std::max(std::min(r.y + r.height, H) - y, 0.0f);
    return Rectf(x, y, width, height);
}

RectInt Camera::GetScreenViewportRectInt(bool scaled) const
{
    return RoundRectToInt(GetPixelRect(true, scaled));
}

// Eye 1 selects the second matrix; any other number, including the mono value 2, selects the
// first.
const Matrix4x4f& Camera::GetStereoViewMatrix(int eye) const
{
    return m_StereoViewMatrices[eye == 1 ? 1 : 0];
}

const Matrix4x4f& Camera::GetStereoProjectionMatrix(int eye) const
{
    return m_StereoProjectionMatrices[eye == 1 ? 1 : 0];
}

Matrix4x4f Camera::GetStereoWorldToClipMatrix(int eye) const
{
    const int e = eye == 1 ? 1 : 0;
    m_StereoWorldToClipMatrices[e] = m_StereoProjectionMatrices[e] * m_StereoViewMatrices[e];
    return m_StereoWorldToClipMatrices[e];
}

namespace
{
// What one projection needs, gathered once. The rounded rectangle maps clip space to pixels and
// the exact one converts pixels to viewport fractions.
struct ProjectionCache
{
    Rectf rect;
    RectInt intRect;
    Matrix4x4f cameraToWorld;
    Matrix4x4f worldToClip;
};

ProjectionCache MakeProjectionCache(const Camera& camera, int eye)
{
    ProjectionCache cache;
    cache.rect = camera.GetPixelRect(true, true);
    cache.intRect = RoundRectToInt(cache.rect);
    if (eye > 1)
    {
        cache.cameraToWorld = camera.GetCameraToWorldMatrix();
        cache.worldToClip = camera.GetWorldToClipMatrix();
    }
    else
    {
        camera.GetStereoViewMatrix(eye).InvertAffine(cache.cameraToWorld);
        cache.worldToClip = camera.GetStereoWorldToClipMatrix(eye);
    }
    return cache;
}

// The matrices for going from the screen back to the world. The clip matrix includes a projection,
// so it needs the general inverse; a stereo view matrix gets by with the affine one.
void UnprojectMatrices(const Camera& camera, int eye, Matrix4x4f& cameraToWorld, Matrix4x4f& clipToWorld)
{
    if (eye > 1)
    {
        cameraToWorld = camera.GetCameraToWorldMatrix();
        camera.GetWorldToClipMatrix().InvertGeneral(clipToWorld);
    }
    else
    {
        camera.GetStereoViewMatrix(eye).InvertAffine(cameraToWorld);
        camera.GetStereoWorldToClipMatrix(eye).InvertGeneral(clipToWorld);
    }
}
}

Vector3f Camera::WorldToScreenPoint(const Vector3f& p, int eye) const
{
    const ProjectionCache cache = MakeProjectionCache(*this, eye);
    Vector3f out;
    CameraProject(p, cache.cameraToWorld, cache.worldToClip, cache.intRect, out);
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p, int eye) const
{
    const ProjectionCache cache = MakeProjectionCache(*this, eye);
    Vector3f screen;
    CameraProject(p, cache.cameraToWorld, cache.worldToClip, cache.intRect, screen);
    // With a rectangle starting at 960 and 960 wide, screen x 1440 gives 0.5. The rectangle must
    // not be empty, because its sides are divisors; z is passed on unchanged.
    return Vector3f((screen.x - cache.rect.x) / cache.rect.width, (screen.y - cache.rect.y) / cache.rect.height,
        screen.z);
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& p) const
{
    const Rectf rect = GetPixelRect(true, true);
    return Vector3f((p.x - rect.x) / rect.width, (p.y - rect.y) / rect.height, p.z);
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& p, int eye) const
{
    const RectInt rect = GetScreenViewportRectInt(true);
    Matrix4x4f cameraToWorld, clipToWorld;
    UnprojectMatrices(*this, eye, cameraToWorld, clipToWorld);
    Vector3f out;
    // Fails when the point cannot be unprojected. The caller then gets the world origin and a
    // logged error, so a zero result is not proof of success.
    if (!CameraUnProject(p, cameraToWorld, clipToWorld, rect, out))
    {
        ErrorStringObject(FormatText("Screen position out of view frustum (screen pos %f, %f, %f) (Camera rect %d %d %d %d)",
            p.x, p.y, p.z, rect.x, rect.y, rect.width, rect.height), this);
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    return out;
}

// Undoes the viewport scaling and then works as a screen point: 0.5 in a rectangle starting at 960
// and 960 wide becomes 1440.
Vector3f Camera::ViewportToWorldPoint(const Vector3f& v, int eye) const
{
    const Rectf rect = GetPixelRect(true, true);
    return ScreenToWorldPoint(Vector3f(rect.x + v.x * rect.width, rect.y + v.y * rect.height, v.z), eye);
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& v, int eye) const
{
    Matrix4x4f inverse;
    (eye > 1 ? GetProjectionMatrix() : GetStereoProjectionMatrix(eye)).InvertGeneral(inverse);
    const float e = (v.z - m_NearClip) / m_FarClip;
    // Viewport fractions run from 0 to 1 and clip space from -1 to 1, so 0.75 becomes 0.5.
    const Vector4f n(2.0f * v.x - 1.0f, 2.0f * v.y - 1.0f, 2.0f * e - 1.0f, 1.0f);
    const Vector4f r = inverse.MultiplyVector4(n);
    // Guards the perspective divide; when w is practically zero the point is placed on the
    // camera's axis at the requested depth.
    if (std::fabs(r.w) > 1e-7f)
        return Vector3f(r.x / r.w, r.y / r.w, v.z);
    return Vector3f(0.0f, 0.0f, v.z);
}

Ray Camera::ScreenPointToRay(const Vector2f& p, int eye) const
{
    const RectInt rect = GetScreenViewportRectInt(true);
    Matrix4x4f cameraToWorld, clipToWorld;
    UnprojectMatrices(*this, eye, cameraToWorld, clipToWorld);
    Vector3f origin, second;
    // The ray starts on the near plane, not at the camera's position.
    bool ok = CameraUnProject(Vector3f(p.x, p.y, m_NearClip), cameraToWorld, clipToWorld, rect, origin);
    Vector3f direction;
    if (ok)
    {
        if (m_Orthographic)
        {
            // Orthographic rays are all parallel, so the view direction serves for each pixel; it
            // is the negative z axis because camera space looks that way.
            direction = NormalizeSafe(-cameraToWorld.GetAxisZ());
        }
        else
        {
            // In perspective a second point, 1000 units deeper under the same pixel, gives the
            // direction. Failure here also leads to the fallback ray.
            ok = CameraUnProject(Vector3f(p.x, p.y, m_NearClip + 1000.0f), cameraToWorld, clipToWorld, rect, second);
            direction = NormalizeSafe(second - origin);
        }
    }
    if (!ok)
    {
        // With an empty rectangle, such as a target of zero size, failure is expected and stays
        // silent. The fallback ray starts at the camera and points along world z.
        if (rect.x > 0 || rect.y > 0 || rect.width > 0 || rect.height > 0)
            ErrorStringObject(FormatText("Screen position out of view frustum (screen pos %f, %f) (Camera rect %d %d %d %d)",
                p.x, p.y, rect.x, rect.y, rect.width, rect.height), this);
        return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
    }
    return Ray(origin, direction);
}

void Camera::CalculateFrustumCorners(const Rectf& viewport, float distance, int eye, Vector3f out[4]) const
{
    Matrix4x4f inverse;
    (eye > 1 ? GetProjectionMatrix() : GetStereoProjectionMatrix(eye)).InvertGeneral(inverse);
    // The order is bottom left, top left, top right, bottom right, and callers index the output by
    // it.
    const float corners[4][2] = {{viewport.x, viewport.y}, {viewport.x, viewport.y + viewport.height},
        {viewport.x + viewport.width, viewport.y + viewport.height}, {viewport.x + viewport.width, viewport.y}};
    for (int i = 0; i < 4; ++i)
    {
        // The depth 0.95 only picks some point inside the frustum along the corner's edge; the
        // rescaling below moves it to the wanted distance.
        const Vector4f n(2.0f * corners[i][0] - 1.0f, 2.0f * corners[i][1] - 1.0f, 0.95f, 1.0f);
        const Vector4f r = inverse.MultiplyVector4(n);
        Vector3f c(0.0f, 0.0f, 0.0f);
        if (std::fabs(r.w) > 1e-7f)
            c = Vector3f(r.x / r.w, r.y / r.w, r.z / r.w);
        // Flips to positive z ahead, then stretches the vector so z equals the distance: a corner
        // at depth 4 and a distance of 10 is multiplied by 2.5. A zero depth is returned unscaled.
        c.z = -c.z;
        out[i] = c.z != 0.0f ? c * (distance / c.z) : c;
    }
}

Vector2f Camera::GetFrustumSizeAtDistance(float distance) const
{
    // Orthographic size does not depend on distance: size 5 at aspect 1.5 is always 15 by 10.
    if (m_ProjectionMatrixMode != kProjectionExplicit && m_Orthographic)
    {
        const float height = 2.0f * m_OrthographicSize;
        return Vector2f(height * m_Aspect, height);
    }
    if (m_ProjectionMatrixMode == kProjectionPhysical)
    {
        // Uses the fitted angle, not the sensor's, so the result agrees with the picture after
        // gate fitting. Without a fit the view has the sensor's shape, hence the other aspect.
        const float height = 2.0f * distance * std::tan(m_GateFittedFOV * float(M_PI) / 360.0f);
        const float aspect = m_GateFitMode == kGateFitNone ? m_SensorSize.x / m_SensorSize.y : m_Aspect;
        return Vector2f(height * aspect, height);
    }
    if (m_ProjectionMatrixMode == kProjectionImplicit)
    {
        // Dividing by 360 converts to radians and halves the angle at once: 60 degrees at distance
        // 10 gives 2 * 10 * tan(30) = 11.55.
        const float height = 2.0f * distance * std::tan(GetFieldOfView() * float(M_PI) / 360.0f);
        return Vector2f(height * m_Aspect, height);
    }
    const Matrix4x4f& m = GetProjectionMatrix();
    const bool diagonal = m.Get(0, 1) == 0.0f && m.Get(0, 2) == 0.0f && m.Get(1, 0) == 0.0f && m.Get(1, 2) == 0.0f
        && m.Get(2, 0) == 0.0f && m.Get(2, 1) == 0.0f;
    if (diagonal && m.Get(1, 1) != 0.0f)
    {
        // In a symmetric perspective matrix this entry is 1 / tan(half angle), so 1.732 at
        // distance 10 again gives 11.55. The width follows from the ratio of the two scale
        // entries.
        const float height = 2.0f * distance / m.Get(1, 1);
        return Vector2f(m.Get(1, 1) / m.Get(0, 0) * height, height);
    }
    // Width from the unprojected bottom corners; the height follows the aspect of the pixel rectangle.
    const Rectf rect = GetPixelRect(true, true);
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, distance));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, distance));
    const float width = Magnitude(right - left);
    return Vector2f(width, rect.width > 0.0f ? width * rect.height / rect.width : 0.0f);
}

float Camera::GetFarPlaneWidth() const
{
    // Derived projections have a closed formula; an explicit one is measured between the two
    // unprojected bottom corners at m_FarClip.
    if (m_ProjectionMatrixMode != kProjectionExplicit)
        return GetFrustumSizeAtDistance(m_FarClip).x;
    const Rectf rect = GetPixelRect(true, true);
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, m_FarClip));
    return Magnitude(right - left);
}

// The lens shift as an offset in the plane one unit ahead: the shift fraction times the view's
// size there. A shift of 0.1 at a fitted 60 degrees and aspect 1 gives 2 * 0.577 * 0.1, about
// 0.115. Other modes have no shift.
Vector3f Camera::GetGateFittedLensShift() const
{
    if (m_ProjectionMatrixMode != kProjectionPhysical)
        return Vector3f(0.0f, 0.0f, 1.0f);
    const float t = std::tan(m_GateFittedFOV * float(M_PI) / 360.0f);
    return Vector3f(m_GateFittedLensShift.x * 2.0f * t * m_Aspect, 2.0f * t * m_GateFittedLensShift.y, 1.0f);
}

// Must run before the current matrices are replaced for a new frame; afterwards previous and
// current would be equal and the camera's motion would be lost.
void Camera::StorePreviousViewProjection()
{
    m_PreviousViewProjection = m_CurrentViewProjection;
    for (int eye = 0; eye < 2; ++eye)
        m_StereoPreviousViewProjection[eye] = m_StereoCurrentViewProjection[eye];
}

void InitializeCameraClass()
{
    // Lets data saved under the older field name load into the name that Transfer uses.
    RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    InitializeCameraAnimationBinding();
}

// Counterpart of InitializeCameraClass; both are handed to the class registration above. The field
// rename is not undone here.
void CleanupCameraClass()
{
    CleanupCameraAnimationBinding();
}
