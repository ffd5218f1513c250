#pragma once
// Light: the scene component of one light source. Its settings live in a
// reference-counted SharedLightData that culling and render work keep while
// they read it; the Light copies the record before changing it whenever someone
// else still holds it. While enabled and active it is in the LightManager's list.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/SharedLightData.h"

// A stored reference to a flare asset ("PPtr<Flare>"); there is no flare asset
// class in this engine yet, so it never resolves to one.
struct FlareReference
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<Flare>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(m_InstanceID); }
};

class RenderingCommandBuffer;

class Light : public Behaviour, public ListElement
{
    DECLARE_OBJECT_CLASS(Light, Behaviour)
public:
    Light(MemLabelId label, ObjectCreationMode mode);
    ~Light() override;

    void Reset() override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    const SharedLightData& GetLightData() const { return *m_LightData; }
    // The record, made private to this light first.
    SharedLightData& GetWritableLightData();
    // Copies the record when anyone else holds a reference to it.
    void UnshareLightData();

    void Precalc();
    void NotifyLightChanged();
    void OnTransformChanged();
    // Brings the record's matrices up to date when the light's transform moved
    // since the light manager last looked.
    void FlushPendingTransformChanges();

    LightType GetType() const { return LightType(m_LightData->m_Type); }
    void SetType(LightType type);
    void SetColor(const ColorRGBAf& color);
    void SetIntensity(float intensity);
    void SetRange(float range);
    void SetSpotAngle(float angle);
    void SetShadows(int32_t type);
    void SetRenderMode(int32_t mode);
    void SetCullingMask(int32_t mask);
    void SetDrawHalo(bool drawHalo);
    void SetBoundingSphereOverride(const Vector4f& sphere, bool use);
    void SetInnerSpotAngle(float angle);
    void SetCookieSize(float size);
    void SetCookie(Texture* cookie);
    void SetAreaSize(const Vector2f& size);
    void SetBounceIntensity(float intensity);
    void SetColorTemperature(float kelvin);
    void SetUseColorTemperature(bool use);
    void SetRenderingLayerMask(uint32_t mask);
    void SetLightmapping(int32_t bakeType);
    void SetShadowStrength(float strength);
    void SetShadowBias(float bias);
    void SetShadowNormalBias(float bias);
    void SetShadowNearPlane(float nearPlane);
    void SetShadowResolution(int32_t resolution);
    void SetShadowCustomResolution(int32_t resolution);
    void SetBakingOutput(const LightBakingOutput& output);
    void SetFlareInstanceID(int32_t instanceID);
    int32_t GetFlareInstanceID() const { return m_Flare.m_InstanceID; }
    void UpdateFinalColor(bool lightsUseLinearIntensity);

    // Command buffers run at the light's events (LightEvent) for the passes in
    // passMask (shadow map passes: cube faces 1-32, cascades 64-512, spot 1024).
    // Unknown events are refused with an error.
    void AddCommandBuffer(int32_t event, RenderingCommandBuffer* buffer, uint32_t passMask = 0xFFFFFFFFu);
    void RemoveCommandBuffer(int32_t event, RenderingCommandBuffer* buffer);
    void RemoveCommandBuffers(int32_t event);
    void RemoveAllCommandBuffers();

    // The halo follows m_DrawHalo while the light is enabled and active; the
    // render settings' halo strength scales its colour and size.
    void SetupHalo();
    static void SetHaloStrength(float strength) { s_HaloStrength = strength; }
    int32_t GetHaloHandle() const { return m_HaloHandle; }
    // Lens flares follow m_Flare; with no flare asset class the flare never
    // resolves, so a light never holds a flare record.
    void SetupFlare();
    int32_t GetFlareHandle() const { return m_FlareHandle; }

    // The graphics settings' linear-intensity flag, which every light's final
    // colour follows (pushed to all lights through UpdateFinalColor).
    static void SetLightsUseLinearIntensity(bool value) { s_LightsUseLinearIntensity = value; }
    static bool GetLightsUseLinearIntensity() { return s_LightsUseLinearIntensity; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // Settings that older stored versions lacked or kept differently.
    void UpgradeFromVersion(int32_t storedVersion);

    SharedLightData* m_LightData;
    FlareReference m_Flare;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;

    static inline bool s_LightsUseLinearIntensity = false;
    static inline float s_HaloStrength = 0.5f;
};
