#pragma once
// Render settings (per-scene manager, slot 21): a scene's fog, ambient lighting,
// skybox, halo and flare, default reflection and sun. Only the instance of the
// active scene (the one in slot 21) pushes its values to the renderer: built-in
// shader vectors of the device, properties and keywords of the global pass
// context, the ambient probe used for rendering and the default reflection.
// Main thread.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector2.h"

class Material;
class Texture2D;
class Cubemap;

// A reference to a light kept by instance ID (stored as "PPtr<Light>"); the light
// class lives in the light module.
struct LightReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<Light>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(instanceID); }
};

class RenderSettings : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(RenderSettings, LevelGameManager)
public:
    enum FogMode { kFogDisabled = 0, kFogLinear = 1, kFogExp = 2, kFogExp2 = 3 };
    enum AmbientMode { kAmbientSkybox = 0, kAmbientTrilight = 1, kAmbientFlat = 3, kAmbientCustom = 4 };
    // Global keyword numbers of the fog keywords.
    enum { kKeywordFogLinear = 17, kKeywordFogExp = 18, kKeywordFogExp2 = 19 };

    RenderSettings(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    bool IsActiveInstance() const;
    void ApplyRenderSettings();
    // The global textures the settings bind from the generated ones (none where
    // none is built).
    void ApplyGeneratedTextures();
    void UpdateAmbientProbe();
    void UpdateFogGlobals();
    void UpdateHaloFalloffTexture();
    void UpdateDefaultReflection();
    void UpdateIndirectSpecularColor();
    // 0 halo and flare, 1 halo only, 2 flare only.
    void RefreshLightHalosAndFlares(int what);
    void SetupAmbientGlobals();
    Vector4f GetLightModelAmbient() const;
    Vector4f GetAmbientSkyColor() const;
    void SetUseFog(bool fog);
    Texture2D* GetSpotCookie();
    Material* GetSkyboxMaterial() const;
    // The stored sun when it resolves, else the light module's brightest
    // directional light for the scene mask (0 without one).
    int32_t GetSunInstanceID(uint64_t sceneCullingMask) const;
    const SphericalHarmonicsL2& GetAmbientProbeInUse() const { return m_AmbientProbeInUse; }

    // Fields read directly by the render loops, lights and flares.
    bool m_Fog;
    ColorRGBAf m_FogColor;
    int32_t m_FogMode;
    float m_FogDensity;
    float m_LinearFogStart;
    float m_LinearFogEnd;
    ColorRGBAf m_AmbientSkyColor;
    ColorRGBAf m_AmbientEquatorColor;
    ColorRGBAf m_AmbientGroundColor;
    float m_AmbientIntensity;
    int32_t m_AmbientMode;
    ColorRGBAf m_SubtractiveShadowColor;
    PPtr<Material> m_SkyboxMaterial;
    float m_HaloStrength;
    float m_FlareStrength;
    float m_FlareFadeSpeed;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Texture2D> m_SpotCookie;
    int32_t m_DefaultReflectionMode;
    int32_t m_DefaultReflectionResolution;
    int32_t m_ReflectionBounces;
    float m_ReflectionIntensity;
    PPtr<Cubemap> m_CustomReflection;
    SphericalHarmonicsL2 m_AmbientProbe;
    PPtr<Cubemap> m_GeneratedSkyboxReflection;
    LightReference m_Sun;
    ColorRGBAf m_IndirectSpecularColor;
    bool m_UseRadianceAmbientProbe;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    SphericalHarmonicsL2 m_AmbientProbeInUse;
};

// The instance in manager slot 21, or null.
RenderSettings* GetRenderSettings();

// Hooks other modules install: light halos and flares are rebuilt by the light
// module (argument: 0 both, 1 halo, 2 flare); the default reflection goes to the
// reflection-probe manager (cubemap instance ID, intensity).
typedef void (*RefreshLightHalosAndFlaresFunction)(int what);
typedef void (*DefaultReflectionFunction)(int32_t cubemapInstanceID, float intensity);
typedef int32_t (*FindBrightestDirectionalLightFunction)(uint64_t sceneCullingMask);
void SetFindBrightestDirectionalLightFunction(FindBrightestDirectionalLightFunction function);
void SetRefreshLightHalosAndFlaresFunction(RefreshLightHalosAndFlaresFunction function);
void SetDefaultReflectionFunction(DefaultReflectionFunction function);

// (1 - e^(-(density * distance)^2), 1).
Vector2f ComputeFogAmountExp2(float density, float distance);
// Nearest power of two (half-way goes up), clamped to [16, 2048].
int32_t RoundReflectionResolution(int32_t resolution);
// LinearToGamma of one channel as the render settings convert it.
float RenderSettingsLinearToGamma(float value);
