#pragma once
// The camera component: what is rendered (culling mask, depth, clear, target),
// how it is projected (perspective, orthographic or a physical lens; viewport and
// clip planes) and the cached matrices and per-camera runtime state rendering
// needs. Every constructed camera is in the "AllCameras" array; enabled and
// active cameras are also in the render manager's lists. Main thread only.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/PersistentShadowMaps.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"

class GameObject;
class Material;
class RenderTexture;
class Shader;
class CameraStackRenderingState;
struct CullResults;
struct SceneCullingParameters;
class Texture;

class Camera : public Behaviour
{
    DECLARE_OBJECT_CLASS(Camera, Behaviour)
public:
    enum ClearFlags { kSkybox = 1, kSolidColor = 2, kDepthOnly = 3, kDontClear = 4 };
    enum ProjectionMatrixMode { kProjectionExplicit = 0, kProjectionImplicit = 1, kProjectionPhysical = 2 };
    enum GateFitMode { kGateFitNone = 0, kGateFitVertical = 1, kGateFitHorizontal = 2, kGateFitFill = 3, kGateFitOverscan = 4 };
    enum DepthTextureMode { kDepthTextureDepth = 1, kDepthTextureDepthNormals = 2, kDepthTextureMotionVectors = 4 };
    enum { kMaxColorTargets = 8, kLayerCount = 32, kEventCount = 25 };
    enum CameraType { kCameraTypeGame = 1, kCameraTypePreview = 4, kCameraTypeVR = 8, kCameraTypeReflection = 16 };

    // The matrix state saved and restored around temporary changes.
    struct MatrixState
    {
        Matrix4x4f worldToCamera;
        Matrix4x4f projection;
        Matrix4x4f skyboxProjection;
        bool implicitWorldToCamera;
        int32_t projectionMatrixMode;
        bool implicitSkyboxProjection;
    };

    Camera(MemLabelId label, ObjectCreationMode mode);
    ~Camera() override;

    // --- Object operations ---------------------------------------------------
    void Reset() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    void JoinUpdateManagers() override { AddToManager(); }
    void LeaveUpdateManagers() override { RemoveFromManager(); }
    void AddToManager();
    void RemoveFromManager();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Properties ----------------------------------------------------------
    float GetNear() const { return m_NearClip; }
    void SetNear(float value);
    float GetFar() const { return m_FarClip; }
    void SetFar(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value);
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value);
    float GetFocalLength() const { return m_FocalLength; }
    void SetFocalLength(float value);
    // The field of view derived from sensor and focal length in physical mode.
    float GetPhysicalFieldOfView() const;
    Vector2f GetSensorSize() const { return m_SensorSize; }
    void SetSensorSize(const Vector2f& size);
    Vector2f GetLensShift() const { return m_LensShift; }
    void SetLensShift(const Vector2f& shift);
    int32_t GetGateFit() const { return m_GateFitMode; }
    void SetGateFit(int32_t mode);
    int32_t GetProjectionMatrixMode() const { return m_ProjectionMatrixMode; }
    void SetProjectionMatrixMode(int32_t mode);
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color);
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags);
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask);
    uint32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(uint32_t mask) { m_EventMask = mask; }
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth) { m_Depth = depth; }
    uint32_t GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(uint32_t mode);
    int32_t GetStoredRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int32_t path) { m_RenderingPath = path; }
    // The path in force: the tier's when following the settings, with the deferred
    // paths falling back to forward where the device lacks them.
    int32_t GetRenderingPath() const;
    bool GetAllowHDR() const { return m_HDR; }
    void SetAllowHDR(bool hdr) { m_HDR = hdr; }
    bool GetAllowMSAA() const { return m_AllowMSAA; }
    void SetAllowMSAA(bool msaa) { m_AllowMSAA = msaa; }
    bool GetAllowDynamicResolution() const { return m_AllowDynamicResolution; }
    void SetAllowDynamicResolution(bool on) { m_AllowDynamicResolution = on; }
    bool GetForceIntoRT() const { return m_ForceIntoRT; }
    void SetForceIntoRT(bool on) { m_ForceIntoRT = on; }
    bool GetUseOcclusionCulling() const { return m_OcclusionCulling; }
    void SetUseOcclusionCulling(bool on) { m_OcclusionCulling = on; }
    float GetStereoSeparation() const { return m_StereoSeparation; }
    float GetStereoConvergence() const { return m_StereoConvergence; }
    int32_t GetTargetDisplay() const { return 0; }
    int32_t GetStoredTargetDisplay() const { return m_TargetDisplay; }
    void SetStoredTargetDisplay(int32_t display) { m_TargetDisplay = display; }
    int32_t GetTargetEye() const { return m_TargetEye; }
    void SetTargetEye(int32_t eye) { m_TargetEye = eye; }
    int32_t GetCameraType() const { return m_CameraType; }
    void SetCameraType(int32_t type) { m_CameraType = type; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[kLayerCount]);
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool on) { m_LayerCullSpherical = on; }
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    uint64_t GetSceneCullingMask() const;
    void SetOverrideSceneCullingMask(uint64_t mask) { m_OverrideSceneCullingMask = mask; }
    Vector3f GetPosition() const;
    const Vector3f& GetVelocity() const { return m_Velocity; }
    void UpdateVelocity();

    RenderTexture* GetTargetTexture() const;
    int32_t GetTargetTextureInstanceID() const { return m_TargetTexture.GetInstanceID(); }
    void SetTargetTexture(RenderTexture* texture);
    // The texture's surfaces, made when missing; null: the device's back buffers.
    void AssignTargetTexture(RenderTexture* texture);
    void SetTargetBuffers(RenderTexture* texture, int32_t colorCount, RenderSurfaceBase* const* colors,
        RenderSurfaceBase* depth, RenderTexture* const* owners);
    RenderSurfaceBase* GetTargetColorBuffer(int index) const { return m_TargetColorBuffer[index]; }
    RenderSurfaceBase* GetTargetDepthBuffer() const { return m_TargetDepthBuffer; }
    int32_t GetTargetColorBufferCount() const { return m_TargetColorBufferCount; }
    RenderTexture* GetTargetBufferTexture(int index) const { return m_TargetBuffersOriginatingRT[index]; }
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }

    Shader* GetReplacementShader() const;
    const core::string& GetReplacementShaderTag() const { return m_ReplacementTag; }
    void SetReplacementShader(Shader* shader, const char* tag);

    bool GetStereoEnabled() const;
    int32_t GetStereoActiveEye() const;
    void SetStereoTargetAllowed(bool allowed) { m_StereoToTarget = allowed; }

    void CopyFrom(const Camera* other);

    static void OnRenderSurfaceReleased(RenderSurfaceBase* surface, RenderTexture* texture);
    static void OnRenderTextureDestroyed(RenderTexture* texture);
    // Every constructed camera, in no order.
    static const dynamic_array<Camera*>& GetAllCamerasArray();

    // --- Matrices and conversions -----------------------------------------------
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    Matrix4x4f GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    Matrix4x4f GetWorldToClipMatrix() const;
    const Matrix4x4f& GetCullingMatrix() const;
    void SetCullingMatrix(const Matrix4x4f& matrix);
    void ResetCullingMatrix() { m_ImplicitCullingMatrix = true; }
    void GetSkyboxProjectionMatrix(Matrix4x4f& out, float nearPlane) const;
    void CalculateProjectionMatrix(Matrix4x4f& out, float nearPlane, float farPlane, float fieldOfView,
        float aspect) const;
    bool IsProjectionOblique() const;
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    MatrixState GetMatrixState() const;
    void SetMatrixState(const MatrixState& state);
    bool IsImplicitWorldToCameraMatrix() const { return m_ImplicitWorldToCameraMatrix; }
    void SetImplicitWorldToCameraMatrix(bool on) { m_ImplicitWorldToCameraMatrix = on; }

    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    void ResetAspect();
    bool IsImplicitAspect() const { return m_ImplicitAspect; }
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    Rectf GetPixelRect(bool unused = true, bool scaled = true) const;
    void GetRenderTargetSize(bool stereo, bool scaled, int32_t& width, int32_t& height) const;
    RectInt GetScreenViewportRectInt(bool scaled = true) const;
    bool IsDynamicResolutionTarget() const;

    const Matrix4x4f& GetStereoViewMatrix(int eye) const;
    const Matrix4x4f& GetStereoProjectionMatrix(int eye) const;
    Matrix4x4f GetStereoWorldToClipMatrix(int eye) const;

    Vector3f WorldToScreenPoint(const Vector3f& p, int eye = 2) const;
    Vector3f WorldToViewportPoint(const Vector3f& p, int eye = 2) const;
    Vector3f ScreenToViewportPoint(const Vector3f& p) const;
    Vector3f ScreenToWorldPoint(const Vector3f& p, int eye = 2) const;
    Vector3f ViewportToWorldPoint(const Vector3f& p, int eye = 2) const;
    Vector3f ViewportToCameraPoint(const Vector3f& p, int eye = 2) const;
    Ray ScreenPointToRay(const Vector2f& p, int eye = 2) const;
    void CalculateFrustumCorners(const Rectf& viewport, float distance, int eye, Vector3f out[4]) const;
    Vector2f GetFrustumSizeAtDistance(float distance) const;
    float GetFarPlaneWidth() const;
    Vector3f GetGateFittedLensShift() const;
    float GetGateFittedFieldOfView() const { return m_GateFittedFOV; }
    void CalculateCullingPlanes(Plane planes[6]) const;
    // The six planes of `matrix`; unless the view matrix is explicit and `keepMatrixPlanes`
    // is false, near and far are rebuilt from the camera's axis. `farOffset` is the
    // distance term that turns a far distance into the far plane's.
    void CalculateCullingPlanes(Plane planes[6], const Matrix4x4f& matrix, float& farOffset, bool keepMatrixPlanes,
        float farDistance) const;

    // View-projection history for motion vectors.
    void StorePreviousViewProjection();
    void SetCurrentViewProjection(const Matrix4x4f& matrix) { m_CurrentViewProjection = matrix; }
    const Matrix4x4f& GetPreviousViewProjection() const { return m_PreviousViewProjection; }
    const Matrix4x4f& GetCurrentViewProjection() const { return m_CurrentViewProjection; }
    // The same per eye (0 left, 1 right) for stereo cameras.
    void SetStereoCurrentViewProjection(int eye, const Matrix4x4f& matrix) { m_StereoCurrentViewProjection[eye & 1] = matrix; }
    const Matrix4x4f& GetStereoPreviousViewProjection(int eye) const { return m_StereoPreviousViewProjection[eye & 1]; }

    // --- Culling and rendering ---------------------------------------------------
    enum CullFlags
    {
        kCullForce = 1, kCullOcclusion = 2, kCullLights = 4, kCullReflectionProbes = 8, kCullStereo = 16
    };
    enum RenderFlags
    {
        kRenderForce = 1, kRenderStereoSinglePass = 2, kRenderSetViewport = 4, kRenderKeepDeviceState = 16,
        kRenderSkipScriptCallbacks = 64
    };
    typedef void (*PostRenderCallback)(Camera& camera);

    // What a render's set-up reads of the camera: its matrices, its world position
    // (the translation of the camera-to-world matrix) and its eye separation.
    struct RenderMatrices
    {
        Matrix4x4f worldToCamera;
        Matrix4x4f projection;
        Vector3f position;
        float stereoSeparation;
    };
    RenderMatrices GetRenderMatrices() const;

    // Runs the render loop of a culled camera; a render is given one to call once
    // the camera is set up.
    class PerformRenderFunction
    {
    public:
        virtual void Perform(Camera* camera, CullResults* results) = 0;
        virtual ~PerformRenderFunction() = default;
    };
    // The built-in render loop on the camera's rendering path; nothing for a null
    // camera or results.
    class DefaultPerformRenderFunction : public PerformRenderFunction
    {
    public:
        void Perform(Camera* camera, CullResults* results) override;
        static DefaultPerformRenderFunction& Instance();
    };
    // One eye's render of a stereo camera: the camera's own matrices, the default loop.
    class DefaultPerformEyeRenderFunction
    {
    public:
        virtual void Perform(Camera* camera, CullResults* results, uint32_t flags);
        virtual ~DefaultPerformEyeRenderFunction() = default;
    };

    bool IsValidToRender() const;
    // Each fills `results` and returns true when the camera was culled (the
    // render that follows needs it).
    bool Cull(CullResults& results, Shader* replacementShader, const char* replacementTag);
    bool CullWithFlags(CullResults& results, uint32_t extraFlags);
    bool CustomCull(CullResults& results, uint32_t flags, bool runCallbacks)
    {
        return CustomCull(results, flags, runCallbacks, nullptr, 0);
    }
    // A null shader culls for the camera's own replacement shader, when it has one.
    bool CustomCull(CullResults& results, uint32_t flags, bool runCallbacks, Shader* replacementShader,
        int32_t replacementTagID);
    bool RunPreCullCallbacks(uint32_t flags);
    void PrepareCullingParameters(uint32_t flags, int32_t renderingPath, CullResults& results);
    void CalculateCullingParameters(SceneCullingParameters& params) const;
    bool IsCulling() const { return m_IsCulling; }

    void Render(uint32_t flags, Shader* replacementShader, const char* replacementTag, PerformRenderFunction& perform);
    void Render(uint32_t flags, Shader* replacementShader, const char* replacementTag)
    {
        RenderDefault(flags, replacementShader, replacementTag);
    }
    void RenderDefault(uint32_t flags, Shader* replacementShader, const char* replacementTag)
    {
        Render(flags, replacementShader, replacementTag, DefaultPerformRenderFunction::Instance());
    }
    void RenderWithShader(Shader* shader, const char* tag) { Render(kRenderSetViewport, shader, tag); }
    // `matrices` null: the camera's own. `perform` null: nothing is drawn.
    void StandaloneRender(CullResults& results, const RenderMatrices* matrices, uint32_t flags,
        PerformRenderFunction* perform, PostRenderCallback afterFlares, PostRenderCallback afterEffects);
    void StandaloneRender(CullResults& results, uint32_t flags, PostRenderCallback afterFlares, PostRenderCallback afterEffects)
    {
        StandaloneRender(results, nullptr, flags, &DefaultPerformRenderFunction::Instance(), afterFlares, afterEffects);
    }
    void SetupRender(const RenderMatrices& matrices, uint32_t flags);
    void SetupRender(uint32_t flags) { SetupRender(GetRenderMatrices(), flags); }
    void ApplyTargetAndViewport();
    void SetCameraShaderProps(const RenderMatrices& matrices);
    void SetCameraShaderProps() { SetCameraShaderProps(GetRenderMatrices()); }
    // After the camera's render: the lens flares of its flare layer, the callback,
    // and "OnRenderObject" of the registered script components.
    void RenderFlares(PostRenderCallback afterFlares);
    // The lens flare module draws the flares of a camera with an enabled flare layer.
    typedef void (*LensFlareDrawFunction)(Camera& camera, const Matrix4x4f& worldToCamera);
    static void SetLensFlareDrawFunction(LensFlareDrawFunction function);
    // Called after every camera has rendered (the GI debug view's hook; null: none).
    static void SetRenderedHook(PostRenderCallback hook);
    // A skybox clear also draws the sky.
    void ClearCamera(bool colorOnly);
    // The sky of a skybox camera, between the command buffers of its skybox events.
    void RenderSkybox();
    // Draws the legacy GUI elements when the game object has an enabled GUILayer.
    void RenderGUILayer();
    // The render settings' skybox material (this build has no per-camera skybox
    // component), or null.
    Material* GetSkyboxMaterial() const;
    // Whether real-time shadows can be drawn: the build and the device have them
    // and the quality level has shadows with a positive distance.
    bool AreShadowsAvailable() const;
    // Renders the faces in the mask (bit i: face i) into a readable cubemap or a
    // cube render texture; false (logged) for any other target. Eye 0 or 1 renders
    // one eye of omni-directional stereo (faces turned with the camera); 2 none.
    bool RenderToCubemap(Texture* target, int faceMask, float supersample = 1.0f, int eye = 2);
    // The background colour as the clear writes it (linearised where the target wants it).
    ColorRGBAf GetClearColor() const;

    struct DeviceState;
    void SaveDeviceState(DeviceState& state) const;
    void RestoreDeviceState(const DeviceState& state);

    // --- Runtime state ---------------------------------------------------------
    bool IsRendering() const { return m_IsRendering; }
    bool IsCustomRendering() const { return m_IsCustomRender; }

    // Depth textures: which of depth (bit 0) and depth-normals (bit 1) a render
    // makes, and making them.
    uint32_t GetDepthTexturesToRender(bool& softParticles) const;
    void PrepareDepthTextures(CullResults& results, uint32_t flags);
    void UpdateDepthTexture(CullResults& results, uint32_t flags);
    void UpdateDepthNormalsTexture(CullResults& results, uint32_t flags);
    // Omni-directional stereo: the world positions of what the camera sees, for the stereo passes.
    void UpdateODSWorldTexture(CullResults& results, uint32_t flags);
    // Clears the active target, draws the visible renderers with `shader` chosen by
    // "RenderType" and binds `texture` under both names, between two camera events.
    void RenderTextureWithReplacementTag(CullResults& results, Shader* shader, RenderTexture* texture,
        const char* propertyName, const ColorRGBAf& clearColor, const char* secondPropertyName, int32_t beforeEvent,
        int32_t afterEvent);

    // Per-camera temporaries.
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    RenderTexture* GetODSWorldTexture() const { return m_ODSWorldTexture; }
    void ReleaseTemporaryTextures();
    // The shadow maps rendered in the camera's current frame; emptied with its temporaries.
    PersistentShadowMaps& GetPersistentShadowMaps();
    // The render stack currently drawing this camera asks these.
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(Object* behaviour);
    bool HasImageFilters() const { return !m_ImageFilters.empty(); }
    // The camera's render-loop object: its image-effect registry.
    struct CameraRenderLoop* GetRenderLoop() const { return m_RenderLoop; }
    // Runs the camera's registered filter of `behaviour` (the effect chain's callback).
    void RunImageFilter(Object* behaviour, RenderTexture* source, RenderTexture* destination) const;
    bool HasCommandBufferImageFilters() const;
    bool HasFlaggedCommandBuffers() const { return false; }
    int32_t GetCommandBufferCount() const { return 0; }

private:
    void CheckConsistencyOfPhysicalCamera();
    void RecomputeProjection() const;
    void ComputePhysicalProjection(Matrix4x4f& out, float aspect) const;
    void ComputeGateFitValues();
    void ComputeFieldOfViewFromFocalLength();
    void SetDirty() { m_DirtyProjection = true; m_DirtySkyboxProjection = true; }
    void ReaddToManager();
    bool HasTarget() const;

    // Settings block (copied whole by CopyFrom).
    Vector2f m_SensorSize;
    Vector2f m_LensShift;
    float m_FocalLength;
    int32_t m_GateFitMode;
    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable Matrix4x4f m_SkyboxProjectionMatrix;
    float m_FieldOfView;
    float m_SavedFieldOfView;
    Matrix4x4f m_StereoViewMatrices[2];
    Matrix4x4f m_StereoProjectionMatrices[2];
    mutable Matrix4x4f m_StereoWorldToClipMatrices[2];
    mutable Matrix4x4f m_CullingMatrix;
    PPtr<RenderTexture> m_TargetTexture;
    RenderSurfaceBase* m_TargetColorBuffer[kMaxColorTargets];
    int32_t m_TargetColorBufferCount;
    RenderSurfaceBase* m_TargetDepthBuffer;
    RenderTexture* m_TargetBuffersOriginatingRT[kMaxColorTargets];
    int32_t m_TargetDisplay;
    int32_t m_TargetEye;
    PPtr<Shader> m_ReplacementShader;
    core::string m_ReplacementTag;
    uint32_t m_ClearFlags;
    PersistentShadowMaps* m_PersistentShadowMaps = nullptr;
    ColorRGBAf m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    uint32_t m_CullingMask;
    uint32_t m_EventMask;
    float m_Depth;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize;
    float m_NearClip;
    float m_FarClip;
    int32_t m_RenderingPath;
    float m_LayerCullDistances[kLayerCount];
    float m_Aspect;
    int32_t m_TransparencySortMode;
    Vector3f m_TransparencySortAxis;
    uint32_t m_DepthTextureMode;
    mutable bool m_DirtyProjection;
    mutable bool m_DirtySkyboxProjection;
    bool m_ImplicitWorldToCameraMatrix;
    int32_t m_ProjectionMatrixMode;
    bool m_ImplicitSkyboxProjection;
    int32_t m_StereoViewMatrixMode;
    bool m_ImplicitStereoProjection;
    mutable bool m_ImplicitCullingMatrix;
    bool m_ImplicitAspect;
    bool m_Orthographic;
    bool m_OcclusionCulling;
    bool m_LayerCullSpherical;
    bool m_HDR;
    bool m_UsingFloatTarget;
    bool m_AllowMSAA;
    bool m_AllowDynamicResolution;
    bool m_ForceIntoRT;
    float m_StereoSeparation;
    float m_StereoConvergence;
    int32_t m_CameraType;
    uint64_t m_OverrideSceneCullingMask;
    void* m_Scene;

    // Runtime state.
    bool m_IsRendering;
    bool m_StereoToTarget;
    bool m_IsCustomRender;
    bool m_IsCulling;
    RenderTexture* m_CurrentTargetTexture;
    RenderTexture* m_DepthTexture;
    RenderTexture* m_DepthNormalsTexture;
    RenderTexture* m_ODSWorldTexture;
    // The world-position shader, looked up on the first omni-directional render (0: not yet).
    int32_t m_ODSShader;
    bool m_ODSShaderLookedUp;
    Matrix4x4f m_PreviousViewProjection;
    Matrix4x4f m_CurrentViewProjection;
    Matrix4x4f m_StereoPreviousViewProjection[2];
    Matrix4x4f m_StereoCurrentViewProjection[2];
    float m_GateFittedFOV;
    Vector2f m_GateFittedLensShift;
    dynamic_array<ImageFilter> m_ImageFilters;
    struct CameraRenderLoop* m_RenderLoop = nullptr;

    friend class CameraTestAccess;
};

// The device state a manual render saves and restores.
struct Camera::DeviceState
{
    RectInt viewport;
    RectInt scissor;
    bool scissorEnabled = false;
    int32_t activeTexture = 0;
    bool sRGBWrite = false;
    int32_t currentCamera = 0;
    CameraStackRenderingState* renderStack = nullptr;
    Matrix4x4f view;
    Matrix4x4f world;
    Matrix4x4f projection;
    // The global "_CameraDepthTexture" and "_CameraDepthNormalsTexture" when set.
    bool hasDepthTexture = false;
    bool hasDepthNormalsTexture = false;
    ShaderTextureValue depthTexture = {};
    ShaderTextureValue depthNormalsTexture = {};
};

// The colour format of a camera's intermediate target: HDR formats when the tier
// and the camera want HDR, else the LDR choices (flags bit 0 clear), else the
// device default.
uint32_t GetCameraTargetGraphicsFormat(bool hdr, bool msaa, uint32_t flags);

// Class hooks of the camera module (the animation binding).
void InitializeCameraClass();
void CleanupCameraClass();
