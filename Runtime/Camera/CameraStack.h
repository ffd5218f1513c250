#pragma once
// Camera stacks: consecutive cameras that draw to the same place with the same
// settings share one intermediate target (or draw straight to the final one),
// one set of temporary built-in render textures and one stereo decision. Main
// thread.
#include <cstdint>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RenderTexture.h"

class Camera;

struct CameraStackProperties
{
    float viewport[4] = {0, 0, 0, 0};
    RenderTexture* targetTexture = nullptr;
    RenderSurfaceBase* colorBuffers[8] = {};
    RenderSurfaceBase* depthBuffer = nullptr;
    int32_t reserved = 0;
    int32_t bufferCount = 0;
    int32_t stereo = 0;
    int32_t eyeTextureKind = 0;

    bool Equals(const CameraStackProperties& other) const;
};

enum CameraStackTargetType
{
    kCameraStackIntermediate = 0,
    kCameraStackTarget = 1,
    kCameraStackBackBuffer = 2,
    kCameraStackStereoIntermediate = 3,
    kCameraStackEyeTexture = 4,
    kCameraStackStereoResolve = 5,
};

struct CameraStackFlags
{
    bool intermediate = false;
    bool effectCommandBuffers = false;
    bool hdr = false;
    bool deferred = false;
    bool msaa = false;
    bool dynamicResolution = false;
    bool commandBuffers = false;
};

struct CameraStack
{
    std::vector<int32_t> cameras;
    CameraStackProperties properties;
    CameraStackFlags flags;
};

// 1 when render textures cannot be multisampled, else the quality level's
// anti-aliasing clamped to 1..8.
int32_t GetQualityAntiAliasing();
void ComputeCameraStackProperties(const Camera& camera, CameraStackProperties& out);
// Enabled cameras of the list in order; neighbours with equal properties share a stack.
void BuildCameraStacks(const dynamic_array<Camera*>& cameras, std::vector<CameraStack>& stacks);

class CameraStackRenderingState
{
public:
    enum { kBuiltinTextureCount = 20 };

    CameraStackRenderingState() = default;
    ~CameraStackRenderingState() { ReleaseTemporaries(); }
    CameraStackRenderingState(const CameraStackRenderingState&) = delete;
    CameraStackRenderingState& operator=(const CameraStackRenderingState&) = delete;

    void BeginCameraStack(const CameraStack& stack, bool firstStack);
    void InitForSingleCamera(Camera& camera);

    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    void SetTargetTextureOverride(RenderTexture* texture) { m_Properties.targetTexture = texture; }
    bool IsLastCamera() const { return m_CurrentCamera != nullptr && m_CurrentCamera == m_LastCamera; }
    bool IsFirstCameraWithoutClear() const;
    int32_t GetTargetType() const { return m_TargetType; }
    // Set by the caller while it renders one eye of a stereo stack.
    void SetCurrentEye(int32_t eye) { m_CurrentEye = eye; }
    int32_t GetCurrentEye() const { return m_CurrentEye; }
    const CameraStackFlags& GetFlags() const { return m_Flags; }
    bool IsFirstStack() const { return m_FirstStack; }

    RenderTexture* GetCurrentSource() const { return GetSourceOrTarget(false); }
    RenderTexture* GetFinalTarget() const { return GetSourceOrTarget(true); }
    RenderTexture* GetCurrentTarget();
    RenderTexture* GetOutputTexture() const;
    RenderTextureDesc GetTargetDescription() const;

    RenderTexture* GetOrCreateTemporaryBuiltin(int32_t type, int32_t width, int32_t height, uint32_t depthFormat,
        uint32_t graphicsFormat, uint32_t flags, uint32_t memoryless, int32_t antiAliasing);
    RenderTexture* GetTemporaryBuiltin(int32_t type) const;
    void SubmitStereoTargets() {}
    void ReleaseTemporaries();

    // The target type a stack's flags and properties ask for.
    static int32_t ChooseTargetType(const CameraStackFlags& flags, const CameraStackProperties& properties,
        bool firstStack);

private:
    RenderTexture* GetSourceOrTarget(bool final) const;

    RenderTexture* m_Builtin[kBuiltinTextureCount] = {};
    RenderTexture* m_Intermediate = nullptr;
    int32_t m_TargetType = kCameraStackBackBuffer;
    Camera* m_CurrentCamera = nullptr;
    Camera* m_FirstCamera = nullptr;
    Camera* m_LastCamera = nullptr;
    Camera* m_LeftEyeCamera = nullptr;
    Camera* m_RightEyeCamera = nullptr;
    CameraStackProperties m_Properties;
    int32_t m_CurrentEye = 0;
    CameraStackFlags m_Flags;
    bool m_FirstStack = false;
};

// A one-camera stack made current for the scope's length (cube-map and scripted renders).
class CameraStackRenderingScope
{
public:
    explicit CameraStackRenderingScope(Camera& camera);
    ~CameraStackRenderingScope();
    CameraStackRenderingScope(const CameraStackRenderingScope&) = delete;
    CameraStackRenderingScope& operator=(const CameraStackRenderingScope&) = delete;

    CameraStackRenderingState& GetState() { return m_State; }

private:
    CameraStackRenderingState m_State;
    Camera* m_PreviousCamera;
    CameraStackRenderingState* m_PreviousState;
};
