/*
 * Keeps one light's settings, halo and command buffers in step with the light manager and with
 * render work that may still be reading the same record. A change to the record starts by
 * unsharing it, so other holders go on reading the old values, then notifies the manager and,
 * where derived data depends on the value, runs Precalc. Precalc refreshes the record first and
 * the halo second, because the halo takes its colour from the record. Loading goes through
 * Transfer, which upgrades older data, and AwakeFromLoad, which fills in what is not stored.
 * Joining and leaving the update managers adds and removes the list entry and the halo.
 */
#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/LightAnimationBinding.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

Light::Light(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_LightData(SharedLightData::Create(label))
{
}

Light::~Light()
{
    // A light destroyed without the object system's cleanup (tests, failed loads)
    // still leaves no halo, list entry or record behind.
    if (m_HaloHandle != 0 && GetHaloManagerPtr() != nullptr)
        GetHaloManagerPtr()->RemoveHalo(m_HaloHandle);
    if (IsInList() && GetLightManagerPtr() != nullptr)
        GetLightManagerPtr()->RemoveLight(*this);
    // CleanupBeforeDestroy sets this pointer to null, so the light's reference is given up once,
    // whichever path runs.
    if (m_LightData != nullptr)
    {
        m_LightData->ClearEvents();
        m_LightData->Release();
        m_LightData = nullptr;
    }
}

void Light::CleanupBeforeDestroy()
{
    // The base class cleans up while m_LightData is still set; methods such as SetupHalo
    // dereference it without a null check.
    Super::CleanupBeforeDestroy();
    if (m_LightData != nullptr)
    {
        m_LightData->ClearEvents();
        m_LightData->Release();
        m_LightData = nullptr;
    }
}

namespace
{
const int32_t kLightVersion = 9;

// A 32-bit layer mask as stored.
struct LightBitField
{
    uint32_t m_Bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Bits, "m_Bits"); }
};

// Finds the stored version by asking "at most v?" in ascending order, so the first yes is the
// version itself: data of version 6 fails for 1 to 5 and returns 6. Transfer functions without
// that query, and current data, give kLightVersion.
template<class TransferFunction>
int32_t StoredVersionOf(TransferFunction& transfer)
{
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        for (int32_t v = 1; v < kLightVersion; ++v)
            if (transfer.StoredVersionAtMost(v))
                return v;
    }
    return kLightVersion;
}
}

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(kLightVersion); })
        transfer.DeclareVersion(kLightVersion);
    const int32_t storedVersion = StoredVersionOf(transfer);
    // Reading and remapping write into the record, so it must be private first. Writing only looks
    // at the fields and can leave it shared.
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapPPtrTransfer())
        UnshareLightData();
    SharedLightData& d = *m_LightData;
    // Remapping visits just the two object references and returns before the version steps, so it
    // changes no other setting.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(d.m_Cookie, "m_Cookie");
        transfer.Transfer(m_Flare, "m_Flare");
        return;
    }
    transfer.Transfer(d.m_Type, "m_Type");
    transfer.Transfer(d.m_Color, "m_Color");
    transfer.Transfer(d.m_Intensity, "m_Intensity");
    transfer.Transfer(d.m_Range, "m_Range");
    transfer.Transfer(d.m_SpotAngle, "m_SpotAngle");
    // The default is worked out from the outer angle, which therefore has to be read first.
    if (storedVersion > 8)
        transfer.Transfer(d.m_InnerSpotAngle, "m_InnerSpotAngle");
    else
        d.m_InnerSpotAngle = SharedLightData::DefaultInnerSpotAngle(d.m_SpotAngle);
    // Up to version 2 the size follows the spot angle: an angle of 30 gives a cookie size of 60.
    if (storedVersion > 2)
        transfer.Transfer(d.m_CookieSize, "m_CookieSize");
    else
        d.m_CookieSize = 2.0f * d.m_SpotAngle;
    transfer.Transfer(d.m_Shadows, "m_Shadows");
    transfer.Transfer(d.m_Cookie, "m_Cookie");
    transfer.Transfer(d.m_DrawHalo, "m_DrawHalo");
    transfer.Align();
    transfer.Transfer(d.m_BakingOutput, "m_BakingOutput");
    // Up to version 6 the whole output is rebuilt from a single flag, which starts from the
    // isBaked value read just above. If it is set the result is a baked light, otherwise a default
    // LightBakingOutput.
    if (storedVersion <= 6)
    {
        bool lightmapped = d.m_BakingOutput.isBaked;
        transfer.Transfer(lightmapped, "m_ActuallyLightmapped");
        LightBakingOutput output;
        if (lightmapped)
        {
            output.lightmapBakeMode.lightmapBakeType = kLightmapBakeBaked;
            output.isBaked = true;
        }
        d.m_BakingOutput = output;
    }
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(d.m_RenderMode, "m_RenderMode");
    // The mask passes through LightBitField to be stored as an unsigned value under the type name
    // "BitField". The casts keep the bits, so -1 is stored as 0xFFFFFFFF and comes back as -1.
    LightBitField mask;
    mask.m_Bits = uint32_t(d.m_CullingMask);
    transfer.Transfer(mask, "m_CullingMask");
    d.m_CullingMask = int32_t(mask.m_Bits);
    transfer.Transfer(d.m_RenderingLayerMask, "m_RenderingLayerMask");
    transfer.Transfer(d.m_Lightmapping, "m_Lightmapping");
    transfer.Transfer(d.m_LightShadowCasterMode, "m_LightShadowCasterMode");
    transfer.Transfer(d.m_AreaSize, "m_AreaSize", 0x200000);
    transfer.Transfer(d.m_BounceIntensity, "m_BounceIntensity");
    transfer.Transfer(d.m_ColorTemperature, "m_ColorTemperature");
    transfer.Transfer(d.m_UseColorTemperature, "m_UseColorTemperature");
    transfer.Align();
    transfer.Transfer(d.m_BoundingSphereOverride, "m_BoundingSphereOverride");
    transfer.Transfer(d.m_UseBoundingSphereOverride, "m_UseBoundingSphereOverride");
    transfer.Align();
    // Runs last because the upgrade steps need the type, intensity and area size already in place.
    if (storedVersion < kLightVersion)
        UpgradeFromVersion(storedVersion);
}

// The steps are cumulative and run oldest first: a version 5 rectangle light takes all three, a
// version 8 one only the last. Their order matters, since the range step reads the intensity that
// the first step changes.
void Light::UpgradeFromVersion(int32_t storedVersion)
{
    SharedLightData& d = *m_LightData;
    if (storedVersion <= 5)
    {
        // Older lights were half as bright for the same value.
        d.m_Intensity *= 2.0f;
        if (GetActiveColorSpace() == 1)
            d.m_Intensity = LinearToGammaSpaceChannel(d.m_Intensity);
    }
    if (storedVersion <= 7)
    {
        d.m_ColorTemperature = 6570.0f;
        d.m_UseColorTemperature = false;
    }
    // The stored range is replaced. Intensity 1 with a 2 by 1 area gives sqrt(1 / 0.005 - 1) * 2 *
    // 0.5, about 14.1; intensities of 0.005 or less give 0.
    if (storedVersion <= 8 && d.m_Type == kLightRectangle)
    {
        // Area lights had no range: use where the light falls to 0.005.
        if (d.m_Intensity == 0.0f)
            d.m_Range = 0.0f;
        else
            d.m_Range = std::sqrt(std::max(d.m_Intensity / 0.005f - 1.0f, 0.0f)) * std::max(d.m_AreaSize.x, d.m_AreaSize.y) * 0.5f;
    }
}

namespace
{
void InitializeLightClass()
{
    // Transfer knows the field only as m_BounceIntensity, so data stored under the other name
    // depends on this registration.
    RegisterFieldRename("Light", "m_IndirectIntensity", "m_BounceIntensity");
    InitializeLightAnimationBinding();
}

void CleanupLightClass()
{
    CleanupLightAnimationBinding();
}
}

IMPLEMENT_OBJECT_CLASS(Light, kClassLight)
IMPLEMENT_OBJECT_SERIALIZE(Light)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassLight, &InitializeLightClass, nullptr, &CleanupLightClass)

void Light::UnshareLightData()
{
    // A count of one means that only this light holds the record, so it can be written in place.
    // Otherwise the light moves to a copy, and references obtained earlier from GetLightData still
    // point at the old record.
    if (m_LightData->GetRefCount() == 1)
        return;
    // The copy is made before the light lets go of its own reference; if the other holders
    // released theirs in between, the source could be freed while it is being copied.
    SharedLightData* copy = SharedLightData::CreateCopy(*m_LightData, m_LightData->GetMemoryLabel());
    m_LightData->Release();
    m_LightData = copy;
}

SharedLightData& Light::GetWritableLightData()
{
    // The reference is good for immediate use only: once someone else shares the record, the next
    // change moves the light to another one.
    UnshareLightData();
    return *m_LightData;
}

void Light::Reset()
{
    Super::Reset();
    UnshareLightData();
    m_LightData->Reset();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    UnshareLightData();
    // Transfer does not store the instance ID, so it is filled in here and in AwakeFromLoad.
    m_LightData->m_LightInstanceID = GetInstanceID();
    m_LightData->Validate();
}

void Light::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UnshareLightData();
    m_LightData->m_LightInstanceID = GetInstanceID();
    // The transform is taken here only for an enabled, active light and when the lowest mode bit
    // is clear; JoinUpdateManagers also sets it.
    if ((int(mode) & 1) == 0 && GetEnabled() && GetGameObjectPtr() != nullptr && IsActiveInHierarchy())
        if (Transform* t = GetGameObject().QueryTransform())
            m_LightData->SetTransform(*t);
    Precalc();
    m_LightData->UpdateCookieTextureID();
    NotifyLightChanged();
}

void Light::Precalc()
{
    UnshareLightData();
    // The record goes first: SetupHalo reads its shader colour and would otherwise use the
    // previous one.
    m_LightData->Precalc(s_LightsUseLinearIntensity);
    SetupHalo();
    SetupFlare();
}

void Light::NotifyLightChanged()
{
    if (LightManager* manager = GetLightManagerPtr())
        manager->NotifyLightChanged(*this);
}

void Light::OnTransformChanged()
{
    UnshareLightData();
    if (GetGameObjectPtr() != nullptr)
        if (Transform* t = GetGameObject().QueryTransform())
            m_LightData->SetTransform(*t);
    // Only the record is recalculated. The halo was given the Transform itself in SetupHalo and is
    // not touched here.
    m_LightData->Precalc(s_LightsUseLinearIntensity);
}

void Light::FlushPendingTransformChanges()
{
    LightManager* manager = GetLightManagerPtr();
    // One moved light makes the manager update its changed lights, not just this one, so later
    // calls for other lights may find nothing left to do.
    if (manager != nullptr && !manager->IsLightTransformUnchanged(*this))
        manager->UpdateChangedLights();
}

void Light::JoinUpdateManagers()
{
    UnshareLightData();
    // The game object must exist here. The record gets its matrices before AddLight makes the
    // light visible to the manager.
    if (Transform* t = GetGameObject().QueryTransform())
        m_LightData->SetTransform(*t);
    // The check keeps a repeated call from adding the light twice.
    if (!IsInList())
        if (LightManager* manager = GetLightManagerPtr())
            manager->AddLight(*this);
    SetupHalo();
    SetupFlare();
}

void Light::LeaveUpdateManagers()
{
    if (IsInList())
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this);
    // The halo is removed directly, not through SetupHalo, whose outcome depends on the enabled
    // and active state. The handle is cleared even when the halo manager is already gone.
    if (m_HaloHandle != 0)
    {
        if (HaloManager* halos = GetHaloManagerPtr())
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    m_FlareHandle = -1;
}

// Generates setters that store the value as given. Unsharing comes before the write so that other
// holders of the record never see it change; precalc is set for fields that feed derived data.
#define LIGHT_SETTER(Name, Type, field, precalc) \
    void Light::Set##Name(Type value) \
    { \
        UnshareLightData(); \
        m_LightData->field = value; \
        NotifyLightChanged(); \
        if (precalc) \
            Precalc(); \
    }

// Setters whose values the validation clamps go through it before anyone hears.
#define LIGHT_CHECKED_SETTER(Name, Type, field, precalc) \
    void Light::Set##Name(Type value) \
    { \
        UnshareLightData(); \
        m_LightData->field = value; \
        CheckConsistency(); \
        NotifyLightChanged(); \
        if (precalc) \
            Precalc(); \
    }

// The last argument chooses whether Precalc runs. The checked setters validate the whole record,
// not just the field they set.
LIGHT_SETTER(Range, float, m_Range, true)
LIGHT_SETTER(RenderMode, int32_t, m_RenderMode, false)
LIGHT_SETTER(CullingMask, int32_t, m_CullingMask, false)
LIGHT_SETTER(RenderingLayerMask, uint32_t, m_RenderingLayerMask, false)
LIGHT_SETTER(ColorTemperature, float, m_ColorTemperature, true)
LIGHT_SETTER(UseColorTemperature, bool, m_UseColorTemperature, true)
LIGHT_SETTER(ShadowResolution, int32_t, m_Shadows.m_Resolution, false)
LIGHT_SETTER(ShadowCustomResolution, int32_t, m_Shadows.m_CustomResolution, false)
LIGHT_SETTER(BakingOutput, const LightBakingOutput&, m_BakingOutput, false)
LIGHT_CHECKED_SETTER(InnerSpotAngle, float, m_InnerSpotAngle, true)
LIGHT_CHECKED_SETTER(CookieSize, float, m_CookieSize, false)
LIGHT_CHECKED_SETTER(AreaSize, const Vector2f&, m_AreaSize, true)
LIGHT_CHECKED_SETTER(BounceIntensity, float, m_BounceIntensity, false)
LIGHT_CHECKED_SETTER(Lightmapping, int32_t, m_Lightmapping, false)
LIGHT_CHECKED_SETTER(ShadowStrength, float, m_Shadows.m_Strength, false)
LIGHT_CHECKED_SETTER(ShadowBias, float, m_Shadows.m_Bias, false)
LIGHT_CHECKED_SETTER(ShadowNormalBias, float, m_Shadows.m_NormalBias, false)
LIGHT_CHECKED_SETTER(ShadowNearPlane, float, m_Shadows.m_NearPlane, false)
#undef LIGHT_SETTER
#undef LIGHT_CHECKED_SETTER

void Light::SetCookie(Texture* cookie)
{
    UnshareLightData();
    m_LightData->m_Cookie = PPtr<Texture>(cookie);
    // Validation comes before the texture ID is refreshed, so the ID is taken from the cookie that
    // was kept.
    CheckConsistency();
    m_LightData->UpdateCookieTextureID();
    NotifyLightChanged();
    Precalc();
}

void Light::SetFlareInstanceID(int32_t instanceID)
{
    // The flare reference lives in the Light and not in the shared record, so nothing has to be
    // unshared.
    m_Flare.m_InstanceID = instanceID;
    NotifyLightChanged();
    SetupFlare();
}

void Light::SetupFlare()
{
    // No flare asset class exists, so m_Flare never resolves and the light keeps
    // no flare record; a stale handle is dropped all the same.
    m_FlareHandle = -1;
}

void Light::SetType(LightType type)
{
    UnshareLightData();
    m_LightData->m_Type = type;
    CheckConsistency();
    NotifyLightChanged();
    Precalc();
}

void Light::SetColor(const ColorRGBAf& color)
{
    UnshareLightData();
    m_LightData->m_Color = color;
    NotifyLightChanged();
    Precalc();
}

void Light::SetIntensity(float intensity)
{
    UnshareLightData();
    // Clamped here because this setter does not go through CheckConsistency: -2 is stored as 0.
    m_LightData->m_Intensity = std::max(intensity, 0.0f);
    NotifyLightChanged();
    Precalc();
}

void Light::SetSpotAngle(float angle)
{
    UnshareLightData();
    m_LightData->m_SpotAngle = angle;
    CheckConsistency();
    NotifyLightChanged();
    Precalc();
}

void Light::SetShadows(int32_t type)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Type = type;
    NotifyLightChanged();
}

void Light::SetDrawHalo(bool drawHalo)
{
    UnshareLightData();
    m_LightData->m_DrawHalo = drawHalo;
    NotifyLightChanged();
    SetupHalo();
}

void Light::SetBoundingSphereOverride(const Vector4f& sphere, bool use)
{
    UnshareLightData();
    m_LightData->m_BoundingSphereOverride = sphere;
    m_LightData->m_UseBoundingSphereOverride = use;
    NotifyLightChanged();
}

void Light::UpdateFinalColor(bool lightsUseLinearIntensity)
{
    UnshareLightData();
    m_LightData->ComputeFinalColor(lightsUseLinearIntensity);
}

void Light::SetupHalo()
{
    HaloManager* halos = GetHaloManagerPtr();
    // A halo exists only while all four conditions hold, so calling this again after any of them
    // changes either creates, updates or removes it.
    const bool wanted = m_LightData->m_DrawHalo && GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && GetEnabled();
    if (!wanted || halos == nullptr)
    {
        if (m_HaloHandle != 0 && halos != nullptr)
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
        return;
    }
    const float h = s_HaloStrength;
    if (m_HaloHandle == 0)
        m_HaloHandle = halos->AddHalo(1);
    // AddHalo can fail with 0, which is also the value for "no halo", so the next call simply
    // tries again.
    if (m_HaloHandle == 0)
        return;
    const Vector4f& shaderColor = m_LightData->m_ShaderData.color;
    // The halo works on a local copy, so converting and scaling it leaves the record's shader
    // colour alone. Alpha is scaled like the other channels but not converted to gamma.
    ColorRGBAf c(shaderColor.x, shaderColor.y, shaderColor.z, shaderColor.w);
    if (GetActiveColorSpace() == 1)
    {
        c.r = LinearToGammaSpaceChannel(c.r);
        c.g = LinearToGammaSpaceChannel(c.g);
        c.b = LinearToGammaSpaceChannel(c.b);
    }
    const float k = LinearToGammaSpaceChannel(h);
    c = ColorRGBAf(c.r * k, c.g * k, c.b * k, c.a * k);
    const SharedLightData& d = *m_LightData;
    // Area lights take their longer side as the size, other types their range. With a strength of
    // 0.5, a point light of range 10 gets a halo of size 5.
    const float size = d.m_Type == kLightRectangle || d.m_Type == kLightDisc ? std::max(d.m_AreaSize.x, d.m_AreaSize.y) : d.m_Range;
    halos->UpdateHalo(m_HaloHandle, GetGameObject().QueryTransform(), ColorRGBA32(c), GetGameObject().GetLayerMask(), this,
        h * size);
}

void Light::AddCommandBuffer(int32_t event, RenderingCommandBuffer* buffer, uint32_t passMask)
{
    if (buffer == nullptr)
        return;
    if (event < 0 || event >= kLightEventCount)
    {
        ErrorStringObject(FormatText("Invalid light event %d", int(event)), this);
        return;
    }
    // The arguments are checked before this, so a refused call never costs a copy of the record.
    UnshareLightData();
    m_LightData->GetEvents().AddCommandBuffer(event, buffer, passMask);
}

void Light::RemoveCommandBuffer(int32_t event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || event >= kLightEventCount || buffer == nullptr)
        return;
    UnshareLightData();
    m_LightData->GetEvents().RemoveCommandBuffer(event, buffer);
}

void Light::RemoveCommandBuffers(int32_t event)
{
    if (event < 0 || event >= kLightEventCount)
        return;
    UnshareLightData();
    RenderingEvents& events = m_LightData->GetEvents();
    // Removes from the back until the list is empty. The list is fetched again on each round, and
    // the loop ends only because each removal shortens it.
    while (!events.GetCommandBuffers(event).empty())
        events.RemoveCommandBuffer(event, events.GetCommandBuffers(event).back());
}

void Light::RemoveAllCommandBuffers()
{
    UnshareLightData();
    m_LightData->ClearEvents();
}
