#pragma once
// Quality settings (manager slot 11): the project's named quality levels and the
// index of the one in force. Systems read the current level's values where they
// use them; applying a level pushes the texture, LOD and streaming values into
// their owners. The level chosen at start may be overridden by the integer stored
// under "SedgeGraphicsQuality" in the player preferences. Main thread only.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Vector3.h"

// One quality level. A new record is the "Very Low" level.
struct QualitySetting
{
    core::string name{"Very Low"};
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 0.33333334f;
    Vector3f shadowCascade4Split{0.06666667f, 0.2f, 0.46666667f};
    int32_t shadowmaskMode = 0;
    int32_t skinWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;
    bool streamingMipmapsActive = false;
    bool streamingMipmapsAddAllCameras = true;
    float streamingMipmapsMemoryBudget = 512.0f; // megabytes
    int32_t streamingMipmapsRenderersPerFrame = 512;
    int32_t streamingMipmapsMaxLevelReduction = 2;
    int32_t streamingMipmapsMaxFileIORequests = 1024;
    int32_t asyncUploadTimeSlice = 2;  // milliseconds
    int32_t asyncUploadBufferSize = 16; // megabytes
    bool asyncUploadPersistentBuffer = true;
    float resolutionScalingFixedDPIFactor = 1.0f;

    static const char* GetTypeString() { return "QualitySetting"; }
    // Puts every ranged field back in its range.
    void Clamp();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Where applying a level sends the values other systems own. Each owner installs
// itself once it exists; a target that is not installed is skipped (streaming
// values go to the engine's texture streaming manager unless another target is
// installed).
struct QualityLODTarget
{
    virtual ~QualityLODTarget() = default;
    virtual void SetLODBias(float bias) = 0;
    virtual void SetMaximumLODLevel(int32_t level) = 0;
};
struct QualityStreamingTarget
{
    virtual ~QualityStreamingTarget() = default;
    virtual void SetActive(bool active) = 0;
    virtual void SetMemoryBudget(float megabytes) = 0;
    virtual int32_t GetRenderersPerFrame() const = 0;
    virtual void SetRenderersPerFrame(int32_t count) = 0;
};
// The master texture limit's setter (limit, reload the textures it affects).
typedef void (*SetMasterTextureLimitFunction)(int32_t limit, bool reload);
void SetQualityLODTarget(QualityLODTarget* target);
void SetQualityStreamingTarget(QualityStreamingTarget* target);
void SetQualityMasterTextureLimitFunction(SetMasterTextureLimitFunction function);

class QualitySettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(QualitySettings, GlobalGameManager)
public:
    enum { kDefaultLevelCount = 6, kUltra = 5 };

    QualitySettings(MemLabelId label, ObjectCreationMode mode);

    void Reset() override;
    void CheckConsistency() override;
    // Picks the level from the preferences, then applies it (the mode is not read).
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    void ApplySettings();

    // The level in force (valid once CheckConsistency has run).
    const QualitySetting& GetCurrent() const { return m_QualitySettings[size_t(m_CurrentQuality)]; }
    int32_t GetCurrentIndex() const { return m_CurrentQuality; }
    const dynamic_array<QualitySetting>& GetLevels() const { return m_QualitySettings; }
    dynamic_array<QualitySetting>& GetLevelsForWriting() { return m_QualitySettings; }
    void SetCurrentIndexNoApply(int32_t index) { m_CurrentQuality = index; }
    int32_t GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }
    void SetStrippedMaximumLODLevel(int32_t level) { m_StrippedMaximumLODLevel = level; }
    // The LOD level the LOD manager gets: never below the one the build stripped to.
    int32_t GetEffectiveMaximumLODLevel() const;

    // Stores into the current level; a negative value becomes 0.
    void SetShadowDistance(float distance);

    // The six levels Reset writes ("Very Low" .. "Ultra").
    static void BuildDefaultLevels(QualitySetting (&levels)[kDefaultLevelCount]);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    int32_t m_CurrentQuality;
    dynamic_array<QualitySetting> m_QualitySettings;
    int32_t m_StrippedMaximumLODLevel;
};

// The manager in slot 11, or null when it is not loaded.
QualitySettings* GetQualitySettingsIfLoaded();
// The manager in slot 11 (loaded with the global managers).
QualitySettings& GetQualitySettings();
// The current level's shadow distance (0 without quality settings).
float GetCurrentShadowDistance();

// The preference key that overrides the level chosen at start.
extern const char* const kQualityPreferenceKey;
