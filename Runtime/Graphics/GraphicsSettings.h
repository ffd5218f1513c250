#pragma once
// Graphics settings (manager slot 6): which shader implements each built-in
// rendering feature and whether it is on, shaders kept in every build, collections
// warmed up at graphics start-up, the default sprite material and render pipeline,
// the default transparency sort, the options of the three graphics tiers, the
// shader defines of each shader platform and the light intensity flags. Render
// loops, cameras, lights and the sprite renderer read it. Its class hooks create
// and destroy the render manager. Main thread; written only while loaded or reset.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class Shader;
class Material;
class ShaderVariantCollection;
class MonoBehaviour;

struct BuiltinShaderSettings
{
    PPtr<Shader> m_Shader;
    int32_t m_Mode = 1; // 0 turns the feature off

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct TierGraphicsSettings
{
    int32_t renderingPath = 0;
    int32_t hdrMode = 0;
    int32_t realtimeGICPUUsage = 0;
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    bool enableLPPV = false;
    bool useHDR = false;

    static const char* GetTypeString() { return "TierGraphicsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// 32 define bits stored as a one-word array.
struct ShaderDefineBits
{
    uint32_t bits = 0;

    static const char* GetTypeString() { return "fixed_bitset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PlatformShaderDefines
{
    int32_t shaderPlatform = 0;
    ShaderDefineBits defines_Tier[3];

    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

enum BuiltinShaderKind
{
    kBuiltinShaderDeferred = 0,
    kBuiltinShaderDeferredReflections = 1,
    kBuiltinShaderLegacyDeferred = 2,
    kBuiltinShaderScreenSpaceShadows = 3,
    kBuiltinShaderDepthNormals = 4,
    kBuiltinShaderMotionVectors = 5,
    kBuiltinShaderLightHalo = 6,
    kBuiltinShaderLensFlare = 7,
};

class GraphicsSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(GraphicsSettings, GlobalGameManager)
public:
    // In-memory order of the built-in records.
    enum
    {
        kDeferred = 0, kDeferredReflections, kScreenSpaceShadows, kLegacyDeferred, kMotionVectors, kDepthNormals,
        kLightHalo, kLensFlare, kBuiltinRecordCount
    };

    GraphicsSettings(MemLabelId label, ObjectCreationMode mode);
    ~GraphicsSettings() override;

    void ResetFromContext() override;
    // The settings in use hand the lights their colour mode and the halo manager its shader.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // Kinds outside 0-7 give the deferred record.
    BuiltinShaderSettings& GetBuiltinShaderSettings(int kind);
    // The resolved feature shader, its material made or re-pointed in `cached`; null
    // (cached untouched) when the shader is missing or has too few passes.
    Shader* EnsureBuiltinShaderMaterial(BuiltinShaderSettings& settings, Material*& cached, int minimumPasses);

    TierGraphicsSettings& GetTierSettings(int tier) { return m_TierSettings[tier < 0 ? 0 : (tier > 2 ? 2 : tier)]; }
    // The record of the graphics capabilities' active tier.
    TierGraphicsSettings& GetActiveTierSettings();

    void WarmUpPreloadedShaders();
    int32_t SelectPlatformShaderDefines();
    const PlatformShaderDefines& GetCurrentPlatformShaderDefines() const { return m_CurrentPlatformDefines; }

    int32_t GetDefaultSpriteMaterial(bool none) const;
    int32_t GetCustomRenderPipeline() const { return m_CustomRenderPipeline.GetInstanceID(); }

    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    bool GetLightsUseLinearIntensity() const { return m_LightsUseLinearIntensity; }
    bool GetLightsUseColorTemperature() const { return m_LightsUseColorTemperature; }
    bool GetRealtimeRectangleLights() const { return m_RealtimeRectangleLights; }

    // Writable access for the data builder and tests.
    dynamic_array<PPtr<Shader>>& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }
    dynamic_array<PPtr<ShaderVariantCollection>>& GetPreloadedShaders() { return m_PreloadedShaders; }
    dynamic_array<PlatformShaderDefines>& GetShaderDefinesPerShaderCompiler() { return m_ShaderDefinesPerShaderCompiler; }
    void SetSpritesDefaultMaterial(int32_t id) { m_SpritesDefaultMaterial.SetInstanceID(id); }
    void SetTransparencySort(int32_t mode, const Vector3f& axis)
    {
        m_TransparencySortMode = mode;
        m_TransparencySortAxis = axis;
    }
    void SetLightFlagsNoRefresh(bool linearIntensity, bool colorTemperature)
    {
        m_LightsUseLinearIntensity = linearIntensity;
        m_LightsUseColorTemperature = colorTemperature;
    }
    void SetRealtimeRectangleLights(bool on) { m_RealtimeRectangleLights = on; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    template<class TransferFunction>
    void TransferLightFlag(TransferFunction& transfer, bool& flag, const char* name);
    void ApplyLightsUseLinearIntensity();

    BuiltinShaderSettings m_Builtin[kBuiltinRecordCount];
    dynamic_array<PPtr<Shader>> m_AlwaysIncludedShaders;
    dynamic_array<PPtr<ShaderVariantCollection>> m_PreloadedShaders;
    PPtr<Material> m_SpritesDefaultMaterial;
    PPtr<MonoBehaviour> m_CustomRenderPipeline;
    TierGraphicsSettings m_TierSettings[3];
    dynamic_array<PlatformShaderDefines> m_ShaderDefinesPerShaderCompiler;
    PlatformShaderDefines m_CurrentPlatformDefines;
    int32_t m_TransparencySortMode;
    Vector3f m_TransparencySortAxis;
    bool m_LightsUseLinearIntensity;
    bool m_LightsUseColorTemperature;
    bool m_RealtimeRectangleLights;
};

GraphicsSettings& GetGraphicsSettings();
GraphicsSettings* GetGraphicsSettingsPtr();

// Every live light recomputes its final colour with the linear flag. The light
// class installs how one light does it; without it nothing happens.
typedef void (*LightColorRecalculator)(Object& light, bool linearIntensity);
void SetLightColorRecalculator(LightColorRecalculator recalculator);
LightColorRecalculator GetLightColorRecalculator();
void RecalculateAllLightColors(bool linearIntensity);
