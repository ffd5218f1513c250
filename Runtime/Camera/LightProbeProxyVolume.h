#pragma once
// Light probe proxy volumes: a grid of light probe samples around a group of
// renderers, so that large renderers are lit by probes that vary across them.
// The manager keeps the enabled volumes and, before a camera renders, updates
// each one's box and grid size and hands out one render data record per volume.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Camera/LightProbeSearch.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector4.h"

class GameObject;

enum { kClassLightProbeProxyVolume = 259 };

enum LightProbeProxyVolumeBoxMode : int32_t
{
    kLPPVBoxAutomaticLocal = 0,
    kLPPVBoxAutomaticWorld = 1,
    kLPPVBoxCustom = 2,
};

class LightProbeProxyVolume : public Behaviour
{
    DECLARE_OBJECT_CLASS(LightProbeProxyVolume, Behaviour)
public:
    LightProbeProxyVolume(MemLabelId label, ObjectCreationMode mode);
    ~LightProbeProxyVolume() override;

    void Reset() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Settings (stored).
    int32_t m_BoundingBoxMode = kLPPVBoxAutomaticLocal;
    int32_t m_ResolutionMode = 0;  // 0: from the probe density
    int32_t m_RefreshMode = 0;     // 1: every update; otherwise when dirty
    int32_t m_QualityMode = 0;
    int32_t m_ResolutionX = 1, m_ResolutionY = 1, m_ResolutionZ = 1;
    float m_ProbeDensity = 1.0f;
    Vector3f m_BoundingBoxSize = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_BoundingBoxOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    uint32_t m_ProbePositionMode = 0;  // 0: the outer probes sit on the edge texels

    // State the update keeps.
    AABB localBox;
    AABB worldBox;
    int32_t resolution[3] = {1, 1, 1};
    uint16_t index = 0;
    uint8_t dirty = 1;
    int32_t combinedTextures[2] = {0, 0};
    int32_t realtimeTextures[2] = {0, 0};
    uint32_t currentBuffer = 0;

private:
    // Stored values outside their ranges come back in range.
    void MendSettings();
};

// The frame's light probes as the volumes sample them: the tetrahedralisation,
// one set of baked coefficients per probe and, optionally, the probes' occlusion
// (four values each) and real-time coefficients. No light-probe asset exists in
// this engine, so whoever has probes hands them to the manager.
struct LightProbeProxyVolumeProbeData
{
    LightProbeTetrahedralization tetrahedralization;
    const SphericalHarmonicsL2* coefficients = nullptr;
    const Vector4f* occlusion = nullptr;              // (1, 1, 1, 1) per probe when null
    const SphericalHarmonicsL2* realtimeCoefficients = nullptr;  // zero when null
};

// What a render node using a volume reads.
struct LightProbeProxyVolumeRenderData
{
    uint32_t combinedTextureID = 0;
    uint32_t realtimeTextureID = 0;
    float texelSizeX = 1.0f;
    Vector3f boxCenter = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f boxExtent = Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f worldToTexture = Matrix4x4f::identity;
    uint8_t isLocal = 1;
    uint8_t quality = 1;
};

class LightProbeProxyVolumeManager
{
public:
    LightProbeProxyVolumeManager();
    static void Create();
    static void Destroy();

    // Updates every volume's box and grid and refills the render data.
    void Update();
    // Probes changed: volumes that refresh when dirty must refresh.
    void OnLightProbesChanged();

    void AddVolume(LightProbeProxyVolume& volume);
    void RemoveVolume(LightProbeProxyVolume& volume);
    const dynamic_array<LightProbeProxyVolume*>& GetVolumes() const { return m_Volumes; }
    const dynamic_array<LightProbeProxyVolumeRenderData>& GetRenderData() const { return m_RenderData; }
    bool IsEnabled() const { return m_Enabled != 0; }
    // The volume index a renderer with proxy-volume usage takes: the volume on its
    // game object, else on the override object; -1 for none.
    int32_t GetVolumeIndex(const GameObject* owner, const GameObject* overrideObject) const;
    static LightProbeProxyVolumeRenderData DefaultRenderData();

    // Box and grid of one volume (index i); public for the update's callers and tests.
    static void UpdateVolume(LightProbeProxyVolume& volume, uint16_t i);
    // The probes the volumes sample (null: none); the data must outlive its use.
    void SetProbeData(const LightProbeProxyVolumeProbeData* data) { m_ProbeData = data; }
    // How often a volume's textures were refilled, for tests and statistics.
    uint32_t GetRefreshCount() const { return m_RefreshCount; }

private:
    dynamic_array<LightProbeProxyVolume*> m_Volumes;
    dynamic_array<LightProbeProxyVolumeRenderData> m_RenderData;
    uint8_t m_Enabled = 0;
    const LightProbeProxyVolumeProbeData* m_ProbeData = nullptr;
    uint32_t m_RefreshCount = 0;

    // Refills the volume's textures when it is dirty, refreshes every update, or
    // the real-time data came or went.
    void UpdateVolumeTextures(LightProbeProxyVolume& volume);
    void RefreshVolume(LightProbeProxyVolume& volume, bool realtime);
};

class Texture3D;
// The volume's texture of the current buffer (0 combined, 1 real-time pair), or null.
Texture3D* GetLPPVTexture(const LightProbeProxyVolume& volume, bool realtime);
// Where the probe at grid cell (x, y, z) writes its term t (0-2 colour, 3 occlusion):
// the texel index in a texture of width 4 x resolution x.
inline uint32_t LPPVTexelIndex(const int32_t resolution[3], int32_t x, int32_t y, int32_t z, int32_t term)
{
    const uint32_t width = uint32_t(4 * resolution[0]);
    return (uint32_t(z) * uint32_t(resolution[1]) + uint32_t(y)) * width + uint32_t(x + term * resolution[0]);
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager();

// Grid size of one axis in automatic mode: the power of two nearest to
// density x size (the larger on a tie), at least 1, at most 32.
int32_t ComputeLPPVAutomaticResolution(float density, float size);
// The devices volumes run on: renderer IDs with 3D textures that format 52 can sample.
bool IsLightProbeProxyVolumeSupported();
