#pragma once
// ReflectionProbe: supplies a cubemap of its surroundings to nearby renderers.
// The cubemap is baked (a texture asset), custom (any cube texture) or realtime
// (rendered by the ReflectionProbes manager, which also keeps the run-time
// state below up to date). While enabled and active the probe is registered
// with the manager.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class RenderTexture;
class Texture;
struct ReflectionProbeRenderData;

enum ReflectionProbeMode : int32_t
{
    kReflectionProbeBaked = 0,
    kReflectionProbeRealtime = 1,
    kReflectionProbeCustom = 2,
};

enum ReflectionProbeRefreshMode : int32_t
{
    kReflectionProbeRefreshOnAwake = 0,
    kReflectionProbeRefreshEveryFrame = 1,
    kReflectionProbeRefreshViaScripting = 2,
};

enum ReflectionProbeTimeSlicing : int32_t
{
    kReflectionProbeAllFacesAtOnce = 0,
    kReflectionProbeIndividualFaces = 1,
    kReflectionProbeNoTimeSlicing = 2,
};

class ReflectionProbe : public Behaviour
{
    DECLARE_OBJECT_CLASS(ReflectionProbe, Behaviour)
public:
    ReflectionProbe(MemLabelId label, ObjectCreationMode mode);
    ~ReflectionProbe() override;

    void Reset() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    // The instance ID of the texture the probe provides now (0 for none).
    int32_t GetTexture() const;
    Vector3f GetProbeCenter() const;
    Vector3f GetBoxExtents() const;
    AABB GetWorldBounds() const;
    Vector4f GetTextureHDRDecode() const;
    // HDR is wanted and the device's HDR render-texture format is a float format.
    bool IsHDR() const;
    // The object's name (empty without a game object).
    const char* GetProbeName() const;
    // The probe's realtime texture is destroyed and the realtime state cleared.
    void ResetRealtimeState();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ResetSettings();

public:
    // Settings.
    int32_t m_Type;
    int32_t m_Mode;
    int32_t m_RefreshMode;
    int32_t m_TimeSlicingMode;
    int32_t m_Resolution;
    int32_t m_UpdateFrequency;
    int16_t m_Importance;
    Vector3f m_BoxSize;
    Vector3f m_BoxOffset;
    float m_NearClip;
    float m_FarClip;
    float m_ShadowDistance;
    uint32_t m_CullingMask;
    uint32_t m_ClearFlags;
    ColorRGBAf m_BackGroundColor;
    PPtr<Texture> m_BakedTexture;
    PPtr<Texture> m_CustomBakedTexture;
    float m_IntensityMultiplier;
    float m_BlendDistance;
    bool m_HDR;
    bool m_BoxProjection;
    bool m_RenderDynamicObjects;
    bool m_UseOcclusionCulling;

    // Run-time state the manager keeps (not stored).
    uint8_t refreshInProgress = 0;
    int32_t lastRefreshFrame = -9999;
    int32_t renderId = -1;
    int64_t dataIndex = -1;
    uint8_t dataDirty = 1;
    RenderTexture* realtimeTexture = nullptr;
    ReflectionProbeRenderData* renderData = nullptr;
    PPtr<Texture> targetTexture;
    uint8_t realtimeTextureValid = 0;
};

// Linear-to-gamma curve applied to the intensity of probes stored at version 1.
float ReflectionProbeLinearToGamma(float x);
