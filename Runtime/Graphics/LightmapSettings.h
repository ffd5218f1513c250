#pragma once
// Lightmap settings (per-scene manager, slot 22): a scene's baked lightmaps, its
// GI settings and its realtime-GI mapping. While several scenes are open, the
// active scene's settings are current and hold the lightmaps of every additively
// loaded scene, scene after scene. Rendering reads only the reference-counted
// shared record (texture IDs, mode, GI settings); the manager copies the record
// before changing it while anybody else holds it.
#include <atomic>
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Math/Vector4.h"

class Texture2D;

struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_DirLightmap;
    PPtr<Texture2D> m_ShadowMask;
    static const char* GetTypeString() { return "LightmapData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct GISettings
{
    int32_t loadingTimeBudgetMs = 8;
    float tuningValue = 1.0f;
    float m_BounceScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;
    float m_IndirectOutputScale = 1.0f;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;
    void Reset() { *this = GISettings(); }
    static const char* GetTypeString() { return "GISettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct LightmapTextureIDs
{
    TextureID color;
    TextureID directional;
    TextureID shadowMask;
};

struct SharedLightmapData
{
    std::atomic<int32_t> refCount{1};
    int32_t legacyMode = 1;
    int32_t lightmapsMode = 1; // 0 "Non-Directional", 1 "Directional"
    bool hasShadowMasks = false;
    dynamic_array<LightmapTextureIDs> baked{kMemRenderer};
    dynamic_array<LightmapTextureIDs> realtime{kMemRenderer};
    GISettings giSettings;

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last holder frees the record.
    void Release();
};

// The name of a lightmaps mode, for messages.
const char* GetLightmapsModeName(int32_t mode);

class LightmapSettings : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(LightmapSettings, LevelGameManager)
public:
    // Lightmap indices 0xFFFE and 0xFFFF mean "not lightmapped".
    enum { kMaxLightmaps = 65533 };

    LightmapSettings(MemLabelId label, ObjectCreationMode mode);
    ~LightmapSettings() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override {}
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // The record with one more reference: the caller releases it.
    SharedLightmapData* AcquireSharedData();
    const SharedLightmapData& GetSharedData() const { return *m_Shared; }
    GISettings& GetGISettings();
    int32_t GetLightmapsMode() const { return m_Shared->lightmapsMode; }
    void SetLightmapsMode(int32_t mode);
    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const EnlightenSceneMapping& GetEnlightenSceneMapping() const { return m_EnlightenSceneMapping; }

    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const dynamic_array<LightmapData>& lightmaps);
    const dynamic_array<SceneRange>& GetLightmapRanges() const { return m_LightmapRanges; }
    bool GetUseShadowmask() const { return m_UseShadowmask; }
    Object* GetLightProbes() const;
    void SetLightProbes(Object* probes) { m_LightProbes.SetInstanceID(probes != nullptr ? probes->GetInstanceID() : 0); }
    // The light probes hold no baked coefficients and no hull: both answer false.
    bool HasLightProbesWithData() const { return false; }
    bool HasLightProbesWithHullData() const { return false; }

    void UpdateLightmapTextureIDs();
    void SetRealtimeLightmapTextures(const LightmapTextureIDs* triplets, size_t count);
    static TextureID GetTextureIDOrBlack(const Texture2D* texture);
    Vector4f GetLightmapDecodeValues() const;
    Vector4f GetRealtimeLightmapDecodeValues() const;

    // False (with the error logged) when the count would pass the limit.
    bool AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps);
    // Whether n more lightmaps fit under the limit.
    bool CanAppendLightmaps(size_t n) const;
    LightmapIndexShift RemoveSceneLightmaps(int32_t sceneHandle);
    void RegisterSceneLightmaps(int32_t sceneHandle);
    void CopyMergedState(const LightmapSettings& source);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void MakeSharedDataUnique();
    void NormalizeLegacyMode();

    SharedLightmapData* m_Shared;
    PPtr<Object> m_LightProbes;
    dynamic_array<LightmapData> m_Lightmaps;
    dynamic_array<SceneRange> m_LightmapRanges;
    EnlightenSceneMapping m_EnlightenSceneMapping;
    bool m_UseShadowmask;
};

// The current scene's settings (slot 22), null while no scene with them is loaded.
LightmapSettings* GetLightmapSettings();

// The realtime GI output format the decode values depend on (RGB9e5 when the
// device can sample it).
void SetRealtimeLightmapUsesRGB9e5(bool rgb9e5);
