#pragma once
// ReflectionProbes: the process-wide list of enabled reflection probes, the
// arrays the probe culling and the render loops read (bounds and shader-facing
// data, plus the sky's default entries), and the refreshes of realtime probes.
// A refresh is split into steps (render faces, filter mip 1, filter the rest and
// finish) that run either at once or one per update; the render targets of a
// probe being rendered come from a pool. All probes render through one hidden
// camera. Main thread; the mutex only orders the array rebuild against the
// culling jobs that read the arrays.
#include <cstdint>
#include <deque>
#include <mutex>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Utilities/Hash128.h"

class Camera;
class ReflectionProbe;
class RenderTexture;
class Texture;

// What shaders and the probe culling know of one cube probe.
struct ReflectionProbeData
{
    int32_t textureID = 0;  // device texture of the probe's texture (or the built-in default's)
    Vector4f hdrDecode = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    Vector3f boxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    float blendDistance = 0.0f;
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    int32_t importance = 0;
    int32_t textureInstanceID = 0;
    uint8_t boxProjection = 0;
    uint8_t hasAnchor = 0;
    int32_t probeInstanceID = 0;
    uint64_t sceneCullingMask = 0;
    int32_t cullingMask = 0;
};

struct ReflectionProbeRequest
{
    enum Kind : int32_t { kRenderFaces = 0, kFilterFirst = 1, kFilterLastAndFinish = 2, kAllSteps = 3 };
    ReflectionProbe* probe = nullptr;
    int32_t faceMask = 63;
    int32_t kind = kRenderFaces;
};

// Render targets of one probe refresh: faces go into A, the filtering writes B.
struct ReflectionProbeRenderData
{
    Hash128 key;
    uint8_t available = 0;
    RenderTexture* cubemapA = nullptr;
    RenderTexture* cubemapB = nullptr;
    uint8_t ownsTextures = 1;
    // A filtering step of this refresh failed: its result is not a valid texture.
    uint8_t filterFailed = 0;
};

class ReflectionProbes
{
public:
    enum { kMinResolution = 16, kMaxResolution = 2048 };

    ReflectionProbes();
    ~ReflectionProbes();

    // Creates and destroys the process-wide manager (with its anchor manager and
    // the runtime reflection system callbacks).
    static void Initialize();
    static void Cleanup();

    void AddProbe(ReflectionProbe& probe);
    // Scripts hear of the removal unless the probe is being destroyed.
    void RemoveProbe(ReflectionProbe& probe, bool notifyScripts = true);
    bool IsEnabled(const ReflectionProbe& probe) const;

    // Returns the probe's render ID (the frame count of the accepted request).
    int32_t RequestRefresh(ReflectionProbe& probe, int32_t timeSlicingMode, int32_t targetTextureInstanceID, bool force);
    void ScheduleRequest(int32_t kind, ReflectionProbe& probe, int32_t faceMask);
    // Returns whether a last filtering step ran.
    bool Update();
    bool TickRuntimeReflectionSystem();

    void SetDefaultReflection(int32_t textureInstanceID, float intensity);
    void RebuildProbeData();
    void UpdateProbeData(ReflectionProbe& probe, int64_t index);
    void UpdateProbeTexture(ReflectionProbe& probe, Texture* texture);
    Camera* GetProbeCamera();
    // 0 until the shared camera is first needed.
    int32_t GetProbeCameraInstanceID() const { return m_ProbeCamera; }
    Vector4f GetDefaultReflectionHDRDecode(Texture* texture) const;
    // The texture, or the built-in default cube texture with isDefault set.
    static Texture* GetTextureOrDefault(int32_t textureInstanceID, bool& isDefault);
    void ReleaseUnusedRenderData(bool destroyTextures);

    RenderTexture* CreateProbeTexture(ReflectionProbe& probe, bool useMips);
    static bool CanUseCubemapMips();
    Hash128 ComputeRenderDataKey(const ReflectionProbe& probe) const;
    ReflectionProbeRenderData* AcquireRenderData(ReflectionProbe& probe);

    // The arrays; culling jobs lock GetDataMutex while they read them.
    const dynamic_array<AABB>& GetProbeBounds() const { return m_ProbeBounds; }
    const dynamic_array<ReflectionProbeData>& GetProbeData() const { return m_ProbeData; }
    const ReflectionProbeData& GetDefaultProbeData() const { return m_DefaultProbeData; }
    std::mutex& GetDataMutex() { return m_DataMutex; }
    const dynamic_array<ReflectionProbe*>& GetEnabledProbes() const { return m_EnabledProbes; }
    const dynamic_array<ReflectionProbeRequest>& GetImmediateRequests() const { return m_ImmediateRequests; }
    const std::deque<ReflectionProbeRequest>& GetTimeSlicedRequests() const { return m_TimeSlicedRequests; }
    const dynamic_array<ReflectionProbeRenderData*>& GetRenderDataPool() const { return m_RenderDataPool; }
    int32_t GetDefaultReflectionTexture() const { return m_DefaultReflectionTexture; }
    float GetDefaultReflectionIntensity() const { return m_DefaultReflectionIntensity; }

    // Whether the GI runtime reports all its systems ready; on-awake probes wait
    // for it. This build has no GI runtime: it reports ready.
    static bool IsGIReady();

private:
    void ExecuteRequest(const ReflectionProbeRequest& request);
    void RenderProbeFaces(ReflectionProbe& probe, int32_t faceMask);
    void FilterStep(ReflectionProbe& probe, bool last);
    void FinishRefresh(ReflectionProbe& probe);
    void RebuildDefaultProbeData();
    void RebuildProbeDataLocked();
    void FillProbeData(ReflectionProbe& probe, ReflectionProbeData& data) const;

    int32_t m_DefaultReflectionTexture = 0;
    float m_DefaultReflectionIntensity = 1.0f;
    int32_t m_ProbeCamera = 0;
    dynamic_array<ReflectionProbe*> m_EnabledProbes;
    int32_t m_RealtimeProbesAllowed = -1;
    uint8_t m_CanSchedule = 1;
    dynamic_array<ReflectionProbeRenderData*> m_RenderDataPool;
    dynamic_array<ReflectionProbeRequest> m_ImmediateRequests;
    std::deque<ReflectionProbeRequest> m_TimeSlicedRequests;
    dynamic_array<AABB> m_ProbeBounds;
    dynamic_array<ReflectionProbeData> m_ProbeData;
    ReflectionProbeData m_DefaultProbeData;
    AABB m_DefaultProbeBounds;
    std::mutex m_DataMutex;
};

// Null before Initialize and after Cleanup.
ReflectionProbes* GetReflectionProbesPtr();
ReflectionProbes& GetReflectionProbes();

// The realtime capture of one probe into a cube render texture (or, for card
// probes, one orthographic view), through the manager's hidden camera. Without
// a probe only the sky is rendered into the cube.
void CaptureReflectionProbe(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool occlusionCulling);
void CaptureProbeCube(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool occlusionCulling);
void CaptureProbeCard(ReflectionProbe& probe, RenderTexture* texture, bool occlusionCulling);
// The background colour a capture clears to: 8-bit rounded, alpha 1.
ColorRGBAf ReflectionProbeCaptureBackground(const ColorRGBAf& color);
// Nonzero while a capture renders.
int32_t GetReflectionProbeCaptureDepth();

// The runtime reflection system, which lives in the script layer: the built-in
// one is installed when a script runtime loads and when the engine's graphics
// start; the slot holds the settings' wrapper that the reflection probe module
// ticks, fetched again after scripts mark it dirty. Each step does nothing
// without a script runtime; script exceptions are logged.
void InstallRuntimeReflectionSystemCallbacks();
void RemoveRuntimeReflectionSystemCallbacks();
const ManagedObjectHandle& GetRuntimeReflectionSystemInstance();
void MarkRuntimeReflectionSystemDirty();
// Whether real-time probes changed; false for an empty slot.
bool TickRealtimeProbes(const ManagedObjectHandle& slot);
