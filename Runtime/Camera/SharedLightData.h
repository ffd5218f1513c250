#pragma once
// Everything rendering needs to know about one light: the Light component's
// stored settings, the values derived from them and the light's matrices. It is
// reference counted: render work that outlives the current main-thread state
// keeps its own reference, and the owning Light copies the record before writing
// whenever anyone else still holds one.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class Texture;
class Transform;

enum LightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightRectangle = 3,
    kLightDisc = 4,
    kLightTypeCount = 5,
};

enum LightShadows
{
    kShadowNone = 0,
    kShadowHard = 1,
    kShadowSoft = 2,
};

enum LightRenderMode
{
    kLightRenderAuto = 0,
    kLightRenderImportant = 1,
    kLightRenderNotImportant = 2,
};

// Values of m_Lightmapping and of a baking output's bake type.
enum LightmapBakeType
{
    kLightmapBakeMixed = 1,
    kLightmapBakeBaked = 2,
    kLightmapBakeRealtime = 4,
};

enum MixedLightingMode
{
    kMixedLightingIndirectOnly = 0,
    kMixedLightingSubtractive = 1,
    kMixedLightingShadowmask = 2,
};

struct LightmapBakeMode
{
    int32_t lightmapBakeType = kLightmapBakeRealtime;
    int32_t mixedLightingMode = kMixedLightingShadowmask;

    static const char* GetTypeString() { return "LightmapBakeMode"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(lightmapBakeType, "lightmapBakeType");
        transfer.Transfer(mixedLightingMode, "mixedLightingMode");
    }
};

struct LightBakingOutput
{
    int32_t probeOcclusionLightIndex = -1;
    int32_t occlusionMaskChannel = -1;
    LightmapBakeMode lightmapBakeMode;
    bool isBaked = false;

    static const char* GetTypeString() { return "LightBakingOutput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        bool oldMask = false;
        if constexpr (requires { transfer.StoredVersionAtMost(1); })
            oldMask = transfer.StoredVersionAtMost(1);
        transfer.Transfer(probeOcclusionLightIndex, "probeOcclusionLightIndex");
        transfer.Transfer(occlusionMaskChannel, "occlusionMaskChannel");
        transfer.Transfer(lightmapBakeMode, "lightmapBakeMode");
        transfer.Transfer(isBaked, "isBaked");
        transfer.Align();
        if (oldMask)
        {
            // Version 1 kept one mask of bake bits.
            *this = LightBakingOutput();
            int32_t mask = 0;
            transfer.Transfer(mask, "lightmapBakeMask");
            ApplyOldBakeMask(mask);
        }
    }
    void ApplyOldBakeMask(int32_t mask)
    {
        if (mask & 1)
        {
            lightmapBakeMode.lightmapBakeType = kLightmapBakeMixed;
            lightmapBakeMode.mixedLightingMode = (mask & 0x20000) != 0 ? kMixedLightingIndirectOnly : kMixedLightingShadowmask;
            if ((mask & 0x20000) == 0)
                lightmapBakeMode.lightmapBakeType = kLightmapBakeRealtime;
        }
        else if (mask & 2)
            lightmapBakeMode.lightmapBakeType = kLightmapBakeBaked;
        else if (mask & 12)
        {
            lightmapBakeMode.lightmapBakeType = kLightmapBakeMixed;
            lightmapBakeMode.mixedLightingMode = (mask & 4) != 0 ? kMixedLightingSubtractive : kMixedLightingShadowmask;
        }
        isBaked = (mask & 15) != 0;
    }
};

struct ShadowSettings
{
    int32_t m_Type = kShadowNone;
    int32_t m_Resolution = -1;  // -1: the quality level's
    int32_t m_CustomResolution = -1;
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_NormalBias = 0.4f;
    float m_NearPlane = 0.2f;
    bool m_UseCullingMatrixOverride = false;
    Matrix4x4f m_CullingMatrixOverride = Matrix4x4f::identity;

    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Resolution, "m_Resolution");
        transfer.Transfer(m_CustomResolution, "m_CustomResolution");
        transfer.Transfer(m_Strength, "m_Strength");
        transfer.Transfer(m_Bias, "m_Bias");
        transfer.Transfer(m_NormalBias, "m_NormalBias");
        transfer.Transfer(m_NearPlane, "m_NearPlane");
        transfer.Transfer(m_CullingMatrixOverride, "m_CullingMatrixOverride");
        transfer.Transfer(m_UseCullingMatrixOverride, "m_UseCullingMatrixOverride");
        transfer.Align();
    }
};

enum { kLayerShadowCullDistanceCount = 32 };

class RenderingEvents;

class alignas(16) SharedLightData
{
public:
    explicit SharedLightData(MemLabelId label);
    // A private copy for copy-on-write; see the .cpp for what it carries.
    SharedLightData(const SharedLightData& source);
    ~SharedLightData();
    SharedLightData& operator=(const SharedLightData&) = delete;

    // A new record with reference count 1 under `label`.
    static SharedLightData* Create(MemLabelId label);
    static SharedLightData* CreateCopy(const SharedLightData& source, MemLabelId label);
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The holder whose release reaches zero destroys and frees the record.
    void Release() const;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    void Reset();
    void Validate();
    void Precalc(bool lightsUseLinearIntensity);
    void SetTransform(Transform& transform);
    void SetMatrices(const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal);
    void UpdateCookieTextureID();
    // Releases the command buffers of the light's events.
    void ClearEvents();
    // The light's six command-buffer events (LightEvent).
    RenderingEvents& GetEvents() const { return *m_Events; }
    void ComputeFinalColor(bool useLinearIntensity);
    static float DefaultInnerSpotAngle(float spotAngle);

    // Per-layer shadow culling distances, made on first write (all 0 = no limit).
    const float* GetLayerShadowCullDistances() const { return m_LayerShadowCullDistances; }
    void SetLayerShadowCullDistances(const float* distances);

    Vector3f GetWorldPosition() const { return m_LocalToWorld.GetPosition(); }
    float GetAreaOrRange() const { return m_Type == kLightRectangle || m_Type == kLightDisc ? m_BoundingRange : m_Range; }
    bool HasCookie() const { return m_CookieTextureID != 0; }

    int32_t m_LightInstanceID = 0;
    ColorRGBAf m_Color;
    int32_t m_CullingMask;
    uint32_t m_RenderingLayerMask;
    int32_t m_Type;
    float m_Intensity;
    float m_Range;
    Vector2f m_AreaSize;
    float m_SpotAngle;
    float m_InnerSpotAngle;
    float m_CookieSize;
    float m_SpotCotangent;
    float m_SpotInverseCosine;
    int32_t m_RenderMode;
    LightBakingOutput m_BakingOutput;
    int32_t m_Lightmapping;
    int32_t m_LightShadowCasterMode;
    uint8_t m_Flags;
    bool m_DrawHalo;
    PPtr<Texture> m_Cookie;
    uint32_t m_CookieTextureID;  // 0 when none
    float m_ColorTemperature;
    bool m_UseColorTemperature;
    ShadowSettings m_Shadows;
    ColorRGBAf m_FinalColor;
    // The shader inputs of this light, recomputed with every Precalc.
    LightShaderData m_ShaderData;
    float m_BoundingRange;
    Matrix4x4f m_LocalToWorld;
    Matrix4x4f m_WorldToLocal;
    bool m_UseBoundingSphereOverride;
    Vector4f m_BoundingSphereOverride;
    float m_BounceIntensity;

private:
    void UpdateBoundingRange();
    void FreeLayerShadowCullDistances();

    MemLabelId m_Label;
    mutable std::atomic<int32_t> m_RefCount { 1 };
    RenderingEvents* m_Events = nullptr;
    float* m_LayerShadowCullDistances = nullptr;
};

// Gamma to linear of one colour channel (v / 12.92 up to 0.04045, the sRGB curve
// below 1, 1 at 1, v^2.2 above).
float LightGammaToLinear(float v);
